#include "entry.h"

#include "globals.h"
#include "platform/application.h"
#include "platform/desktop.h"
#include "platform/screen.h"
#include "platform/trace.h"
#include "settings.h"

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

    platform::trace::event("mode", {{QStringLiteral("mode"), QStringLiteral("setup")}});
    if (windows.runSetup) {
        windows.runSetup();
    }

    // The dialog may have changed the flag: on when it made this the desktop's saver.
    if (g.ScreenSaveActive) {
        int unused = 0;
        platform::SystemParametersInfo(platform::SPI_SETSCREENSAVEACTIVE, -1, &unused, 0);
    }
}

} // namespace

int Main(const ProgramWindows &windows)
{
    if (platform::app::previousInstance()) {
        return ExitOk;
    }
    platform::screen::setMousePointer(platform::screen::PointerHourglass);

    Globals &g = globals();
    g.Style = 0;
    g.Speed = 15;
    if (!LoadSettings()) {
        return ExitNoSettings;
    }

    const int pixels = platform::screen::width() / platform::screen::twipsPerPixelX();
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
