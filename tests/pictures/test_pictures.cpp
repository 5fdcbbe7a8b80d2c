/*
 * Checks the image folder's life on real files in a temporary home: the catalogue of names, the
 * listing and deleting of pictures, and the storing of new ones under free numbers. The catalogue,
 * listing and delete functions take the folder as a DOS path, while PictureStore and
 * highestNumber() take the host path, and ImageFolder supplies both. A store lists the folder once
 * and then hands out names from that listing, so several tests change the folder behind its back
 * or open a second store. The photo index ties the digest of a source photo to a picture's name
 * and is read again by each later store.
 */
#include "pictures/pictures.h"

#include "support/testhome.h"
#include "support/tmpfs.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QListWidget>

#include <gtest/gtest.h>

namespace {

/** A home whose image folder C:\IMAGES\ is c/images. */
struct ImageFolder {
    TestHome home;
    // Ends in a backslash, so a name can be appended to it directly.
    const QString dos = QStringLiteral("C:\\IMAGES\\");

    ImageFolder() { home.mkdir(QStringLiteral("c/images")); }
    QString host() const { return home.file(QStringLiteral("c/images")); }
    // The default content "x" lets a test tell later that a file it put there was not overwritten.
    void put(const QString &name, const QByteArray &bytes = "x") const
    {
        home.write(QStringLiteral("c/images/") + name, bytes);
    }
    QByteArray get(const QString &name) const { return home.read(QStringLiteral("c/images/") + name); }
    // Hidden files are left out, so the index .solvenna-photos does not appear in the expected
    // lists. The order is by case: capitals come before small letters, as in "SLV0002.TXT" before
    // "slv0001.svh".
    QStringList files() const { return QDir(host()).entryList(QDir::Files, QDir::Name); }
};

/** Stores one picture with store. @return its name, or "" with error set. */
QString storeOne(pictures::PictureStore &store, const QByteArray &svb, const QByteArray &prv, QString *error,
                 const QList<pictures::Companion> &extra = {}, const QByteArray &digest = {})
{
    QString name;
    // NoNameLeft and other failures all become "" here; a test that has to tell them apart calls
    // store() itself.
    return store.store(svb, prv, extra, digest, &name, error) == pictures::StoreResult::Stored ? name : QString();
}

// The raw 32 bytes of the SHA-256, as the store takes them; the index file holds them as hex.
QByteArray digestOf(const QByteArray &photo)
{
    return QCryptographicHash::hash(photo, QCryptographicHash::Sha256);
}

} // namespace

// --- The catalogue -------------------------------------------------------

TEST(Catalogue, BothSpellingsNameOneFileAndTheShowReadsItsHead)
{
    // The names differ in the case of one letter, yet the file written as Solvenna.Dat must be
    // found as Solvenna.dat, although the host's file system may tell the two apart.
    const ImageFolder folder;
    const TraceCapture trace;
    const QString saved = pictures::cataloguePath(folder.dos, pictures::CatalogueSpelling::DialogSave);
    EXPECT_EQ(saved, QStringLiteral("C:\\IMAGES\\Solvenna.Dat"));
    EXPECT_EQ(pictures::cataloguePath(folder.dos), QStringLiteral("C:\\IMAGES\\Solvenna.dat"));

    EXPECT_EQ(pictures::writeCatalogue(
                  saved, {QStringLiteral("SLV0001"), QStringLiteral("Sommerhäuser"), QStringLiteral("SLV0003")}),
              3);
    // Each name ends in CR LF, and the umlaut is stored as the single byte E4, not as the two
    // bytes of UTF-8.
    EXPECT_EQ(folder.get(QStringLiteral("Solvenna.Dat")), QByteArray("SLV0001\r\nSommerh\xe4user\r\nSLV0003\r\n"));
    const QList<QJsonObject> writes = trace.events(QStringLiteral("file"));
    // The whole catalogue counts as one write in the trace, with the DOS path and the number of
    // names as its result.
    ASSERT_EQ(writes.size(), 1);
    EXPECT_EQ(writes[0][QStringLiteral("path")].toString(), saved);
    EXPECT_EQ(writes[0][QStringLiteral("result")].toInt(), 3);

    // Two lines, the second cut at 4 bytes.
    EXPECT_EQ(pictures::readCatalogueHead(pictures::cataloguePath(folder.dos), 2, 4),
              QStringList({QStringLiteral("SLV0"), QStringLiteral("Somm")}));
    // Writing an empty list replaces the old content rather than leaving it, so the head that is
    // read afterwards has no lines.
    EXPECT_EQ(pictures::writeCatalogue(saved, {}), 0);
    EXPECT_TRUE(pictures::readCatalogueHead(pictures::cataloguePath(folder.dos), 2, 4).isEmpty());
}

// The dialog's reader takes one CR before each LF as the line end; the show's takes every CR off a line's end.
TEST(Catalogue, TheDialogAndTheShowEndLinesEachByItsOwnRule)
{
    // Take "A\r\r\nB": the dialog removes one CR with the LF and keeps "A\r", while the show
    // removes both and gets "A". At the end of "A\r\nB\r" there is no LF, so the dialog keeps that
    // CR and the show still drops it. A CR within a line is text for both, and an LF at the very
    // end does not open another, empty line.
    const struct {
        const char *what;
        QByteArray bytes;
        QStringList dialog;
        QStringList show;
    } cases[] = {
        {"CR LF and LF", "A\r\nB\nC", {"A", "B", "C"}, {"A", "B", "C"}},
        {"a last line's CR", "A\r\nB\r", {"A", "B\r"}, {"A", "B"}},
        {"two CRs before the LF", "A\r\r\nB", {"A\r", "B"}, {"A", "B"}},
        {"a CR inside a line", "A\rB\r\n", {"A\rB"}, {"A\rB"}},
        {"empty lines", "\r\n\nA\n", {"", "", "A"}, {"", "", "A"}},
    };
    const ImageFolder folder;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        folder.put(QStringLiteral("Solvenna.dat"), c.bytes);
        QListWidget list;
        // The return value is the number of lines loaded, empty ones included.
        ASSERT_EQ(pictures::loadCatalogue(&list, pictures::cataloguePath(folder.dos)), c.dialog.size());
        QStringList read;
        for (int i = 0; i < list.count(); ++i) {
            read.append(list.item(i)->text());
        }
        EXPECT_EQ(read, c.dialog);
        // Both limits, 101 lines and 255 bytes, are far above these cases, so the line ends alone
        // decide the result.
        EXPECT_EQ(pictures::readCatalogueHead(pictures::cataloguePath(folder.dos), 101, 255), c.show);
    }
}

// --- Listing -------------------------------------------------------------

TEST(Listing, TheShowTakesNumberedPicturesTheDialogEveryPicture)
{
    const ImageFolder folder;
    // SLV0003 has just a preview and SLV0004 just an .SVH, so neither counts as a picture: the
    // .SVB decides, in either case.
    for (const char *name :
         {"SLV0001.SVB", "Other.svb", "slv0002.SVB", "SLV0003.PRV", "MyPicture.SVB", "SLV0004.SVH"}) {
        folder.put(QLatin1String(name));
    }
    // The numbered scan wants SLV and four digits, again in either case, so slv0002 is in and the
    // other two pictures are out.
    EXPECT_EQ(pictures::listPictures(folder.dos, pictures::Scan::Numbered),
              QStringList({QStringLiteral("SLV0001"), QStringLiteral("slv0002")}));
    // The cut at 7 characters is made on the file name with its extension, so "Other.svb" becomes
    // "Other.s", dot included.
    EXPECT_EQ(pictures::listPictures(folder.dos, pictures::Scan::All),
              // Names are the first 7 characters of the file name, as long as SLVnnnn.
              QStringList({QStringLiteral("MyPictu"), QStringLiteral("Other.s"), QStringLiteral("SLV0001"),
                           QStringLiteral("slv0002")}));
}

// --- Deleting ------------------------------------------------------------

TEST(Delete, APictureGoesWithEveryCompanionInAnyCase)
{
    // The files put in the folder, the name to delete, and what must be left.
    struct Case {
        QStringList present;
        QString name;
        pictures::DeleteResult result;
        QStringList left;
    };
    using R = pictures::DeleteResult;
    // The .SVB, .PRV and .SVH go, but a .TXT of the same name stays. A lone preview is enough for
    // Deleted. Where two spellings of one file exist, the exact one is taken: SLV0001.SVB goes and
    // slv0001.SVB stays, while slv0001.svh goes because no other .SVH matches better. Names that
    // are empty, or hold "..", a slash, a backslash or a drive's colon, could point outside the
    // folder and are refused before anything is touched.
    const QList<Case> cases{
        {{"SLV0001.SVB", "SLV0001.PRV", "SLV0001.SVH", "SLV0002.SVB", "SLV0001.TXT"},
         "SLV0001",
         R::Deleted,
         {"SLV0001.TXT", "SLV0002.SVB"}},
        {{"slv0001.svb", "Slv0001.Prv", "slv0001.svh"}, "SLV0001", R::Deleted, {}},
        // Another spelling is another entry of the dialog's list: only one file of each goes.
        {{"SLV0001.SVB", "slv0001.SVB", "slv0001.svh"}, "SLV0001", R::Deleted, {"slv0001.SVB"}},
        {{"SLV0001.PRV"}, "SLV0001", R::Deleted, {}},
        {{"SLV0001.SVB"}, "", R::NotAName, {"SLV0001.SVB"}},
        {{"SLV0001.SVB"}, "..", R::NotAName, {"SLV0001.SVB"}},
        {{"SLV0001.SVB"}, "sub/SLV0001", R::NotAName, {"SLV0001.SVB"}},
        {{"SLV0001.SVB"}, "..\\SLV0001", R::NotAName, {"SLV0001.SVB"}},
        {{"SLV0001.SVB"}, "C:SLV0001", R::NotAName, {"SLV0001.SVB"}},
    };
    for (const Case &c : cases) {
        const ImageFolder folder;
        for (const QString &name : c.present) {
            folder.put(name);
        }
        const TraceCapture trace;
        EXPECT_EQ(pictures::deletePicture(folder.dos, c.name), c.result) << c.name.toStdString();
        QStringList left = c.left;
        // Sorted as files() sorts, so the cases above may list what is left in any order.
        left.sort();
        EXPECT_EQ(folder.files(), left) << c.name.toStdString();
        const QList<QJsonObject> deletes = trace.events(QStringLiteral("file"));
        // A refused name leaves no trace event. Otherwise there is one event for the whole
        // picture, however many files went, and its path is the name without an extension.
        if (c.result == R::NotAName) {
            EXPECT_TRUE(deletes.isEmpty()) << c.name.toStdString();
        } else {
            ASSERT_EQ(deletes.size(), 1) << c.name.toStdString();
            EXPECT_EQ(deletes[0][QStringLiteral("op")].toString(), QStringLiteral("delete"));
            EXPECT_EQ(deletes[0][QStringLiteral("path")].toString(), folder.dos + c.name);
            EXPECT_EQ(deletes[0][QStringLiteral("result")].toInt(), 1);
        }
    }
}

TEST(Delete, AFileThatStaysIsAFailure)
{
    const ImageFolder folder;
    // The file system has to be mounted before the pictures are put in, as a mount hides what the
    // folder held until then. It turns read-only after that, so the files exist but cannot be
    // removed.
    Tmpfs disk(folder.host());
    MOUNT_OR_SKIP(disk);
    folder.put(QStringLiteral("SLV0001.SVB"));
    folder.put(QStringLiteral("SLV0001.SVH"));
    ASSERT_TRUE(disk.makeReadOnly());
    const TraceCapture trace;
    EXPECT_EQ(pictures::deletePicture(folder.dos, QStringLiteral("SLV0001")), pictures::DeleteResult::Failed);
    EXPECT_EQ(folder.files(), QStringList({QStringLiteral("SLV0001.SVB"), QStringLiteral("SLV0001.SVH")}));
    const QList<QJsonObject> deletes = trace.events(QStringLiteral("file"));
    ASSERT_EQ(deletes.size(), 1);
    // The failed call is still traced, with result 0.
    EXPECT_EQ(deletes[0][QStringLiteral("result")].toInt(), 0);
}

// --- Names ---------------------------------------------------------------

TEST(Names, HighestNumberCountsEveryCaseAndExtension)
{
    const ImageFolder folder;
    // Four digits after SLV are what counts: SLV0009X gives 9 in spite of the X, SLV12 has too few
    // digits and SLVABCD has none. The highest of 3, 7 and 9 is 9.
    for (const char *name : {"SLV0003.PRV", "slv0007.svb", "SLV0009X.SVB", "SLV12.SVB", "OTHER.SVB", "SLVABCD.SVB"}) {
        folder.put(QLatin1String(name));
    }
    EXPECT_EQ(pictures::highestNumber(folder.host()), 9);

    const ImageFolder empty;
    // An empty folder gives 0, so that numbering starts at 1.
    EXPECT_EQ(pictures::highestNumber(empty.host()), 0);
}

// A number is taken as soon as any file has it, in any case. Here 1 is held by a picture and 2 by
// a preview in small letters, so the new picture becomes SLV0003. The second call on the same
// store goes on with SLV0004.
TEST(Names, StoreSkipsTakenNamesAndNeverReplaces)
{
    const ImageFolder folder;
    folder.put(QStringLiteral("SLV0001.SVB"), "old picture");
    folder.put(QStringLiteral("slv0002.prv"), "old preview"); // a lone preview in another case

    pictures::PictureStore store(folder.host());
    QString error;
    const QString name = storeOne(store, "new picture", "new preview", &error);
    EXPECT_EQ(name, QStringLiteral("SLV0003")) << error.toStdString();
    EXPECT_EQ(folder.get(QStringLiteral("SLV0003.SVB")), "new picture");
    EXPECT_EQ(folder.get(QStringLiteral("SLV0003.PRV")), "new preview");
    EXPECT_EQ(folder.get(QStringLiteral("SLV0001.SVB")), "old picture");
    EXPECT_EQ(folder.get(QStringLiteral("slv0002.prv")), "old preview");

    EXPECT_EQ(storeOne(store, "b", "b", &error), QStringLiteral("SLV0004"));
}

TEST(Names, StoreWritesExtraFilesUnderTheSameName)
{
    const ImageFolder folder;
    folder.put(QStringLiteral("slv0001.svh"), "a lone copy"); // takes its number like any other file
    pictures::PictureStore store(folder.host());
    QString error;
    // Each extra file is an extension with its bytes and gets the name chosen for the picture, so
    // all four files share SLV0002.
    const QString name = storeOne(store, "picture", "preview", &error,
                                  {{QStringLiteral(".SVH"), "copy"}, {QStringLiteral(".TXT"), "note"}});
    EXPECT_EQ(name, QStringLiteral("SLV0002")) << error.toStdString();
    EXPECT_EQ(folder.files(),
              QStringList({QStringLiteral("SLV0002.PRV"), QStringLiteral("SLV0002.SVB"), QStringLiteral("SLV0002.SVH"),
                           QStringLiteral("SLV0002.TXT"), QStringLiteral("slv0001.svh")}));
    EXPECT_EQ(folder.get(QStringLiteral("SLV0002.SVH")), "copy");
    EXPECT_EQ(folder.get(QStringLiteral("SLV0002.TXT")), "note");
    EXPECT_EQ(folder.get(QStringLiteral("SLV0002.SVB")), "picture");
}

TEST(Names, AfterTheLastNumberTheLowestFreeOneIsTaken)
{
    struct Case {
        QStringList present;
        QStringList stored; ///< the names of three pictures stored one after another
    };
    // With 9999 in use there is no higher number, and the search turns to the gaps from 1 upwards.
    // In the second case 1, 2, 4 and 9999 are taken, which leaves 3, then 5 and 6. In the third,
    // 9998 and 9999 are used up first, and then the numbering starts over at SLV0001.
    const QList<Case> cases{
        {{"SLV9999.SVB"}, {"SLV0001", "SLV0002", "SLV0003"}},
        {{"SLV0001.SVB", "slv0002.prv", "SLV0004.SVB", "SLV9999.SVB"}, {"SLV0003", "SLV0005", "SLV0006"}},
        {{"SLV9997.SVB"}, {"SLV9998", "SLV9999", "SLV0001"}},
    };
    for (const Case &c : cases) {
        const ImageFolder folder;
        for (const QString &name : c.present) {
            folder.put(name);
        }
        pictures::PictureStore store(folder.host());
        QStringList stored;
        for (int i = 0; i < 3; ++i) {
            QString error;
            stored.append(storeOne(store, "p", "p", &error));
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        }
        EXPECT_EQ(stored, c.stored) << c.present.join(u' ').toStdString();
        for (const QString &name : c.present) {
            // None of the files that were there may have been replaced on the way.
            EXPECT_EQ(folder.get(name), "x");
        }
    }
}

TEST(Names, NoNameLeftIsAnError)
{
    const ImageFolder folder;
    for (int number = pictures::FirstNumber; number <= pictures::LastNumber; ++number) {
        folder.put(pictures::pictureName(number) + QStringLiteral(".SVB"));
    }
    pictures::PictureStore store(folder.host());
    // The second round checks that a store which has run out reports the same error again instead
    // of starting another search that ends differently.
    for (int i = 0; i < 2; ++i) {
        QString error;
        QString name;
        EXPECT_EQ(store.store("p", "p", {}, {}, &name, &error), pictures::StoreResult::NoNameLeft);
        EXPECT_TRUE(error.contains(QStringLiteral("no free picture name"))) << error.toStdString();
    }
    // As many files as there are numbers: the failed calls added none.
    EXPECT_EQ(folder.files().size(), pictures::LastNumber);
}

TEST(Names, FullDiskLeavesNoneOfTheFiles)
{
    struct Case {
        QByteArray svb;
        QList<pictures::Companion> extra;
    };
    // The 200 KiB part that is not to fit is the picture itself in the first case and an extra
    // file in the second, so the failure comes at different points of the storing. Either way the
    // small files of the same picture must not stay behind as a torso.
    const QList<Case> cases{
        {QByteArray(200 * 1024, 'p'), {}},
        {"picture", {{QStringLiteral(".SVH"), QByteArray(200 * 1024, 'h')}}},
    };
    for (const Case &c : cases) {
        const ImageFolder folder;
        Tmpfs disk(folder.host());
        MOUNT_OR_SKIP(disk);
        pictures::PictureStore store(folder.host());
        QString error;
        const QString name = storeOne(store, c.svb, "preview", &error, c.extra);
        EXPECT_TRUE(name.isEmpty());
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(folder.files().isEmpty()) << folder.files().join(u' ').toStdString();
    }
}

TEST(Names, OneListingServesTheImportAndNamesOthersTakeMeanwhileAreSkipped)
{
    const ImageFolder folder;
    folder.put(QStringLiteral("SLV0001.SVB"), "old picture");
    pictures::PictureStore store(folder.host());
    // One number is taken, so one less than the last number is left. Asking now also makes sure
    // the listing is made before the other files appear.
    EXPECT_EQ(store.names().left(), pictures::LastNumber - 1);
    // Another process stores after the listing: it took SLV0002 whole, and the .SVH of SLV0003 so far.
    folder.put(QStringLiteral("SLV0002.PRV"), "theirs");
    folder.put(QStringLiteral("SLV0003.SVH"), "theirs");
    QString error;
    // The .SVH matters here: without it the picture would need just SLV0003.SVB and SLV0003.PRV,
    // both free, and the clash would not be seen.
    const QString name = storeOne(store, "picture", "preview", &error, {{QStringLiteral(".SVH"), "copy"}});
    EXPECT_EQ(name, QStringLiteral("SLV0004")) << error.toStdString();
    // What this store named of SLV0003 before it found the .SVH taken is gone again; theirs stays.
    EXPECT_EQ(folder.files(),
              QStringList({"SLV0001.SVB", "SLV0002.PRV", "SLV0003.SVH", "SLV0004.PRV", "SLV0004.SVB", "SLV0004.SVH"}));
    EXPECT_EQ(folder.get(QStringLiteral("SLV0003.SVH")), "theirs");
    EXPECT_EQ(folder.get(QStringLiteral("SLV0004.SVH")), "copy");
    EXPECT_EQ(storeOne(store, "b", "b", &error), QStringLiteral("SLV0005"));
}

// --- The photos the pictures were made from --------------------------------

TEST(PhotoIndex, KnowsThePhotosOfThePicturesThatAreThere)
{
    // Goes through the index over several stores, each opened on the folder as the step before
    // left it.
    const ImageFolder folder;
    const QByteArray first = digestOf("first photo");
    const QByteArray second = digestOf("second photo");
    const QByteArray third = digestOf("third photo");
    {
        // The block ends the store's life before the next one reads the index; finish() is not
        // called here, so the digests must be on disk without it.
        pictures::PictureStore store(folder.host());
        QString error;
        EXPECT_EQ(storeOne(store, "a", "a", &error, {}, first), QStringLiteral("SLV0001"));
        EXPECT_EQ(storeOne(store, "b", "b", &error, {}, second), QStringLiteral("SLV0002"));
        EXPECT_EQ(storeOne(store, "c", "c", &error, {}, third), QStringLiteral("SLV0003"));
        // pictureOf() knows the pictures this store has just made, unlike known().
        EXPECT_EQ(store.pictureOf(second), QStringLiteral("SLV0002"));
        EXPECT_TRUE(store.known(second).isEmpty()) << "known() is the folder as it was listed";
    }
    // Never in the design's files: the catalogue is not made, the pictures are as given.
    EXPECT_FALSE(QFileInfo::exists(folder.host() + QStringLiteral("/Solvenna.dat")));
    EXPECT_EQ(folder.get(QStringLiteral("SLV0001.SVB")), "a");
    {
        const pictures::PictureStore store(folder.host());
        EXPECT_EQ(store.known(first), QStringLiteral("SLV0001"));
        EXPECT_EQ(store.known(second), QStringLiteral("SLV0002"));
        EXPECT_TRUE(store.known(digestOf("another photo")).isEmpty());
    }
    // Deleted by the dialog, or by hand: the photo may come again.
    EXPECT_EQ(pictures::deletePicture(folder.dos, QStringLiteral("slv0001")), pictures::DeleteResult::Deleted);
    // Deleting takes the line out of the index at once, and small letters in the name still match
    // the index's capitals.
    EXPECT_FALSE(folder.get(QLatin1String(".solvenna-photos")).contains("SLV0001"));
    // SLV0002.PRV is still there, yet the photo must count as unknown below: the index goes by the
    // .SVB.
    ASSERT_TRUE(QFile::remove(folder.host() + QStringLiteral("/SLV0002.SVB")));
    {
        const pictures::PictureStore store(folder.host());
        EXPECT_TRUE(store.known(first).isEmpty());
        EXPECT_TRUE(store.known(second).isEmpty());
        EXPECT_EQ(store.known(third), QStringLiteral("SLV0003"));
    }
    // Opening a store has also cleaned the index of SLV0002, which was removed by hand. A line is
    // the digest in hex, a space, the name and LF.
    EXPECT_EQ(folder.get(QLatin1String(".solvenna-photos")), digestOf("third photo").toHex() + " SLV0003\n");
}

TEST(PhotoIndex, ImportsAtTheSameTimeKeepEachOthersPhotos)
{
    const ImageFolder folder;
    // Both stores are made while the folder is empty, so each believes that every number is free.
    // The first takes 1; the second finds 1 taken and uses 2; the first then finds 2 taken and
    // uses 3.
    pictures::PictureStore one(folder.host());
    pictures::PictureStore other(folder.host());
    QString error;
    EXPECT_EQ(storeOne(one, "a", "a", &error, {}, digestOf("a")), QStringLiteral("SLV0001"));
    // The other store's listing is older: exclusive creation tells it SLV0001 is taken.
    EXPECT_EQ(storeOne(other, "b", "b", &error, {}, digestOf("b")), QStringLiteral("SLV0002"));
    EXPECT_EQ(storeOne(one, "c", "c", &error, {}, digestOf("c")), QStringLiteral("SLV0003"));
    // If each store wrote the index from its own knowledge alone, the later finish() would drop
    // the other's lines. The new store below must find all three.
    EXPECT_TRUE(one.finish(&error)) << error.toStdString();
    EXPECT_TRUE(other.finish(&error)) << error.toStdString();
    const pictures::PictureStore later(folder.host());
    EXPECT_EQ(later.known(digestOf("a")), QStringLiteral("SLV0001"));
    EXPECT_EQ(later.known(digestOf("b")), QStringLiteral("SLV0002"));
    EXPECT_EQ(later.known(digestOf("c")), QStringLiteral("SLV0003"));
}
