/*
 * Turns termination signals into an orderly end on the event loop. The handler writes the signal
 * number into a pipe; a socket notifier reads it and calls runTermination, which runs the
 * registered cleanups, restores the pointer and asks the event loops to exit. The number kept
 * there drives both terminating() and the exit code. handleTermination needs the application
 * object to exist, since the notifier belongs to it.
 */
#include "platform/process/termination.h"

#include "platform/process/trace.h"
#include "platform/win16/screen.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform::app {
namespace {

// The owned flag is kept apart because a QPointer turns null when its object is destroyed: without
// the flag, a dead owner would look like no owner and the cleanup would still run.
struct TerminateHook {
    std::function<void()> cleanup;
    QPointer<QObject> owner;
    bool owned = false;
};

QList<TerminateHook> &terminateHooks()
{
    static QList<TerminateHook> hooks;
    return hooks;
}

/** The self-pipe: the signal handler writes the signal number, the event loop reads it. */
int signalPipe[2] = {-1, -1};
std::atomic<int> signalsSeen{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free counter");
int handledSignal = 0;

extern "C" void onSignal(int signo)
{
    if (signalsSeen.fetch_add(1) > 0) {
        // The clean end is stuck or slow: a second request ends the process now.
        std::signal(signo, SIG_DFL);
        std::raise(signo);
        return;
    }
    // write may change errno, and the interrupted code may be about to read it.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

void runTermination(int signo)
{
    if (handledSignal != 0) {
        return;
    }
    handledSignal = signo;
    trace::event("terminate", {{QStringLiteral("signal"), signo}});

    // The list is emptied before the copy is run, so a hook that registers another neither
    // disturbs this loop nor has the new one run.
    QList<TerminateHook> hooks = terminateHooks();
    terminateHooks().clear();
    for (qsizetype i = hooks.size() - 1; i >= 0; --i) {
        const TerminateHook &hook = hooks[i];
        if (!hook.owned || hook.owner) {
            hook.cleanup();
        }
    }

    // Each call raises the count by one, so a count of -2 takes two.
    while (screen::cursorCount() < 0) {
        ShowCursor(true);
    }
    if (screen::mousePointer() != screen::PointerDefault) {
        screen::setMousePointer(screen::PointerDefault);
    }
    QCoreApplication::exit(terminationExitCode());
}

} // namespace

void handleTermination()
{
    if (signalPipe[0] >= 0 || !QCoreApplication::instance()) {
        return;
    }
    // Non-blocking, so that neither the handler's write nor the notifier's read can hang.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        unsigned char byte = 0;
        if (::read(signalPipe[0], &byte, 1) == 1) {
            runTermination(byte);
        }
    });
    struct sigaction action { };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // Started with hang-ups ignored (nohup), the program keeps running when its terminal goes.
    struct sigaction hangUp { };
    if (::sigaction(SIGHUP, nullptr, &hangUp) == 0 && hangUp.sa_handler != SIG_IGN) {
        ::sigaction(SIGHUP, &action, nullptr);
    }
}

void ignoreBrokenPipes()
{
    struct sigaction ignore { };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

void onTerminate(std::function<void()> cleanup, QObject *owner)
{
    QList<TerminateHook> &hooks = terminateHooks();
    hooks.removeIf([](const TerminateHook &hook) { return hook.owned && !hook.owner; });
    hooks.append({std::move(cleanup), owner, owner != nullptr});
}

bool terminating()
{
    return handledSignal != 0;
}

int terminationExitCode()
{
    // SIGTERM is 15, which gives 143.
    return handledSignal != 0 ? 128 + handledSignal : 0;
}

void recordExit(int code)
{
    trace::event("exit", {{QStringLiteral("code"), code}});
}

} // namespace platform::app
