#pragma once

#include <QStringList>

#include <cstdio>

namespace viewer {

/** Exit statuses of the terminal use. */
enum ExitStatus : int {
    ExitOk = 0,
    ExitSomeFailed = 1, ///< at least one photo was not imported, or the new pictures could not be added to the show
    ExitUsage = 2,      ///< nothing could be done: bad arguments, no photos, or no image folder to write to
};

/**
 * The terminal use: imports the photos and folders named in arguments (the
 * program's arguments without its name) and prints a progress bar and what
 * failed to err, the summary to out. Needs a Qt application object; runs its
 * event loop until done. @return an ExitStatus
 */
int runTerminal(const QStringList &arguments, std::FILE *out = stdout, std::FILE *err = stderr);

} // namespace viewer
