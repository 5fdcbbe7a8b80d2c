// sssolven: the Solvenna screen saver. "/c" opens the setup dialog; anything
// else runs the show.
#include "entry.h"
#include "saver/frmshow.h"

int main(int argc, char **argv)
{
    ProgramWindows windows;
    windows.loadShow = [] { frmShow::load(); };
    return runSolvenna(argc, argv, windows);
}
