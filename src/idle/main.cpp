// solvenna-idle: starts the desktop's screen saver when the user has been idle
// for win.ini's ScreenSaveTimeOut, as the Windows desktop did. Started with the
// user's session by its autostart entry.
#include "idlerunner.h"

#include "platform/files/instancelock.h"
#include "platform/host/inputidle.h"
#include "platform/process/commandline.h"
#include "platform/process/termination.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void noteSignal(int number)
{
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

const platform::cli::Program program{
    "solvenna-idle", "Usage: solvenna-idle",
    "Starts the screen saver that system.ini's [boot] scrnsave.exe names once keyboard\n"
    "and mouse have been left alone for win.ini's [windows] ScreenSaveTimeOut seconds,\n"
    "while the desktop's saver is active and no program asks to keep it off\n"
    "(org.freedesktop.ScreenSaver Inhibit, systemd-inhibit --what=idle).\n"
    "Works on X and on Wayland. Runs until the session ends, SIGTERM or SIGHUP;\n"
    "one runs for each user, a second one ends at once.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "The Solvenna home is $SOLVENNA_HOME, by default ~/.local/share/solvenna.\n"
    "See solvenna-idle(1).\n"};

} // namespace

int main(int argc, char **argv)
{
    // Standard error goes to the session's journal or a terminal, which may go away first.
    platform::app::ignoreBrokenPipes();
    if (const std::optional<int> code
        = platform::cli::handleArguments(argc, argv, program, platform::cli::acceptsNone)) {
        return *code;
    }
    // The saver it starts needs the display as much as the idle sources do.
    if (!platform::cli::requireDisplay(argc, argv, program.name)) {
        return platform::cli::ExitNoDisplay;
    }
    QCoreApplication app(argc, argv);
    // A second runner would start the saver on its own count and not see the
    // inhibitions that programs gave the first one.
    if (platform::app::previousInstance(QStringLiteral("solvenna-idle"))) {
        std::fprintf(stderr, "solvenna-idle: already running for this user\n");
        return 0;
    }

    QString why;
    const std::unique_ptr<platform::InputIdle> input = platform::openInputIdle(&why);
    if (!input) {
        std::fprintf(stderr, "solvenna-idle: cannot tell when the session is idle: %s\n", qPrintable(why));
        return 1;
    }

    // Signals are noted in the handler and handled from the event loop, which
    // then ends the running saver as well.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        std::perror("solvenna-idle: socketpair");
        return 1;
    }
    struct sigaction action { };
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // Started with hang-ups ignored (nohup), it keeps running when its terminal goes.
    struct sigaction hangUp { };
    if (sigaction(SIGHUP, nullptr, &hangUp) == 0 && hangUp.sa_handler != SIG_IGN) {
        sigaction(SIGHUP, &action, nullptr);
    }

    IdleRunner runner(*input);
    int exitCode = 0;
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        unsigned char number = 0;
        if (::read(signalPipe[0], &number, 1) == 1) {
            exitCode = 128 + number;
        }
        runner.stop();
        app.exit(exitCode);
    });
    QObject::connect(&runner, &IdleRunner::displayLost, &app, [&] {
        runner.stop();
        app.exit(1);
    });
    runner.start();
    return app.exec();
}
