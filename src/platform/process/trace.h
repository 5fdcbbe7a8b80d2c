#pragma once

#include <QJsonObject>

/**
 * The program's debug log: when the environment variable SOLVENNA_TRACE names a
 * file, every effect that a user or the desktop could observe is appended to it
 * as one JSON object per line, {"t": ms since start, "ev": NAME, ...}.
 * End-to-end tests read it. Without the variable nothing is written.
 */
namespace platform::trace {

/** @return true when a trace file is configured; cheap, for hot paths. */
bool enabled();

/** Appends one event line; `fields` are added beside "t" and "ev", names no field may take. */
void event(const char *name, const QJsonObject &fields = {});

/** Milliseconds since the program started. */
qint64 elapsedMs();

} // namespace platform::trace
