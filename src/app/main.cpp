// sssolven: the Solvenna screen saver. "/c" opens the setup dialog; anything
// else runs the show. The entry routine below the windows reaches them only
// through the callbacks given here.
#include "saver/frmshow.h"
#include "setup/frmsetup.h"
#include "start/entry.h"

int main(int argc, char **argv)
{
    ProgramWindows windows;
    windows.loadShow = [] { frmShow::load(); };
    windows.runSetup = [] {
        frmSetup setup;
        setup.exec();
    };
    return runSolvenna(argc, argv, windows);
}
