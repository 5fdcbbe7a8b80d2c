#pragma once

#include <QString>

/**
 * The profile store: INI files such as system.ini. A file named without a path
 * lives in the Windows directory. Sections and keys match without regard to
 * case; every other line stays byte for byte; a write creates a missing file,
 * section or key, and replaces the file atomically (platform::saveFileAtomically:
 * a full disk or a read-only file fails the write and keeps the old file).
 * Lines are read and written in the text rule of platform::text; new lines
 * take the line end that most lines of the file use (CR LF in a new file).
 */
namespace platform {

/**
 * Reads section/key of file into buffer (at most size − 1 characters), or def
 * when the file, section or key is missing. @return the characters copied.
 */
int GetPrivateProfileString(const QString &section, const QString &key, const QString &def, QString &buffer, int size,
                            const QString &file);

/** The value of section/key of file, or def; not traced: for the platform's own bookkeeping. */
QString profileValue(const QString &section, const QString &key, const QString &def, const QString &file);

/**
 * Writes key=value into section of file. An empty value keeps the key with an
 * empty value. A section, key or value holding a control character (a line
 * break above all, which would end the line early and add a stray one) is
 * refused and the file left as it is. @return non-zero on success; on failure
 * why, when given, says what went wrong.
 */
int WritePrivateProfileString(const QString &section, const QString &key, const QString &value, const QString &file,
                              QString *why = nullptr);

/** Whether text holds a control character, which no line of a profile may hold. */
bool hasControlCharacter(QStringView text);

} // namespace platform
