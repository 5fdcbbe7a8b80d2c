#pragma once

#include <functional>

class QObject;

/** How the program ends: on a termination signal, with a broken pipe, and its last trace event. */
namespace platform::app {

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
