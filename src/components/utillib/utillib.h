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
 * file, each line in the text rule of platform::text (Latin-1 where every
 * character fits, else UTF-8), replacing it atomically: a failed write, a full
 * disk included, leaves the old file whole. flag is unused (always 0). Traces
 * "file" (op "write", path as given, result). @return the number of lines
 * written, or -1.
 */
int List2File(QListWidget *list, const QString &path, int flag);

/** The most lines File2List reads; later lines are left out. */
constexpr int CatalogueMaxLines = 32768;
/** The most bytes of a line File2List keeps; the rest of a longer line is left out. */
constexpr int CatalogueMaxLineBytes = 1024;

/**
 * Replaces the list's entries by the lines of the file, in file order, each
 * line decoded by the text rule of platform::text (UTF-8 where valid, else
 * Latin-1). Lines end in CR LF or LF; the last line may lack its line end, and
 * a final line end adds no empty entry. Empty lines inside the file are
 * entries, and a CR not followed by LF stays part of its line.
 *
 * A catalogue read is bounded: at most CatalogueMaxLines lines of at most
 * CatalogueMaxLineBytes bytes each, and no more of the file than such lines
 * with their CR LF fill (about 32 MiB), so memory and time stay small whatever
 * the file holds. Only a regular file is read (a link to one is followed): a FIFO,
 * a device such as /dev/zero or a folder counts as a file that cannot be read.
 * A file that cannot be read leaves the list as it was. @return the entries
 * read, or -1.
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
 * Free bytes, as available to an ordinary user, on the file system of a drive
 * or of a folder. drive is a drive letter ("C" or "C:"), whose drive folder is
 * asked, or a path, DOS ("C:\SOLVENNA\IMAGES\") or host ("/home/me/pictures/"),
 * whose deepest existing folder is asked: an image folder that is a mount of
 * its own reports its own room. -1 when the drive folder does not exist (for
 * a DOS path, the folder of its drive) or the file system cannot be asked.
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
 * the copy is complete. Only a regular source is copied (a FIFO or device is
 * error 4, without waiting on it). A destination that is a symbolic link is
 * replaced at the link's target where platform::saveFileAtomically would
 * follow it (a link this user owns in a folder no one else may write to), else
 * the link itself is replaced; a read-only destination, or one this user may
 * not write, is error 6 and stays as it was. On failure the old destination stays as it was and no
 * partial file is left. The copy is synced to disk before it takes the
 * destination's name; until then it has no name (where the file system allows
 * it), so even a copy cut short by a crash leaves nothing behind. A replaced
 * file keeps its permissions. Sets error to a
 * CopyError; traces "file" (op "write", path = destination as given, result =
 * error). @return error.
 */
int FCopy(const QString &source, const QString &destination, int &error);

} // namespace utillib
