// solvenna-panel: the desktop's screen-saver panel. Chooses the saver, its idle
// time and whether it is on, previews it, and tells what the idle runner does.
#include "panelwindow.h"

#include "platform/process/commandline.h"
#include "platform/process/termination.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>

#include <cstdio>

namespace {

const platform::cli::Program program{
    "solvenna-panel", "Usage: solvenna-panel",
    "Chooses the desktop's screen saver (system.ini's [boot] scrnsave.exe), the idle time\n"
    "(win.ini's [windows] ScreenSaveTimeOut), whether the saver is on, and Solvenna's own\n"
    "options (Solvenna.ini's FILL_SCREEN and ALL_MONITORS), with a preview.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "The Solvenna home is $SOLVENNA_HOME, by default ~/.local/share/solvenna.\n"
    "See solvenna-panel(1).\n"};

/** Where installed savers are looked for: beside this program first, then along PATH. */
QStringList systemFolders()
{
    QStringList folders{QCoreApplication::applicationDirPath()};
    for (const QString &folder : qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(folder)) {
            folders.append(folder);
        }
    }
    return folders;
}

} // namespace

int main(int argc, char **argv)
{
    if (const std::optional<int> code
        = platform::cli::handleArguments(argc, argv, program, platform::cli::acceptsNone)) {
        return *code;
    }
    if (!platform::cli::requireDisplay(argc, argv, program.name)) {
        return platform::cli::ExitNoDisplay;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Screen Saver"));
    platform::app::handleTermination();

    PanelWindow window(systemFolders(), QDBusConnection::sessionBus());
    platform::app::onTerminate([&window] { window.close(); }, &window);
    window.show();
    const int code = QApplication::exec();
    const int exitCode = platform::app::terminating() ? platform::app::terminationExitCode() : code;
    platform::app::recordExit(exitCode);
    return exitCode;
}
