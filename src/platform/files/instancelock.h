#pragma once

#include <QByteArray>
#include <QString>

/** The single-instance lock: one program running for each user. */
namespace platform::app {

/**
 * @return true when another instance of the program already runs for this
 * user and Solvenna home. The first call takes the locks that this process
 * holds for its whole life; the kernel releases them when the process ends,
 * also when it is killed. Two locks: a name in the abstract socket namespace
 * made of the user's id and the home, which other instances find whatever
 * their environment (XDG_RUNTIME_DIR unset in one, say), and a lock file in
 * the runtime folder. Either one held by another instance means it runs.
 * When neither can be taken, that counts as another instance (said on standard
 * error): the program never runs unlocked. Programs that may run beside each
 * other take locks of different names ("solvenna.lock" in the runtime folder
 * for the screen saver itself).
 */
bool previousInstance(const QString &name = QStringLiteral("solvenna"));

/** The abstract socket name (without its leading zero byte) that previousInstance(name) binds for this user and home.
 */
QByteArray instanceSocketName(const QString &name);

} // namespace platform::app
