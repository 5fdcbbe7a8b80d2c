// The utility library: file counting and directory reading, list and file
// transfers, free space and the all-or-nothing file copy.
#include "components/utillib/utillib.h"
#include "support/testhome.h"
#include "support/tmpfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QRandomGenerator>
#include <QStorageInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Reads the texts in row order, so a list with sorting enabled yields its sorted order rather than
// the order of insertion.
QStringList entries(const QListWidget &list)
{
    QStringList texts;
    for (int i = 0; i < list.count(); ++i) {
        texts.append(list.item(i)->text());
    }
    return texts;
}

// Clears first, so a list reused from one case to the next holds nothing but these texts.
void fill(QListWidget &list, const QStringList &texts)
{
    list.clear();
    list.addItems(texts);
}

// Repeatable bytes: the size is also the seed, so two calls with one size return the same array.
// FullDiskIsErrorTwoAndLeavesTheOldFile relies on this when it calls again for the expected
// contents instead of keeping the first array.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(size);
    for (char &c : bytes) {
        c = static_cast<char>(gen.bounded(256));
    }
    return bytes;
}

/** Names in a host folder, hidden ones included: shows left-over temporary files. */
QStringList folderNames(const QString &folder)
{
    // Sorting by name is case-sensitive, so capitals come before small letters: "SNDTRACK.WAV" is
    // listed ahead of "slv0002.svb". Expected lists have to be written in that order.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Fixture with a small image folder on drive C. Its contents are counted exactly by several tests,
// so an added file changes the expected numbers of fcount and ReadFile, and the full folder
// listing in EachFailureHasItsOwnNumberAndKeepsTheOldFile.
class UtilLib : public testing::Test {
protected:
    UtilLib()
    {
        // Spelled unlike the DOS paths the tests use: every lookup must ignore case.
        home.write(QStringLiteral("c/Solvenna/Images/SLV0001.SVB"), "1");
        home.write(QStringLiteral("c/Solvenna/Images/slv0002.svb"), "2");
        home.write(QStringLiteral("c/Solvenna/Images/ABC0001.SVB"), "3");
        home.write(QStringLiteral("c/Solvenna/Images/SLV0001.PRV"), "p");
        // A folder whose name matches *.SVB: it has to be left out wherever files are counted, and
        // it serves later as a path that exists but cannot be read as a file.
        home.mkdir(QStringLiteral("c/Solvenna/Images/SLVDIR.SVB"));
    }

    // The host path in its stored spelling, for looking at the folder directly rather than through
    // the library's DOS path lookup.
    QString images() const { return home.file(QStringLiteral("c/Solvenna/Images")); }

    TestHome home;
};

// ---- fcount, ReadFile --------------------------------------------------------

TEST_F(UtilLib, FcountCountsMatchingFilesOnly)
{
    // The fixture holds three .SVB files and one .PRV file, so *.* gives 4. A folder that does not
    // exist gives 0, the same as no match, and not an error value.
    const struct {
        const char *wildcard;
        int count;
    } cases[] = {
        {"C:\\SOLVENNA\\IMAGES\\*.SVB", 3}, // the folder SLVDIR.SVB does not count
        {"c:\\solvenna\\images\\slv*.svb", 2},
        {"C:\\SOLVENNA\\IMAGES\\SLV000?.PRV", 1},
        {"C:\\SOLVENNA\\IMAGES\\*.*", 4},
        {"C:\\SOLVENNA\\IMAGES\\SLV0002.SVB", 1}, // exact name, stored in lower case
        {"C:\\SOLVENNA\\IMAGES\\SLV0009.SVB", 0},
        {"C:\\SOLVENNA\\IMAGES\\SLVDIR.SVB", 0},
        {"C:\\NOWHERE\\*.SVB", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(utillib::fcount(QString::fromLatin1(c.wildcard)), c.count) << c.wildcard;
    }
}

// ReadFile takes its input and output in one list: slot 0 holds the wildcard and stays as it was,
// and the names found go into the slots from 1 on.
TEST_F(UtilLib, ReadFileFillsSlotsInNameOrder)
{
    const QString wildcard = QStringLiteral("C:\\SOLVENNA\\IMAGES\\*.SVB");
    // One slot more than the count, for the wildcard: three matches make a list of four.
    QStringList names(utillib::fcount(wildcard) + 1);
    names[0] = wildcard;
    utillib::ReadFile(names);
    // The names come back without their folder and in their stored spelling, hence the small
    // letters of slv0002.svb.
    EXPECT_EQ(names, QStringList({wildcard, QStringLiteral("ABC0001.SVB"), QStringLiteral("SLV0001.SVB"),
                                  QStringLiteral("slv0002.svb")}));
}

// The size of the list is the limit: ReadFile neither grows it when more files match nor shortens
// it when fewer do.
TEST_F(UtilLib, ReadFileKeepsToTheSlotsGiven)
{
    const QString wildcard = QStringLiteral("C:\\SOLVENNA\\IMAGES\\*.SVB");
    // One free slot for three matches: it takes the first name in order, ABC0001.SVB, and the
    // other two are dropped.
    QStringList few{wildcard, QStringLiteral("x")};
    utillib::ReadFile(few);
    EXPECT_EQ(few, QStringList({wildcard, QStringLiteral("ABC0001.SVB")}));

    // Four free slots for three matches: slots 1 to 3 are filled, and slot 4 must keep what the
    // caller had there.
    QStringList many{wildcard, {}, {}, {}, QStringLiteral("keep")};
    utillib::ReadFile(many);
    EXPECT_EQ(many.size(), 5);
    EXPECT_EQ(many[3], QStringLiteral("slv0002.svb"));
    EXPECT_EQ(many[4], QStringLiteral("keep"));
}

// ---- Array2List ----------------------------------------------------------------

TEST_F(UtilLib, Array2ListAddsTheSliceAndASortedListSortsIt)
{
    // Laid out like a list filled by ReadFile, with the wildcard in slot 0, which is why the
    // slices below start at 1 or later.
    const QStringList array{QStringLiteral("*.SVB"), QStringLiteral("SLV0002"), QStringLiteral("ABC0001"),
                            QStringLiteral("SLV0001"), QStringLiteral("ZZZ0001")};
    QListWidget sorted;
    sorted.setSortingEnabled(true);
    sorted.addItem(QStringLiteral("MMM0001"));
    // Start 1 and count 3 take SLV0002, ABC0001 and SLV0001. ZZZ0001 at index 4 stays out, and the
    // entry already in the list is kept and sorted in among the new ones.
    utillib::Array2List(&sorted, array, 1, 3);
    EXPECT_EQ(entries(sorted), QStringList({QStringLiteral("ABC0001"), QStringLiteral("MMM0001"),
                                            QStringLiteral("SLV0001"), QStringLiteral("SLV0002")}));

    QListWidget plain;
    plain.addItem(QStringLiteral("MMM0001"));
    // From index 2 there are three entries left, so a count of 10 adds those three. Without
    // sorting they follow MMM0001 in array order.
    utillib::Array2List(&plain, array, 2, 10); // a count past the end stops at the end
    EXPECT_EQ(entries(plain), QStringList({QStringLiteral("MMM0001"), QStringLiteral("ABC0001"),
                                           QStringLiteral("SLV0001"), QStringLiteral("ZZZ0001")}));
}

// ---- List2File, File2List --------------------------------------------------------

TEST_F(UtilLib, ListFileRoundTripKeepsBytesExact)
{
    // An empty entry, a letter beyond ASCII and a trailing blank: the three things a text file
    // could easily lose on the way out and back.
    const QStringList texts{QStringLiteral("SLV0001"), QString(), QStringLiteral("Caf\u00e9 "),
                            QStringLiteral("SLV0002")};
    QListWidget out;
    fill(out, texts);
    const QString path = QStringLiteral("C:\\SOLVENNA\\IMAGES\\SOLVENNA.DAT");
    TraceCapture trace;
    // The return value is the number of entries written, the empty one included.
    ASSERT_EQ(utillib::List2File(&out, path, 0), 4);

    // Each entry ends in CR LF, the last one too, and the empty entry is a bare CR LF. The é is
    // the single Latin-1 byte E9, and the blank after it is kept.
    EXPECT_EQ(home.read(QStringLiteral("c/Solvenna/Images/SOLVENNA.DAT")),
              QByteArray("SLV0001\r\n\r\nCaf\xe9 \r\nSLV0002\r\n"));
    // One call leaves one trace event, which carries the path as the caller spelled it and the
    // same number that was returned.
    const auto events = trace.events(QStringLiteral("file"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].value(QStringLiteral("op")).toString(), QStringLiteral("write"));
    EXPECT_EQ(events[0].value(QStringLiteral("path")).toString(), path);
    EXPECT_EQ(events[0].value(QStringLiteral("result")).toInt(), 4);

    QListWidget in;
    fill(in, {QStringLiteral("old")});
    // The path is now in small letters yet has to find the same file. The entry "old" must be gone
    // afterwards, since a successful read replaces the list's contents.
    EXPECT_EQ(utillib::File2List(&in, QStringLiteral("c:\\solvenna\\images\\solvenna.dat")), 4);
    EXPECT_EQ(entries(in), texts);
}

// The old file has 27 bytes and the new one 9, so writing over the start without dropping the rest
// would leave two old lines behind.
TEST_F(UtilLib, List2FileReplacesALongerFileWhole)
{
    home.write(QStringLiteral("c/Solvenna/Images/Solvenna.dat"), "AAA0001\r\nAAA0002\r\nAAA0003\r\n");
    QListWidget list;
    fill(list, {QStringLiteral("SLV0001")});
    ASSERT_EQ(utillib::List2File(&list, QStringLiteral("C:\\SOLVENNA\\IMAGES\\SOLVENNA.DAT"), 0), 1);
    EXPECT_EQ(home.read(QStringLiteral("c/Solvenna/Images/Solvenna.dat")), QByteArray("SLV0001\r\n"));
    // The filter ignores case, so it would show a second file in the spelling of the DOS path as
    // well as a temporary file named after the target. The one name left is the old spelling.
    EXPECT_EQ(folderNames(images()).filter(QStringLiteral("Solvenna.dat"), Qt::CaseInsensitive),
              QStringList{QStringLiteral("Solvenna.dat")});
}

TEST_F(UtilLib, File2ListSplitsLines)
{
    // A line end closes a line and does not open another: "A\r\n\r\n" gives "A" and one empty
    // line, not two. A last line without a line end still counts, and an empty file gives 0 lines,
    // which is a success.
    const struct {
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        {"A\r\nB\r\n", {QStringLiteral("A"), QStringLiteral("B")}},
        {"A\nB\n", {QStringLiteral("A"), QStringLiteral("B")}},
        {"A\r\nB", {QStringLiteral("A"), QStringLiteral("B")}},
        {"A\r\n\r\nB\r\n", {QStringLiteral("A"), QString(), QStringLiteral("B")}},
        {"A\r\n\r\n", {QStringLiteral("A"), QString()}},
        {"\r\n", {QString()}},
        {"", {}},
        {" A \r\n", {QStringLiteral(" A ")}},
        {"A\rB\r\n", {QStringLiteral("A\rB")}}, // a lone CR is no line end
    };
    QListWidget list;
    for (const auto &c : cases) {
        home.write(QStringLiteral("c/Solvenna/Images/Solvenna.dat"), c.bytes);
        // Filled anew for each case, so that even the empty file has to clear an entry to pass.
        fill(list, {QStringLiteral("old")});
        EXPECT_EQ(utillib::File2List(&list, QStringLiteral("C:\\SOLVENNA\\IMAGES\\SOLVENNA.DAT")), c.lines.size())
            << c.bytes.toStdString();
        EXPECT_EQ(entries(list), c.lines) << c.bytes.toStdString();
    }
}

// The failure value -1 is distinct from the 0 of an empty file, and the list is cleared on success
// but not on failure.
TEST_F(UtilLib, File2ListOfAMissingFileFailsAndKeepsTheList)
{
    QListWidget list;
    fill(list, {QStringLiteral("SLV0001")});
    EXPECT_EQ(utillib::File2List(&list, QStringLiteral("C:\\SOLVENNA\\IMAGES\\NONE.DAT")), -1);
    EXPECT_EQ(entries(list), QStringList{QStringLiteral("SLV0001")});
}

TEST_F(UtilLib, List2FileIntoAMissingFolderFails)
{
    QListWidget list;
    fill(list, {QStringLiteral("SLV0001")});
    TraceCapture trace;
    EXPECT_EQ(utillib::List2File(&list, QStringLiteral("C:\\NOWHERE\\SOLVENNA.DAT"), 0), -1);
    // The write must not create the folder on its way to failing.
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("c/NOWHERE"))));
    // A failed write is traced as well, with its -1 as the result.
    const auto events = trace.events(QStringLiteral("file"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].value(QStringLiteral("result")).toInt(), -1);
}

// The old catalogue must survive a write that runs out of room part way, and the folder must not
// keep a partial temporary file.
TEST_F(UtilLib, List2FileOnAFullDiskLeavesTheOldFileWhole)
{
    Tmpfs disk(home.file(QStringLiteral("c/full")), "size=64k");
    MOUNT_OR_SKIP(disk);
    const QByteArray old = "SLV0001\r\nSLV0002\r\n";
    home.write(QStringLiteral("c/full/Solvenna.dat"), old);

    QListWidget list;
    // The width of 4 is a minimum, so numbers from 10000 on take five digits. With CR LF that is
    // 10000 lines of 9 bytes and 10000 of 10, or 190000 bytes against a disk of 65536.
    for (int i = 0; i < 20000; ++i) { // about 180 KB: more than the disk holds
        list.addItem(QStringLiteral("SLV%1").arg(i, 4, 10, QLatin1Char('0')));
    }
    EXPECT_EQ(utillib::List2File(&list, QStringLiteral("C:\\FULL\\SOLVENNA.DAT"), 0), -1);
    EXPECT_EQ(home.read(QStringLiteral("c/full/Solvenna.dat")), old);
    EXPECT_EQ(folderNames(home.file(QStringLiteral("c/full"))), QStringList{QStringLiteral("Solvenna.dat")});
}

TEST_F(UtilLib, List2FileOfAFewLinesOnAFilledDiskFails)
{
    // A short catalogue fits in a write buffer: the full disk must be seen all the same.
    Tmpfs disk(home.file(QStringLiteral("c/full")));
    MOUNT_OR_SKIP(disk);
    const QByteArray old = "SLV0001\r\nSLV0002\r\n";
    home.write(QStringLiteral("c/full/Solvenna.dat"), old);
    // The disk is filled after the old catalogue is written; the other way round there would be no
    // room for the file whose survival is checked.
    ASSERT_TRUE(disk.fill());

    QListWidget list;
    list.addItem(QStringLiteral("SLV0003"));
    EXPECT_EQ(utillib::List2File(&list, QStringLiteral("C:\\FULL\\SOLVENNA.DAT"), 0), -1);
    EXPECT_EQ(home.read(QStringLiteral("c/full/Solvenna.dat")), old);
    // The .fill file is what took up the room and is expected here; a left-over temporary file
    // would be a third name.
    EXPECT_EQ(folderNames(home.file(QStringLiteral("c/full"))), (QStringList{".fill", "Solvenna.dat"}));
}

// Two limits hold for reading: a longer line is cut to CatalogueMaxLineBytes, and reading ends
// after CatalogueMaxLines lines. Neither counts as a failure.
TEST_F(UtilLib, File2ListKeepsToItsLineLimits)
{
    const QString dat = QStringLiteral("c/Solvenna/Images/Solvenna.dat");
    const QString dos = QStringLiteral("C:\\SOLVENNA\\IMAGES\\SOLVENNA.DAT");
    const int max = utillib::CatalogueMaxLineBytes;
    // What exceeds the limit is dropped up to the line end and does not become a line of its own:
    // max + 1 letters give one line of max. CR LF is not counted against the limit, so a line of
    // exactly max stays whole and no empty line follows it.
    const struct {
        const char *what;
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        {"long line cut", QByteArray(3 * max, 'A') + "\r\nB\r\n", {QString(max, u'A'), QStringLiteral("B")}},
        {"full line and CR LF", QByteArray(max, 'A') + "\r\nB", {QString(max, u'A'), QStringLiteral("B")}},
        {"one byte over", QByteArray(max + 1, 'A') + "\r\n", {QString(max, u'A')}},
        {"long last line", QByteArray(max + 5, 'A'), {QString(max, u'A')}},
    };
    QListWidget list;
    for (const auto &c : cases) {
        home.write(dat, c.bytes);
        EXPECT_EQ(utillib::File2List(&list, dos), c.lines.size()) << c.what;
        EXPECT_EQ(entries(list), c.lines) << c.what;
    }

    QByteArray many;
    for (int i = 0; i < utillib::CatalogueMaxLines + 10; ++i) {
        many += "SLV" + QByteArray::number(i) + "\r\n";
    }
    home.write(dat, many);
    EXPECT_EQ(utillib::File2List(&list, dos), utillib::CatalogueMaxLines);
    // Numbering starts at 0, so the last line kept bears the number CatalogueMaxLines - 1; the ten
    // lines beyond it are left out.
    EXPECT_EQ(list.item(list.count() - 1)->text(), QStringLiteral("SLV%1").arg(utillib::CatalogueMaxLines - 1));

    // A file longer than any catalogue within the limits is read no further than that.
    const qsizetype longest = qsizetype(utillib::CatalogueMaxLines) * (max + 2);
    home.write(dat, QByteArray(longest + 128 * 1024, 'x') + "\r\nSLV0001\r\n");
    // The first line alone runs 128 KB past that size, so SLV0001 lies beyond the point where
    // reading has to end. A result of 2 would mean that the whole file had been read.
    EXPECT_EQ(utillib::File2List(&list, dos), 1);
    EXPECT_EQ(entries(list), QStringList{QString(max, u'x')});
}

TEST_F(UtilLib, WhatIsNotARegularFileIsRefusedAtOnce)
{
    // Each of these hung or grew without end; the alarm ends the test if one still does.
    ASSERT_EQ(::mkfifo(QFile::encodeName(home.file(QStringLiteral("c/Solvenna/Images/FIFO.DAT"))).constData(), 0600),
              0);
    // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero never reaches
    // an end. The link also shows that the target's type decides, not the name in the folder.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), home.file(QStringLiteral("c/Solvenna/Images/ZERO.DAT"))));
    ::alarm(30);
    QListWidget list;
    for (const char *name : {"FIFO.DAT", "ZERO.DAT", "SLVDIR.SVB"}) {
        fill(list, {QStringLiteral("kept")});
        const QString path = QStringLiteral("C:\\SOLVENNA\\IMAGES\\") + QLatin1String(name);
        EXPECT_EQ(utillib::File2List(&list, path), -1) << name;
        EXPECT_EQ(entries(list), QStringList{QStringLiteral("kept")}) << name;
        int error = 0;
        // The source exists, so the answer is CopySourceUnreadable and not CopySourceMissing. The
        // check below makes sure that no empty destination was created before the refusal.
        EXPECT_EQ(utillib::FCopy(path, QStringLiteral("C:\\SOLVENNA\\COPY.WAV"), error), utillib::CopySourceUnreadable)
            << name;
        EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("c/Solvenna/COPY.WAV")))) << name;
    }
    ::alarm(0);
}

TEST_F(UtilLib, NamesOutsideLatinOneComeBackAndFindTheirFile)
{
    // Host file names are UTF-8; "Ã©" is the one whose Latin-1 bytes read as UTF-8.
    const QStringList names = {QStringLiteral(u"日本語"), QStringLiteral(u"café"), QStringLiteral(u"\u00c3\u00a9")};
    for (const QString &name : names) {
        home.write(QStringLiteral("c/Solvenna/Images/") + name + QStringLiteral(".SVB"), "x");
    }
    const QString folder = QStringLiteral("C:\\SOLVENNA\\IMAGES\\");
    QListWidget list;
    for (const QString &name : names) {
        ASSERT_EQ(utillib::fcount(folder + name + QStringLiteral(".SVB")), 1);
        list.addItem(name);
    }
    ASSERT_EQ(utillib::List2File(&list, folder + QStringLiteral("SOLVENNA.DAT"), 0), 3);
    // The encoding is chosen line by line. The first name needs UTF-8, while café stays in Latin-1
    // as E9. In Latin-1 the third would be C3 A9, which reads back as é, so it is written as UTF-8
    // in four bytes.
    EXPECT_EQ(home.read(QStringLiteral("c/Solvenna/Images/SOLVENNA.DAT")),
              QByteArray("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\r\ncaf\xe9\r\n\xc3\x83\xc2\xa9\r\n"));

    QListWidget back;
    ASSERT_EQ(utillib::File2List(&back, folder + QStringLiteral("SOLVENNA.DAT")), 3);
    EXPECT_EQ(entries(back), names);
    // Closes the circle: a name read from the catalogue must still find its file, which fails if a
    // single character changed on the way.
    for (const QString &name : entries(back)) {
        EXPECT_EQ(utillib::fcount(folder + name + QStringLiteral(".SVB")), 1) << name.toStdString();
    }
}

// ---- LBFindString ------------------------------------------------------------

TEST_F(UtilLib, LBFindStringMatchesWholeEntriesIgnoringCaseAndTrailingBlanks)
{
    // SLV00031 follows SLV0003 to catch matching by leading part, and SLV0001 stands at both ends
    // so that searches with different starts have different answers.
    QListWidget list;
    fill(list, {QStringLiteral("SLV0001"), QStringLiteral("slv0002"), QStringLiteral("SLV0003   "),
                QStringLiteral("SLV00031"), QStringLiteral(" SLV0004"), QStringLiteral("SLV0001")});
    // The search begins at the entry after start, so -1 takes in the whole list and 0 skips the
    // first SLV0001 and finds the one at 5. From 5 nothing is left, and the search does not go
    // round to the top again. An empty text finds nothing.
    const struct {
        int start;
        const char *text;
        int index;
    } cases[] = {
        {-1, "SLV0001", 0},  {-1, "slv0001", 0},  {-1, "SLV0002", 1},
        {-1, "SLV0003", 2},                                          // the entry's trailing blanks are ignored
        {-1, "SLV0003 ", 2},                                         // and so are the text's
        {-1, "SLV000", -1},                                          // no leading parts
        {-1, "SLV0004", -1},                                         // leading blanks count
        {-1, "SLV0009", -1}, {-1, "", -1},        {0, "SLV0001", 5}, // after start
        {5, "SLV0001", -1},  {-1, "SLV00031", 3},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(utillib::LBFindString(&list, c.start, QString::fromLatin1(c.text), 0), c.index)
            << c.start << " '" << c.text << "'";
    }
    QListWidget empty;
    EXPECT_EQ(utillib::LBFindString(&empty, -1, QStringLiteral("SLV0001"), 0), -1);
}

// ---- DiskRoom ------------------------------------------------------------------

TEST_F(UtilLib, DiskRoomTellsTheDrivesOwnFolder)
{
    // The mount makes drive D a file system of its own, whose size is known to the byte and which
    // nothing else writes to.
    Tmpfs disk(home.file(QStringLiteral("d")), "size=256k");
    MOUNT_OR_SKIP(disk);
    const QString folder = home.file(QStringLiteral("d"));
    // The drive is given as "D" here and as "d:" below; both forms must name the same folder.
    const qint64 before = utillib::DiskRoom(QStringLiteral("D"));
    EXPECT_EQ(before, QStorageInfo(folder).bytesAvailable());
    EXPECT_EQ(before, 256 * 1024);

    home.write(QStringLiteral("d/fill.bin"), QByteArray(100 * 1024, 'x'));
    const qint64 after = utillib::DiskRoom(QStringLiteral("d:"));
    EXPECT_EQ(after, QStorageInfo(folder).bytesAvailable());
    // 102400 bytes are 25 whole pages of 4 KB, so the free room falls by exactly the file's size,
    // from 262144 to 159744.
    EXPECT_EQ(after, before - 100 * 1024);
}

TEST_F(UtilLib, DiskRoomOfAFolderIsThatOfItsOwnFileSystem)
{
    // The image folder is a mount of its own, below the drive folder; as a host path
    // it comes upper-cased, as the settings reader makes every folder.
    Tmpfs disk(home.file(QStringLiteral("c/Solvenna/Pics")), "size=256k");
    MOUNT_OR_SKIP(disk);
    home.write(QStringLiteral("c/Solvenna/Pics/fill.bin"), QByteArray(100 * 1024, 'x'));
    const qint64 room = QStorageInfo(disk.path()).bytesAvailable();
    ASSERT_EQ(room, 156 * 1024);
    // Guards the checks below: if drive C happened to have the same room free, an answer for the
    // wrong file system would pass unnoticed.
    ASSERT_NE(utillib::DiskRoom(QStringLiteral("C")), room);

    EXPECT_EQ(utillib::DiskRoom(QStringLiteral("C:\\SOLVENNA\\PICS\\")), room);
    // The upper-cased path does not exist as such on a case-sensitive host, so it has to be looked
    // up ignoring case, as a DOS path is.
    EXPECT_EQ(utillib::DiskRoom(disk.path().toUpper() + u'/'), room);
    // Folders that do not exist yet are passed over, and the nearest existing one above them
    // answers. The room can thus be asked for before a folder is made.
    EXPECT_EQ(utillib::DiskRoom(disk.path() + QStringLiteral("/not/yet/made/")), room);
    EXPECT_EQ(utillib::DiskRoom(QStringLiteral("Q:\\IMAGES\\")), -1) << "no drive folder Q";
}

TEST_F(UtilLib, DiskRoomOfAMissingDriveIsUnknown)
{
    // Unknown is -1 and not 0, so a caller can tell a missing drive from a full one. An empty name
    // counts as unknown too.
    EXPECT_EQ(utillib::DiskRoom(QStringLiteral("Q")), -1);
    EXPECT_EQ(utillib::DiskRoom(QString()), -1);
    EXPECT_GT(utillib::DiskRoom(QStringLiteral("C")), 0);
    EXPECT_GT(utillib::DiskRoom(QStringLiteral("/")), 0) << "a host path asks the host file system";
}

// ---- FCopy -----------------------------------------------------------------------

class FCopyTest : public UtilLib {
protected:
    // Runs after the base constructor has made the image folder and after the members below have
    // their values, so source, old and oldMode can be used here.
    FCopyTest()
    {
        home.write(QStringLiteral("c/cd/Sound/Track1.wav"), source);
        home.write(QStringLiteral("c/Solvenna/Images/SNDTRACK.WAV"), old);
        // Set explicitly, because the mode of a newly written file depends on the umask of whoever
        // runs the tests.
        QFile::setPermissions(home.file(QStringLiteral("c/Solvenna/Images/SNDTRACK.WAV")), oldMode);
    }

    // Reads the destination under its stored name; FCopy is given it as SndTrack.Wav, so a copy
    // that made a second file would leave these bytes unchanged.
    QByteArray oldTrack() const { return home.read(QStringLiteral("c/Solvenna/Images/SNDTRACK.WAV")); }

    const QString trackFile = QStringLiteral("C:\\CD\\SOUND\\TRACK1.WAV");
    const QString destination = QStringLiteral("C:\\SOLVENNA\\IMAGES\\SndTrack.Wav");
    // The odd 17 bytes keep the length from being a multiple of any usual buffer size, so the last
    // chunk is a short one.
    const QByteArray source = randomBytes(3 * 1024 * 1024 + 17); // several copy chunks, every byte value
    const QByteArray old = "the previous soundtrack";
    // Group-writable: a fresh file would lose that bit to the usual umask.
    const QFile::Permissions oldMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup;
};

TEST_F(FCopyTest, ReplacesTheDestinationWithAnExactCopy)
{
    TraceCapture trace;
    // Starts at a value that success does not produce, so the 0 checked below must have been
    // stored by FCopy.
    int error = -1;
    EXPECT_EQ(utillib::FCopy(trackFile, destination, error), 0);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(oldTrack(), source);
    const QString dest = home.file(QStringLiteral("c/Solvenna/Images/SNDTRACK.WAV"));
    // Qt also reports what the current user may do, in the 0x0700 bits. Those depend on who runs
    // the test, so they are masked out before the comparison.
    const auto modeBits = QFile::Permissions::fromInt(0x7077); // owner, group, other; not "this user"
    EXPECT_EQ(QFileInfo(dest).permissions() & modeBits, oldMode) << "a replaced file keeps its permissions";
    EXPECT_EQ(folderNames(images()).filter(QStringLiteral("SNDTRACK"), Qt::CaseInsensitive),
              QStringList{QStringLiteral("SNDTRACK.WAV")});

    const auto events = trace.events(QStringLiteral("file"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].value(QStringLiteral("op")).toString(), QStringLiteral("write"));
    EXPECT_EQ(events[0].value(QStringLiteral("path")).toString(), destination);
    EXPECT_EQ(events[0].value(QStringLiteral("result")).toInt(), 0);
}

TEST_F(FCopyTest, CreatesANewDestinationAndCopiesEmptyFiles)
{
    home.write(QStringLiteral("c/cd/Sound/Empty.wav"), {});
    int error = -1;
    // Nothing exists at this path, so there is no old file whose spelling or permissions could be
    // taken over.
    EXPECT_EQ(utillib::FCopy(trackFile, QStringLiteral("C:\\SOLVENNA\\NEW.WAV"), error), 0);
    EXPECT_EQ(home.read(QStringLiteral("c/Solvenna/NEW.WAV")), source);
    // An empty source is a valid one: it replaces the old track with an empty file. Existence is
    // checked apart from the contents, since the file must be emptied and not removed.
    EXPECT_EQ(utillib::FCopy(QStringLiteral("C:\\CD\\SOUND\\EMPTY.WAV"), destination, error), 0);
    EXPECT_TRUE(QFileInfo::exists(home.file(QStringLiteral("c/Solvenna/Images/SNDTRACK.WAV"))));
    EXPECT_EQ(oldTrack(), QByteArray());
}

TEST_F(FCopyTest, EachFailureHasItsOwnNumberAndKeepsTheOldFile)
{
    home.mkdir(QStringLiteral("c/cd/Sound/Folder.wav"));
    home.mkdir(QStringLiteral("c/Solvenna/Images/Folder.wav"));
    // The causes are told apart by what exists: a missing source, whether file or folder, is one
    // number, and a source that is a folder another. A destination below the file SNDTRACK.WAV
    // counts as a missing folder. CopyNoRoom needs a small disk and has tests of its own.
    const struct {
        const char *what;
        const char *source;
        const char *destination;
        int error;
    } cases[] = {
        {"missing source", "C:\\CD\\SOUND\\TRACK9.WAV", "C:\\SOLVENNA\\IMAGES\\SNDTRACK.WAV",
         utillib::CopySourceMissing},
        {"source in a missing folder", "C:\\NOCD\\TRACK1.WAV", "C:\\SOLVENNA\\IMAGES\\SNDTRACK.WAV",
         utillib::CopySourceMissing},
        {"source is a folder", "C:\\CD\\SOUND\\FOLDER.WAV", "C:\\SOLVENNA\\IMAGES\\SNDTRACK.WAV",
         utillib::CopySourceUnreadable},
        {"destination folder missing", "C:\\CD\\SOUND\\TRACK1.WAV", "C:\\SOLVENNA\\NOWHERE\\SNDTRACK.WAV",
         utillib::CopyDestFolderMissing},
        {"destination's folder is a file", "C:\\CD\\SOUND\\TRACK1.WAV", "C:\\SOLVENNA\\IMAGES\\SNDTRACK.WAV\\X.WAV",
         utillib::CopyDestFolderMissing},
        {"destination is a folder", "C:\\CD\\SOUND\\TRACK1.WAV", "C:\\SOLVENNA\\IMAGES\\FOLDER.WAV",
         utillib::CopyDestDenied},
    };
    for (const auto &c : cases) {
        // A new capture for each case, so that exactly one event is expected each time.
        TraceCapture trace;
        int error = 0;
        EXPECT_EQ(utillib::FCopy(QString::fromLatin1(c.source), QString::fromLatin1(c.destination), error), c.error)
            << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(oldTrack(), old) << c.what;
        // The complete listing, so a temporary file under whatever name would show up. Folder.wav
        // is the folder made above.
        EXPECT_EQ(folderNames(images()), QStringList({QStringLiteral("ABC0001.SVB"), QStringLiteral("Folder.wav"),
                                                      QStringLiteral("SLV0001.PRV"), QStringLiteral("SLV0001.SVB"),
                                                      QStringLiteral("SLVDIR.SVB"), QStringLiteral("SNDTRACK.WAV"),
                                                      QStringLiteral("slv0002.svb")}))
            << c.what;
        const auto events = trace.events(QStringLiteral("file"));
        ASSERT_EQ(events.size(), 1) << c.what;
        EXPECT_EQ(events[0].value(QStringLiteral("result")).toInt(), c.error) << c.what;
    }
    const int numbers[] = {utillib::CopySourceMissing, utillib::CopySourceUnreadable, utillib::CopyDestFolderMissing,
                           utillib::CopyDestDenied, utillib::CopyWriteFailed};
    // A count of 1 for each value means that no two of the five are equal. CopyOk and CopyNoRoom
    // are compared separately because they are not in the array.
    for (const int n : numbers) {
        EXPECT_EQ(std::count(std::begin(numbers), std::end(numbers), n), 1) << n;
        EXPECT_NE(n, utillib::CopyOk);
        EXPECT_NE(n, utillib::CopyNoRoom);
    }
}

TEST_F(FCopyTest, ReadOnlyOrForeignDestinationIsDeniedAndKept)
{
    const QString dest = home.file(QStringLiteral("c/Solvenna/Images/SNDTRACK.WAV"));
    // Read-only: refused even for root, who could write it.
    QFile::setPermissions(dest, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    int error = 0;
    // The folder itself is still writable, so replacing the file by renaming another over it would
    // succeed; the refusal has to come from looking at the file's own permissions.
    EXPECT_EQ(utillib::FCopy(trackFile, destination, error), utillib::CopyDestDenied);
    EXPECT_EQ(oldTrack(), old);

    // Owned by someone else and not writable by this user, in a folder this user may change.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the copy as another user";
    }
    // The child will be neither the owner nor in the file's group, so the bits for others apply to
    // it: it may read the file but not write it.
    QFile::setPermissions(dest, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    // The child needs to pass through each folder on the way to both files; without these bits the
    // copy would fail for another reason than the one under test.
    for (const QString &dir : {home.path(), home.file(QStringLiteral("c")), home.file(QStringLiteral("c/cd")),
                               home.file(QStringLiteral("c/cd/Sound")), home.file(QStringLiteral("c/Solvenna"))}) {
        QFile::setPermissions(dir, QFile::permissions(dir) | QFile::ReadOther | QFile::ExeOther);
    }
    QFile::setPermissions(home.file(QStringLiteral("c/cd/Sound/Track1.wav")), QFile::ReadOwner | QFile::ReadOther);
    // Others may create and rename files in this folder, which leaves the destination's own mode
    // as the reason for the refusal.
    QFile::setPermissions(images(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                        | QFile::WriteOther | QFile::ExeOther);
    // A process that has given up root cannot take it back, so the copy runs in a child while the
    // parent keeps the rights it needs for the checks and the cleaning up.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once the user is changed, the process may no longer change its
        // group. Status 99 marks a failed switch, so it is not taken for a result of the copy.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(99);
        }
        // The result travels back as the exit status. Leaving through _exit skips destructors and
        // exit handlers, which would otherwise run a second time in the child on state that
        // belongs to the parent's test.
        int childError = 0;
        ::_exit(utillib::FCopy(trackFile, destination, childError));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), utillib::CopyDestDenied);
    EXPECT_EQ(oldTrack(), old);
}

TEST_F(FCopyTest, LinkedDestinationIsReplacedAtItsTarget)
{
    home.write(QStringLiteral("c/store/track.wav"), old);
    const QString link = home.file(QStringLiteral("c/Solvenna/Images/LINKED.WAV"));
    // A relative target, counted from the link's own folder: two levels up from c/Solvenna/Images
    // is c, which gives c/store/track.wav.
    ASSERT_TRUE(QFile::link(QStringLiteral("../../store/track.wav"), link));
    int error = -1;
    EXPECT_EQ(utillib::FCopy(trackFile, QStringLiteral("C:\\SOLVENNA\\IMAGES\\LINKED.WAV"), error), 0);
    // Renaming a new file over the link would turn it into a plain file and leave the old track in
    // the store; the link must stay and its target must change.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(home.read(QStringLiteral("c/store/track.wav")), source);
    EXPECT_EQ(folderNames(home.file(QStringLiteral("c/store"))), QStringList{QStringLiteral("track.wav")});
}

TEST_F(FCopyTest, ReadOnlyDiskIsDenied)
{
    Tmpfs disk(home.file(QStringLiteral("c/ro")), "size=64k");
    MOUNT_OR_SKIP(disk);
    home.write(QStringLiteral("c/ro/SNDTRACK.WAV"), old);
    // Comes after the old track is written, which would no longer be possible on the read-only
    // mount.
    ASSERT_TRUE(disk.makeReadOnly());
    int error = 0;
    // The file's own mode does not forbid writing here, but the caller gets the same number as for
    // a read-only file.
    EXPECT_EQ(utillib::FCopy(trackFile, QStringLiteral("C:\\RO\\SNDTRACK.WAV"), error), utillib::CopyDestDenied);
    EXPECT_EQ(home.read(QStringLiteral("c/ro/SNDTRACK.WAV")), old);
}

TEST_F(FCopyTest, FullDiskIsErrorTwoAndLeavesTheOldFile)
{
    Tmpfs disk(home.file(QStringLiteral("c/full")), "size=64k");
    MOUNT_OR_SKIP(disk);
    home.write(QStringLiteral("c/full/SNDTRACK.WAV"), old);
    int error = 0;
    // The source of about 3 MB can never fit on 64 KB, even if the old track were removed first.
    EXPECT_EQ(utillib::FCopy(trackFile, QStringLiteral("C:\\FULL\\SNDTRACK.WAV"), error), utillib::CopyNoRoom);
    EXPECT_EQ(error, utillib::CopyNoRoom);
    EXPECT_EQ(home.read(QStringLiteral("c/full/SNDTRACK.WAV")), old);
    EXPECT_EQ(folderNames(home.file(QStringLiteral("c/full"))), QStringList{QStringLiteral("SNDTRACK.WAV")});

    // A copy that fits the room left still succeeds there.
    home.write(QStringLiteral("c/cd/Sound/Small.wav"), randomBytes(40 * 1024));
    // The old track takes one page of 4 KB and the copy 40 KB, so both fit on the 64 KB at once
    // while the new file is being written.
    EXPECT_EQ(
        utillib::FCopy(QStringLiteral("C:\\CD\\SOUND\\SMALL.WAV"), QStringLiteral("C:\\FULL\\SNDTRACK.WAV"), error), 0);
    EXPECT_EQ(home.read(QStringLiteral("c/full/SNDTRACK.WAV")), randomBytes(40 * 1024));
}

TEST_F(FCopyTest, DiskFillingDuringTheWriteIsErrorTwo)
{
    // The kernel reports a size of 0 for this file but reads megabytes from it:
    // it passes the room check, so the disk fills up in the middle of the copy.
    const QString growing = QStringLiteral("/proc/kallsyms");
    QFile probe(growing);
    // The test makes sense only if the file claims a size of 0 and still delivers 128 KB, twice
    // what the disk holds. Where the kernel hides or shortens it, the test is skipped.
    if (QFileInfo(growing).size() != 0 || !probe.open(QIODevice::ReadOnly)
        || probe.read(128 * 1024).size() < 128 * 1024) {
        GTEST_SKIP() << "no readable /proc/kallsyms";
    }
    Tmpfs disk(home.file(QStringLiteral("c/full")), "size=64k");
    MOUNT_OR_SKIP(disk);
    home.write(QStringLiteral("c/full/SNDTRACK.WAV"), old);
    int error = 0;
    // Running out of room in the middle gives the same number as being refused beforehand, and the
    // part already written has to be removed, as the listing below checks.
    EXPECT_EQ(utillib::FCopy(growing, QStringLiteral("C:\\FULL\\SNDTRACK.WAV"), error), utillib::CopyNoRoom);
    EXPECT_EQ(home.read(QStringLiteral("c/full/SNDTRACK.WAV")), old);
    EXPECT_EQ(folderNames(home.file(QStringLiteral("c/full"))), QStringList{QStringLiteral("SNDTRACK.WAV")});
}

TEST_F(FCopyTest, NoFreeFileSlotIsErrorTwo)
{
    // Two inodes: the root folder and the old file; the temporary copy finds none.
    Tmpfs disk(home.file(QStringLiteral("c/full")), "size=8m,nr_inodes=2");
    MOUNT_OR_SKIP(disk);
    home.write(QStringLiteral("c/full/SNDTRACK.WAV"), old);
    int error = 0;
    // There is room for the bytes, 8 MB against about 3 MB, so a check of free space passes. What
    // fails is creating a file, and that too is reported as no room and not as denied.
    EXPECT_EQ(utillib::FCopy(trackFile, QStringLiteral("C:\\FULL\\SNDTRACK.WAV"), error), utillib::CopyNoRoom);
    EXPECT_EQ(home.read(QStringLiteral("c/full/SNDTRACK.WAV")), old);
}

} // namespace
