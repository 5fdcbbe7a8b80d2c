#pragma once

#include <QString>
#include <QStringList>

class QListWidget;

/**
 * The utility library: file counting, directory reading, list-box and file
 * transfers, the Windows directory, free disk space and file copy. Paths are
 * DOS paths (or host paths) as the platform maps them: names match without
 * regard to case and file names may hold the wildcards * and ?.
 */
namespace utillib {

/** The Windows directory in DOS form, without a trailing backslash. */
QString WinDir();

/** The number of files matching wildcard (its file name may hold wildcards); 0 when none. */
int fcount(const QString &wildcard);

/**
 * names[0] holds a wildcard path; fills names[1] to names[n] with the names
 * (without folder) of the matching files, sorted by name without regard to
 * case. The caller sizes the list to n + 1 with n from fcount; extra files are
 * left out, extra slots keep their text.
 */
void ReadFile(QStringList &names);

/** Adds count texts of array, starting at index first, to the list (as many as there are). */
void Array2List(QListWidget *list, const QStringList &array, int first, int count);

/**
 * Writes every entry of the list, in list order, as one line (CR LF) of the
 * file in 8-bit Latin-1 text, replacing it atomically: a failed write leaves
 * the old file whole. flag is unused (always 0). Traces "file" (op "write",
 * path as given, result). @return the number of lines written, or -1.
 */
int List2File(QListWidget *list, const QString &path, int flag);

/**
 * Replaces the list's entries by the lines of the 8-bit (Latin-1) file, in file
 * order. Lines end in CR LF or LF; the last line may lack its line end, and a
 * final line end adds no empty entry. Empty lines inside the file are entries,
 * and a CR not followed by LF stays part of its line.
 * A file that cannot be read leaves the list as it was. @return the entries read, or -1.
 */
int File2List(QListWidget *list, const QString &path);

/**
 * @return the index of the first entry after start (-1: from the first entry)
 * whose whole text equals text without regard to case, or -1. Trailing blanks
 * of the entry and of text are ignored, so a blank-padded name from an old
 * catalogue still matches; leading blanks count. flag is unused (always 0).
 */
int LBFindString(QListWidget *list, int start, const QString &text, int flag);

/**
 * Free bytes on the host folder that the drive letter (the first character of
 * drive, e.g. "C" or "C:") maps to, as available to an ordinary user; -1 when
 * the drive folder does not exist or cannot be asked. A host path ("/") asks
 * the host file system it lies on.
 */
qint64 DiskRoom(const QString &drive);

/** FCopy error numbers. */
enum CopyError : int {
    CopyOk = 0,
    CopyNoRoom = 2,            ///< not enough free space on the destination's drive
    CopySourceMissing = 3,     ///< the source file does not exist
    CopySourceUnreadable = 4,  ///< the source exists but cannot be opened or read
    CopyDestFolderMissing = 5, ///< the destination's folder does not exist
    CopyDestDenied = 6,        ///< the destination cannot be created or replaced
    CopyWriteFailed = 7,       ///< writing the copy failed for another reason
};

/**
 * Copies source to destination, replacing an existing destination only when
 * the copy is complete: on failure the old destination stays as it was and no
 * partial file is left. The copy is synced to disk before it takes the
 * destination's name; until then it has no name (where the file system allows
 * it), so even a copy cut short by a crash leaves nothing behind. A replaced
 * file keeps its permissions. Sets error to a
 * CopyError; traces "file" (op "write", path = destination as given, result =
 * error). @return error.
 */
int FCopy(const QString &source, const QString &destination, int &error);

} // namespace utillib
