#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QListWidget;

/**
 * The image folder: its pictures (NAME.SVB, the preview NAME.PRV and any
 * further companions of the same name), the catalogue of the pictures the
 * show shows, and how new pictures are named. The show, the setup dialog and
 * the viewer all go through here. Folders are DOS paths ending in a backslash
 * (or host paths) as the platform maps them, unless a call says otherwise.
 */
namespace pictures {

// ---- The catalogue ----

/**
 * The catalogue's file in the folder. Names match without regard to case, so
 * both spellings are the same file; the trace shows a path as it was given,
 * and the dialog's OK has always named it "Solvenna.Dat" where every other
 * reader and writer says "Solvenna.dat".
 */
enum class CatalogueSpelling {
    Usual,      ///< "Solvenna.dat": the show, the dialog's opening
    DialogSave, ///< "Solvenna.Dat": the dialog's OK
};

/** @return imageDir followed by the catalogue's file name as spelled */
QString cataloguePath(const QString &imageDir, CatalogueSpelling spelling = CatalogueSpelling::Usual);

/**
 * Writes names, one line (CR LF) each in the text rule of platform::text, in
 * place of the catalogue at path, atomically: a failed write leaves the old
 * file whole. Traces "file" (op "write", path as given, result). @return the
 * lines written (0 for an empty catalogue), or -1.
 */
int writeCatalogue(const QString &path, const QStringList &names);

/**
 * The two readers differ on purpose. The show needs only the pictures it
 * shows, so it reads the first few lines and stops (readCatalogueHead); the
 * dialog edits the whole catalogue, so it reads all of it within
 * utillib::File2List's bounds (loadCatalogue).
 */

/**
 * The first max lines of the catalogue at path, each without its line end
 * (every trailing CR and LF) and cut at maxLineBytes bytes; the rest of an
 * over-long line is skipped. A file that cannot be read, or is not a regular
 * file (which might never end), reads as empty.
 */
QStringList readCatalogueHead(const QString &path, int max, int maxLineBytes);

/** utillib::File2List of the catalogue into list: the whole file, bounded. @return the entries read, or -1. */
int loadCatalogue(QListWidget *list, const QString &path);

/** @return the saver's copy of the chosen soundtrack in the image folder */
QString soundtrackPath(const QString &imageDir);

// ---- The pictures in the folder ----

/**
 * Which pictures a listing finds. The show, seeding a missing catalogue,
 * takes only the pictures named as the viewer names them ("Slv*.SVB"); the
 * dialog offers every picture of the folder ("*.SVB"), however it was named.
 */
enum class Scan {
    Numbered, ///< Slv*.SVB
    All,      ///< *.SVB
};

/**
 * The folder's pictures of scan, in utillib::ReadFile's order, each named by
 * the first 7 characters of its file name: the length of SLVnnnn, so a
 * shorter name keeps the start of its extension ("Other.svb" is "Other.s").
 */
QStringList listPictures(const QString &imageDir, Scan scan);

/**
 * The files that belong to a picture, by extension: the picture itself, its
 * preview, and its high-resolution copy. A picture's files all go when it is
 * deleted.
 */
inline const QStringList CompanionExtensions = {QStringLiteral(".SVB"), QStringLiteral(".PRV"),
                                                QStringLiteral(".SVH")};

enum class DeleteResult {
    Deleted,
    NotAName, ///< name could reach outside the folder: nothing was deleted
    Failed,   ///< a file that is there could not be deleted
};

/**
 * Deletes the picture name of the folder imageDir: for each companion
 * extension the file of exactly that name, or else the first one that matches
 * it without regard to case (another spelling of the name is another picture
 * of the dialog's list). Missing files are no failure. Traces "file" (op
 * "delete", path imageDir + name, result 1 or 0) unless name is NotAName.
 */
DeleteResult deletePicture(const QString &imageDir, const QString &name);

// ---- Naming new pictures ----

/** The first and last picture numbers: names run from SLV0001 to SLV9999. */
constexpr int FirstNumber = 1;
constexpr int LastNumber = 9999;

/** @return "SLV" followed by the number in four digits */
QString pictureName(int number);

/**
 * @return the highest n of the files in the host folder whose names begin
 * with "SLV" and four digits n (any case, any extension), 0 when there is none
 */
int highestNumber(const QString &folder);

/** A further file of a picture beside its .SVB and .PRV, say its .SVH. */
struct Companion {
    QString extension; ///< with its dot, as ".SVH"
    QByteArray bytes;
};

/**
 * Writes svb and prv as name.SVB and name.PRV in the host folder, with each
 * of extra as name + its extension, name being the first picture name from
 * number next on of which no file exists in any case, or when there is none
 * up to SLV9999 the lowest free one from SLV0001. An existing file is never
 * replaced, and a failed write leaves none of the files; the .SVB comes last,
 * since the lists find a picture by it. next is moved past the name used.
 * @return the name, or "" with error set.
 */
QString storePicture(const QString &folder, int &next, const QByteArray &svb, const QByteArray &prv, QString *error,
                     const QList<Companion> &extra = {});

} // namespace pictures
