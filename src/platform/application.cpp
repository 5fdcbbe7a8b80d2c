#include "application.h"

#include "screen.h"
#include "trace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::app {
namespace {

QStringList &argumentsValue()
{
    static QStringList value;
    return value;
}

QString &helpFileValue()
{
    static QString value;
    return value;
}

/** 1: this process holds the lock; 0: another one does, or none can be had; -1: not tried yet. */
int lockState = -1;

// ---- termination -------------------------------------------------------------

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

    QList<TerminateHook> hooks = terminateHooks();
    terminateHooks().clear();
    for (qsizetype i = hooks.size() - 1; i >= 0; --i) {
        const TerminateHook &hook = hooks[i];
        if (!hook.owned || hook.owner) {
            hook.cleanup();
        }
    }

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
    return handledSignal != 0 ? 128 + handledSignal : 0;
}

namespace {

/** Said once per process: which folder stands in for an unusable runtime folder. */
void reportFallback(const QString &why, const QString &used)
{
    static bool said = false;
    if (said) {
        return;
    }
    said = true;
    const QString where = used.isEmpty() ? QStringLiteral("no private folder could be made in %1").arg(QDir::tempPath())
                                         : QStringLiteral("using %1 instead").arg(used);
    std::fprintf(stderr, "Solvenna: %s; %s\n", qPrintable(why), qPrintable(where));
    std::fflush(stderr);
}

bool usableFolder(const QString &dir)
{
    struct stat st { };
    const QByteArray path = QFile::encodeName(dir);
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(path.constData(), W_OK | X_OK) == 0;
}

/**
 * The user's own folder in the temporary folder, as Qt makes for its runtime
 * folder: made if missing, and used only when it is a real folder of this
 * user that no one else may enter. @return an empty text when there is none.
 */
QString privateFallbackFolder()
{
    const struct passwd *pw = ::getpwuid(::geteuid());
    const QString user = pw && pw->pw_name ? QString::fromLocal8Bit(pw->pw_name) : QString::number(::geteuid());
    const QString dir = QDir::tempPath() + QStringLiteral("/runtime-") + user;
    const QByteArray path = QFile::encodeName(dir);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    struct stat st { };
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        return {};
    }
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0) {
        return {};
    }
    return usableFolder(dir) ? dir : QString();
}

/**
 * The session's runtime folder is the user's alone: one that another user owns
 * or may write to could hold their lock or state files in place of ours.
 */
bool ownFolder(const QString &dir)
{
    struct stat st { };
    return ::stat(QFile::encodeName(dir).constData(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

} // namespace

QString runtimeFolder()
{
    const QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString why;
    if (dir.isEmpty()) {
        why = QStringLiteral("XDG_RUNTIME_DIR is not set");
    } else if (!usableFolder(dir)) {
        why = QStringLiteral("XDG_RUNTIME_DIR (%1) cannot be written").arg(dir);
    } else if (!ownFolder(dir)) {
        why = QStringLiteral("XDG_RUNTIME_DIR (%1) belongs to another user or others may write to it").arg(dir);
    } else {
        return dir;
    }
    const QString fallback = privateFallbackFolder();
    reportFallback(why, fallback);
    return fallback;
}

bool previousInstance()
{
    if (lockState < 0) {
        const QString folder = runtimeFolder();
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/solvenna.lock"));
        // The descriptor stays open for the life of the process: the kernel drops
        // the lock when the process ends, however it ends.
        const int fd = folder.isEmpty() ? -1 : ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Without a lock two instances could run at once: this one does not run.
            std::fprintf(stderr, "Solvenna: the single-instance lock cannot be taken; ending\n");
            lockState = 0;
        } else if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            lockState = 1;
        } else {
            // Held by another instance, or a lock that cannot be had: either way this one does not run.
            if (errno != EWOULDBLOCK) {
                std::fprintf(stderr, "Solvenna: the single-instance lock cannot be taken; ending\n");
            }
            lockState = 0;
            ::close(fd);
        }
    }
    return lockState == 0;
}

void setArguments(const QStringList &arguments)
{
    argumentsValue() = arguments;
}

QString commandLine()
{
    return argumentsValue().join(u' ');
}

void setHelpFile(const QString &path)
{
    helpFileValue() = path;
}

QString helpFile()
{
    return helpFileValue();
}

void recordExit(int code)
{
    trace::event("exit", {{QStringLiteral("code"), code}});
}

} // namespace platform::app
