#pragma once

#include <QString>

/**
 * The desktop's choice of screen saver: system.ini's [boot] scrnsave.exe,
 * the program the desktop starts when the session has been idle long
 * enough. Everything that reads or writes the choice goes through these
 * names, so that the entry is spelled in one place; reads and writes are the
 * profile store's, traced as such.
 */
namespace platform::saverentry {

inline const QString Section = QStringLiteral("boot");
inline const QString Key = QStringLiteral("scrnsave.exe");
inline const QString File = QStringLiteral("system.ini");

/** The file name Solvenna's saver has in the Windows directory. */
inline const QString ProgramName = QStringLiteral("SSSOLVEN.SCR");

/** @return the entry as the profile store reads it; empty when there is none */
QString read();

/**
 * Writes the entry (empty: no saver chosen). A value the profile store
 * refuses (a control character) leaves the file as it was.
 * @return true when written; otherwise why tells, where given
 */
bool write(const QString &entry, QString *why = nullptr);

} // namespace platform::saverentry
