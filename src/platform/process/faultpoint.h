#pragma once

class QString;

namespace platform {

/**
 * A named moment inside a long write, for tests only: when the environment
 * variable SOLVENNA_STOP_AT names this point, the process stops itself here
 * (SIGSTOP), so that a test can kill it at exactly this moment whatever the
 * machine's speed. Otherwise it does nothing.
 */
void faultPoint(const char *name);

/**
 * A read that does not answer, for tests only: when SOLVENNA_STALL_READ names
 * the file at hostPath (its name without folder, exactly; several names are
 * separated by commas), the read waits here for as long as the file that
 * SOLVENNA_STALL_UNTIL names exists, as a read from a network share that has
 * gone away would. Otherwise it does nothing.
 */
void stallPoint(const QString &hostPath);

} // namespace platform
