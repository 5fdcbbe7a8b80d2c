#pragma once

#include <QString>

/** The session's per-user runtime folder, for locks and state files. */
namespace platform::app {

/**
 * The per-user runtime folder of the login session, $XDG_RUNTIME_DIR. When it
 * is unset, cannot be written, belongs to another user or others may write to
 * it, a private folder of the user's own in the
 * temporary folder (<temp>/runtime-<user>, mode 0700, made if missing), as Qt
 * uses for its runtime folder; the first time that happens it is said once on
 * standard error. @return an empty text when neither can be had.
 */
QString runtimeFolder();

} // namespace platform::app
