// sssolven: the Solvenna screen saver. "/c" opens the setup dialog; anything
// else runs the show.
#include "entry.h"
#include "setup/frmsetup.h"

int main(int argc, char **argv)
{
    ProgramWindows windows;
    windows.runSetup = [] {
        frmSetup setup;
        setup.exec();
    };
    return runSolvenna(argc, argv, windows);
}
