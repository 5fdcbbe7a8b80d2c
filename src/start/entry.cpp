#include "entry.h"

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

void runSetupMode(const ProgramWindows &windows, Settings &settings)
{
    platform::app::setHelpFile(settings.MainDir + QStringLiteral("SOLVENNA.HLP"));
    settings.LineBreak = QStringLiteral("\n\r");
    settings.SetupMode = true;

    int active = 0;
    platform::SystemParametersInfo(platform::SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
    settings.ScreenSaveActive = active != 0;
    if (settings.ScreenSaveActive) {
        int unused = 0;
        platform::SystemParametersInfo(platform::SPI_SETSCREENSAVEACTIVE, 0, &unused, 0);
    }

    // The dialog may change the state put back: on when it made this the desktop's saver.
    // Ended by a signal while the dialog is open, the program puts it back all the same.
    bool activeAfter = settings.ScreenSaveActive;
    bool restored = false;
    const auto restore = [&restored, &activeAfter] {
        if (restored) {
            return;
        }
        restored = true;
        if (activeAfter) {
            int unused = 0;
            platform::SystemParametersInfo(platform::SPI_SETSCREENSAVEACTIVE, -1, &unused, 0);
        }
    };
    QObject hookScope;
    platform::app::onTerminate(restore, &hookScope);

    platform::trace::event("mode", {{QStringLiteral("mode"), QStringLiteral("setup")}});
    if (windows.runSetup) {
        windows.runSetup(settings, [&activeAfter](bool on) { activeAfter = on; });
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

    Settings settings;
    SetSettingDefaults(settings);
    if (!LoadSettings(settings)) {
        return ExitNoSettings;
    }

    // A manager's window (a preview) stands for the screen it is on: the show is laid out for that
    // screen's class and then scaled into the window, so that the preview shows what the screen would.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int pixels = platform::manager::window() && screen
                           ? screen->geometry().width()
                           : platform::screen::width() / platform::screen::twipsPerPixelX();
    settings.ScreenClass = static_cast<int16_t>(screenClassForWidth(pixels));
    traceSettings(settings);

    if (platform::app::commandLine() == QStringLiteral("/c")) {
        runSetupMode(windows, settings);
    } else {
        platform::trace::event("mode", {{QStringLiteral("mode"), QStringLiteral("saver")}});
        if (windows.loadShow) {
            windows.loadShow(settings);
        }
    }
    return ExitOk;
}
