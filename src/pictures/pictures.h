#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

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

/** The show shows this many pictures of its catalogue, the first ones; the rest are left out. */
constexpr int ShownPictures = 101;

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

/** A picture's files by extension: the picture itself (by which the lists find it), its preview, its high-resolution copy. */
inline const QString PictureExtension = QStringLiteral(".SVB");
inline const QString PreviewExtension = QStringLiteral(".PRV");
inline const QString CopyExtension = QStringLiteral(".SVH");

/** The files that belong to a picture, by extension. A picture's files all go when it is deleted. */
inline const QStringList CompanionExtensions = {PictureExtension, PreviewExtension, CopyExtension};

enum class DeleteResult {
    Deleted,
    NotAName, ///< name could reach outside the folder: nothing was deleted
    Failed,   ///< a file that is there could not be deleted
};

/**
 * Deletes the picture name of the folder imageDir: for each companion
 * extension the file of exactly that name, or else the first one that matches
 * it without regard to case (another spelling of the name is another picture
 * of the dialog's list). Missing files are no failure. The photo the picture
 * was made from is no longer known to the folder (see PictureStore). Traces "file" (op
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

/**
 * The picture numbers still free in a folder, from one listing of it: a
 * number is taken when some file's name begins with it ("SLV" and four
 * digits, any case, any extension). Names are handed out from the one after
 * the highest taken up to SLV9999, then from the lowest free one. Other
 * processes may store at the same time: a name found taken when its file is
 * created is marked so (take) and the next one tried.
 */
class FreeNames {
public:
    explicit FreeNames(const QString &folder);

    /** @return the number to try next, 0 when none is left */
    int next();
    /** Marks number as taken, by this store or by another process. */
    void take(int number);
    /** @return how many numbers are still free */
    int left() const { return m_left; }
    /** @return the highest number taken in the listing, 0 when none was */
    int highest() const { return m_highest; }
    /** @return the names of the listing's pictures: its SLVnnnn.SVB files, spelled as on disk, without ".SVB" */
    const QStringList &pictures() const { return m_pictures; }

private:
    std::vector<bool> m_taken;
    QStringList m_pictures;
    int m_cursor = FirstNumber;
    int m_left = 0;
    int m_highest = 0;
};

/** A further file of a picture beside its .SVB and .PRV, say its .SVH. */
struct Companion {
    QString extension; ///< with its dot, as ".SVH"
    QByteArray bytes;
};

/** How a picture was stored, or why not. */
enum class StoreResult {
    Stored,
    NoNameLeft, ///< every name from SLV0001 to SLV9999 is taken
    Failed,     ///< a file could not be written: error says why
};

/**
 * One import's work in an image folder (a host folder): naming, storing and
 * remembering which photos its pictures were made from.
 *
 * Each file of a picture is written whole under no name (or a temporary one)
 * and only then given its own, by a call that fails when the name is taken,
 * so that exclusive creation decides between processes storing at the same
 * time; the .PRV first, which claims the number, then further companions, the
 * .SVB last, since the lists find a picture by it. A picture whose .SVB is
 * there is whole. Nothing that is there is ever replaced.
 *
 * The photos are known by a digest of their bytes, in the folder's file
 * IndexFileName, one line "DIGEST NAME" each; an entry whose picture is gone
 * does not count. While it stores, an import keeps a journal of the names it
 * claims (in the folder JournalFolderName), so that the next import, or the
 * show, can remove what a store cut short by a kill left of a picture, and
 * knows the photos that were stored before it. The index is replaced
 * atomically, merged with what other imports wrote in the meantime.
 *
 * Construct, store, finish on one thread; known() may be called from any.
 */
class PictureStore {
public:
    /** Lists folder (once), removes what killed imports left, reads the index. */
    explicit PictureStore(const QString &folder);
    ~PictureStore();
    PictureStore(const PictureStore &) = delete;
    PictureStore &operator=(const PictureStore &) = delete;

    /** @return the picture of the photo with digest, as the folder stood when listed, or "" */
    QString known(const QByteArray &digest) const;
    /** @return the picture of the photo with digest, those stored since included, or "" */
    QString pictureOf(const QByteArray &digest) const;

    /**
     * Stores svb, prv and extra as NAME.SVB, NAME.PRV and NAME + each extra
     * extension, NAME being the next free name; remembers digest (when not
     * empty) as the photo of NAME. *name is set when Stored.
     */
    StoreResult store(const QByteArray &svb, const QByteArray &prv, const QList<Companion> &extra,
                      const QByteArray &digest, QString *name, QString *error);

    /** Writes what this import stored into the index; the destructor does it too. @return false, with error */
    bool finish(QString *error = nullptr);

    const FreeNames &names() const { return m_names; }

private:
    struct Journal;

    QString m_folder;
    FreeNames m_names;
    QHash<QByteArray, QString> m_known;  ///< as listed; read by any thread
    QHash<QByteArray, QString> m_stored; ///< by this import
    std::unique_ptr<Journal> m_journal;
};

/** The index of the photos a folder's pictures were made from, in the folder; the project's own file. */
inline const QString IndexFileName = QStringLiteral(".solvenna-photos");
/** The folder, inside the image folder, of the journals of imports under way (and their temporary files). */
inline const QString JournalFolderName = QStringLiteral(".solvenna-photos.d");

/**
 * Removes what imports killed while storing left in the image folder: the
 * files of pictures whose .SVB was never named, temporary files; merges the
 * photos they stored into the index. Cheap when there is nothing to do (one
 * look for the journal folder). Imports under way are left alone.
 */
void removeCutStores(const QString &imageDir);

} // namespace pictures
