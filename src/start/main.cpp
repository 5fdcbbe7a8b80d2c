// sssolven: the Solvenna screen saver. "/c" opens the setup dialog; anything
// else runs the show.
#include "entry.h"

int main(int argc, char **argv)
{
    return runSolvenna(argc, argv, ProgramWindows{});
}
