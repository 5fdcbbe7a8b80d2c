// solvenna-panel: the desktop's screen-saver panel. Chooses the saver, its idle
// time and whether it is on, previews it, and tells what the idle runner does.
#include "panelwindow.h"

#include "platform/termination.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>

#include <cstdio>

namespace {

const char usage[] = "Usage: solvenna-panel\n"
                     "Chooses the desktop's screen saver (system.ini's [boot] scrnsave.exe), the idle time\n"
                     "(win.ini's [windows] ScreenSaveTimeOut) and whether the saver is on, with a preview.\n"
                     "The Solvenna home is $SOLVENNA_HOME, by default ~/.local/share/solvenna.\n";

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
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        const bool help = argument == "--help" || argument == "-h";
        std::fputs(usage, help ? stdout : stderr);
        return help ? 0 : 2;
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
