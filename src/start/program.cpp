#include "entry.h"

#include "platform/files/instancelock.h"
#include "platform/process/arguments.h"
#include "platform/process/commandline.h"
#include "platform/process/termination.h"

#include <QApplication>
#include <QFile>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/**
 * With no session bus to reach, libdbus starts one (dbus-launch --autolaunch)
 * for the first D-Bus user of the process, which is Qt's accessibility bridge
 * as soon as a window is shown: a fork and exec before the show's first
 * picture, and a bus daemon that outlives the program. Without a session bus
 * there is no accessibility service to reach either, so the process is told
 * that there is no bus at all ("disabled:" is an address libdbus refuses at
 * once). A bus named in the environment, or the session's own socket in the
 * runtime folder, is used as ever.
 */
void startNoSessionBus()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        return;
    }
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat st { };
    if (!runtime.isEmpty() && ::stat(QFile::encodeName(runtime + QStringLiteral("/bus")).constData(), &st) == 0
        && S_ISSOCK(st.st_mode)) {
        return;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

const platform::cli::Program program{
    "sssolven", "Usage: sssolven [/c | /s | /p ID]",
    "The Solvenna screen saver. Started with /c it opens its setup dialog; started\n"
    "any other way (/s, as the desktop starts it, or any option of a screen-saver\n"
    "manager) it shows the chosen pictures full-screen until keyboard or mouse input.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "The Solvenna home is $SOLVENNA_HOME, by default ~/.local/share/solvenna;\n"
    "solvenna-setup-home lays it out. See sssolven(1).\n",
    false};

/** Only options of its own form are refused: a screen-saver manager's switches (/s, -root) run the show. */
bool acceptsArgument(const char *argument)
{
    return std::strncmp(argument, "--", 2) != 0 || argument[2] == '\0';
}

bool anyWindowOpen()
{
    const auto windows = QApplication::topLevelWidgets();
    for (const QWidget *w : windows) {
        if (w->isVisible()) {
            return true;
        }
    }
    return false;
}

} // namespace

int runSolvenna(int argc, char **argv, const ProgramWindows &windows)
{
    platform::app::ignoreBrokenPipes();
    if (const std::optional<int> code = platform::cli::handleArguments(argc, argv, program, acceptsArgument)) {
        return *code;
    }
    if (!platform::cli::requireDisplay(argc, argv, program.name)) {
        return platform::cli::ExitNoDisplay;
    }
    // Taken before QApplication, which removes the options it knows from argv.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    platform::app::setArguments(arguments);

    startNoSessionBus();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Solvenna"));
    platform::app::handleTermination();

    int code = Main(windows);
    if (code == ExitOk && anyWindowOpen() && !platform::app::terminating()) {
        code = QApplication::exec();
    }
    if (platform::app::terminating()) {
        code = platform::app::terminationExitCode();
    }
    if (!platform::app::previousInstance()) {
        // A second instance ends without a trace of its own.
        platform::app::recordExit(code);
    }
    if (platform::app::terminating()) {
        // Asked to end, the program ends now: everything it writes is written by then, and the
        // teardown of the libraries (fontconfig reads its whole configuration to let it go, a
        // decoding thread may wait on a stalled share) could hold the process for seconds.
        std::fflush(nullptr);
        ::_exit(code);
    }
    return code;
}
