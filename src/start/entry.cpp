#include "entry.h"

#include "globals.h"
#include "platform/files/instancelock.h"
#include "platform/host/x11/managerwindow.h"
#include "platform/process/arguments.h"
#include "platform/process/termination.h"
#include "platform/process/trace.h"
#include "platform/win16/desktop.h"
#include "platform/win16/screen.h"
#include "settings.h"
#include <QGuiApplication>
#include <QScreen>

#include <QObject>

int screenClassForWidth(int pixels)
{
    if (pixels < 650) {
        return 0;
    }
    return pixels < 810 ? 1 : 2;
}

namespace {

void runSetupMode(const ProgramWindows &windows)
{
    Globals &g = globals();
    platform::app::setHelpFile(g.MainDir + QStringLiteral("SOLVENNA.HLP"));
    g.LineBreak = QStringLiteral("\n\r");
    g.SetupMode = true;

    int active = 0;
    platform::SystemParametersInfo(platform::SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
    g.ScreenSaveActive = active != 0;
    if (g.ScreenSaveActive) {
        int unused = 0;
        platform::SystemParametersInfo(platform::SPI_SETSCREENSAVEACTIVE, 0, &unused, 0);
    }

    // The dialog may have changed the flag: on when it made this the desktop's saver.
    // Ended by a signal while the dialog is open, the program puts it back all the same.
    bool restored = false;
    const auto restore = [&restored] {
        if (restored) {
            return;
        }
        restored = true;
        if (globals().ScreenSaveActive) {
            int unused = 0;
            platform::SystemParametersInfo(platform::SPI_SETSCREENSAVEACTIVE, -1, &unused, 0);
        }
    };
    QObject hookScope;
    platform::app::onTerminate(restore, &hookScope);

    platform::trace::event("mode", {{QStringLiteral("mode"), QStringLiteral("setup")}});
    if (windows.runSetup) {
        windows.runSetup();
    }
    restore();
}

} // namespace

int Main(const ProgramWindows &windows)
{
    if (platform::app::previousInstance()) {
        return ExitOk;
    }
    platform::screen::setMousePointer(platform::screen::PointerHourglass);

    Globals &g = globals();
    SetSettingDefaults();
    if (!LoadSettings()) {
        return ExitNoSettings;
    }

    // A manager's window (a preview) stands for the screen it is on: the show is laid out for that
    // screen's class and then scaled into the window, so that the preview shows what the screen would.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int pixels = platform::manager::window() && screen
                           ? screen->geometry().width()
                           : platform::screen::width() / platform::screen::twipsPerPixelX();
    g.ScreenClass = static_cast<int16_t>(screenClassForWidth(pixels));
    traceGlobals();

    if (platform::app::commandLine() == QStringLiteral("/c")) {
        runSetupMode(windows);
    } else {
        platform::trace::event("mode", {{QStringLiteral("mode"), QStringLiteral("saver")}});
        if (windows.loadShow) {
            windows.loadShow();
        }
    }
    return ExitOk;
}
