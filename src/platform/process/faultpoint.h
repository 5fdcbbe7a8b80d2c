#pragma once

namespace platform {

/**
 * A named moment inside a long write, for tests only: when the environment
 * variable SOLVENNA_STOP_AT names this point, the process stops itself here
 * (SIGSTOP), so that a test can kill it at exactly this moment whatever the
 * machine's speed. Otherwise it does nothing.
 */
void faultPoint(const char *name);

} // namespace platform
