#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

/**
 * DOS-style paths (drive letters, backslashes, upper-cased names) on the host.
 *
 * Each drive letter is a folder, or a symbolic link to one, inside the Solvenna
 * home folder ($SOLVENNA_HOME, or "solvenna" in the XDG data folder): C:\X\Y is
 * <home>/c/X/Y. Every component is matched against the existing directory
 * entries without regard to case, an exact match first, so C:\SOLVENNA\IMAGES\
 * finds <home>/c/Solvenna/images/. A host absolute path (/home/me/pictures/, or
 * the same upper-cased) resolves the same way from the host root. Components
 * that do not exist keep the spelling they were given, so a new file is
 * created exactly as named.
 */
namespace platform::dos {

/** The host folder that holds the drive folders. */
QString homeFolder();

/** The Windows directory in DOS form, without a trailing backslash. */
QString windowsDir();

/** The host folder that a drive letter maps to (it need not exist). */
QString driveFolder(QChar letter);

/**
 * The host path for a DOS path or a host absolute path. A trailing separator is
 * kept. A path starting with a backslash lies on drive C; a path without drive
 * or root is relative to the current directory.
 */
QString toHost(const QString &path);

/**
 * Host paths of the files (not folders) matching wildcard, whose last component may
 * hold the wildcards * and ?, matched without regard to case. Sorted by name
 * without regard to case. A path without wildcards yields that file if it exists.
 */
QStringList matchFiles(const QString &wildcard);

/** The names (without folder) of matchFiles(wildcard), in its order: one pass over the folder. */
QStringList matchNames(const QString &wildcard);

/** Wildcard match of a single file name: * any run, ? one character, case ignored. "*.*" matches every name. */
bool wildcardMatch(QStringView pattern, QStringView name);

} // namespace platform::dos
