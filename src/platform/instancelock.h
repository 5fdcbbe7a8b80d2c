#pragma once

#include <QString>

/** The single-instance lock: one program running for each user. */
namespace platform::app {

/**
 * @return true when another instance of the program already runs for this
 * user. The first call takes a lock that this process holds for its whole
 * life; the kernel releases it when the process ends, also when it is killed.
 * A lock that cannot be taken at all counts as another instance (said on
 * standard error): the program never runs unlocked. Programs that may run
 * beside each other take locks of different names ("solvenna.lock" in the
 * runtime folder for the screen saver itself).
 */
bool previousInstance(const QString &name = QStringLiteral("solvenna"));

} // namespace platform::app
