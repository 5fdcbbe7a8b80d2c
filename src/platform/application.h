#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QObject;

/** The application object: instance test, command line, help file. */
namespace platform::app {

/**
 * @return true when another instance of the program already runs for this
 * user. The first call takes a lock that this process holds for its whole
 * life; the kernel releases it when the process ends, also when it is killed.
 * A lock that cannot be taken at all counts as another instance (said on
 * standard error): the program never runs unlocked.
 */
bool previousInstance();

/**
 * Records the arguments after the program name as the program received them,
 * before the toolkit takes out options of its own (-style, -platform, ...).
 */
void setArguments(const QStringList &arguments);

/** The command-line text exactly as given: the recorded arguments joined by one blank. */
QString commandLine();

/** The program's help file (a DOS path). */
void setHelpFile(const QString &path);
QString helpFile();

/**
 * The per-user runtime folder of the login session, $XDG_RUNTIME_DIR. When it
 * is unset, cannot be written, belongs to another user or others may write to
 * it, a private folder of the user's own in the
 * temporary folder (<temp>/runtime-<user>, mode 0700, made if missing), as Qt
 * uses for its runtime folder; the first time that happens it is said once on
 * standard error. @return an empty text when neither can be had.
 */
QString runtimeFolder();

/**
 * Lets a write to a pipe or socket whose reader has gone fail with EPIPE
 * instead of ending the process with SIGPIPE (the trace or standard error
 * into a pipe, the display's connection). Call first thing in main.
 */
void ignoreBrokenPipes();

/**
 * Ends the program cleanly on SIGTERM and SIGINT, which screen-saver managers
 * and terminals send, and on SIGHUP, which comes when the terminal or the
 * login session goes (unless the program was started with it ignored, as
 * nohup does). Call once, after the QApplication exists. The signal is
 * only noted in its handler; the GUI thread then, from its event loop:
 *  1. traces "terminate" with the signal number,
 *  2. runs the hooks given to onTerminate, the newest first,
 *  3. shows the pointer again and sets the default pointer,
 *  4. tells every running event loop to end (QCoreApplication::exit with
 *     terminationExitCode()): a modal dialog's exec() returns as if closed,
 *     and then the main loop ends.
 * Code that would start a new event loop afterwards checks terminating().
 * A second signal while this runs ends the process at once.
 */
void handleTermination();

/**
 * Adds cleanup to run when a termination signal arrives, before the event
 * loops end: undo what the program changed outside itself, or end a loop of
 * its own. With an owner, the hook is dropped when owner is destroyed.
 * Hooks run from the event loop, possibly inside a routine that is yielding
 * (Pause): a window closes itself with close() or deleteLater(), not delete.
 */
void onTerminate(std::function<void()> cleanup, QObject *owner = nullptr);

/** @return true once a termination signal has been handled. */
bool terminating();

/** The exit code after a termination signal: 128 + its number, as shells report it; 0 before one. */
int terminationExitCode();

/** Records the "exit" trace event with `code`; call just before the program ends. */
void recordExit(int code);

} // namespace platform::app
