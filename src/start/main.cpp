// sssolven: the Solvenna screen saver. "/c" opens the setup dialog; anything
// else runs the show.
#include "entry.h"
#include "saver/frmshow.h"
#include "setup/frmsetup.h"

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
