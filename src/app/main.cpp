// sssolven: the Solvenna screen saver. "/c" opens the setup dialog; anything
// else runs the show. The entry routine below the windows reaches them only
// through the callbacks given here.
#include "saver/frmshow.h"
#include "setup/frmsetup.h"
#include "start/entry.h"

int main(int argc, char **argv)
{
    ProgramWindows windows;
    windows.loadShow = [](const Settings &settings) { frmShow::load(settings); };
    windows.runSetup = [](const Settings &settings, const std::function<void(bool)> &setScreenSaveActive) {
        frmSetup setup(settings);
        QObject::connect(&setup, &frmSetup::screenSaveActiveSet, setScreenSaveActive);
        setup.exec();
    };
    return runSolvenna(argc, argv, windows);
}
