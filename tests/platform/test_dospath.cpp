// DOS paths on the host: drive folders, case-insensitive components, wildcards.
#include "platform/win16/dospath.h"

#include "support/testhome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace dos = platform::dos;

namespace {

/**
 * c/Solvenna/images with pictures in mixed case, a folder that looks like a
 * picture, two files differing only by case; drive D as an upper-case folder;
 * drive E a symbolic link to a folder outside the home.
 */
class DosPathTest : public ::testing::Test {
protected:
    // GoogleTest calls this once before the first test of each suite, so DosPathTest, ToHost and
    // MatchFiles each build their own tree and drop it in TearDownTestSuite. The tests within a
    // suite share that tree and must leave it unchanged, or the expected listings further down
    // stop holding.
    static void SetUpTestSuite()
    {
        home = new TestHome;
        // CASE and Case can only exist side by side on a case-sensitive file system. Adding a name
        // here also changes the expected lists of the wildcard cases, above all the one for *.*.
        for (const char *name :
             {"SLV0001.SVB", "SLV0001.PRV", "slv0002.svb", "Other.svb", "readme.txt", "SLVNOEXT", "CASE", "Case"}) {
            home->write(QStringLiteral("c/Solvenna/images/") + QLatin1String(name), "x");
        }
        // This folder fits *.SVB and *.*, yet no expected list names it. Asking for SUB.SVB
        // outright must give an empty list as well.
        home->mkdir(QStringLiteral("c/Solvenna/images/Sub.SVB"));
        home->mkdir(QStringLiteral("D/stuff"));
        outside = new QTemporaryDir;
        QDir().mkpath(outside->filePath(QStringLiteral("Pictures")));
        QFile(outside->filePath(QStringLiteral("Pictures/a.jpg"))).open(QIODevice::WriteOnly);
        // The link is named with a small e and the tests ask for E:. The expected host path stays
        // e/Pictures/a.jpg below the home, so the link itself is kept in the path and not replaced
        // by its target.
        QFile::link(outside->path(), home->file(QStringLiteral("e")));
    }
    static void TearDownTestSuite()
    {
        delete outside;
        delete home;
    }
    // Both are pointers so that the folders are made in SetUpTestSuite and removed in
    // TearDownTestSuite, not at program start and exit.
    static inline TestHome *home = nullptr;
    static inline QTemporaryDir *outside = nullptr;
};

struct PathCase {
    const char *dos;
    const char *host; ///< below the home
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PathCase. It makes a failing case show its DOS path instead of the raw bytes of the struct.
void PrintTo(const PathCase &c, std::ostream *os)
{
    *os << '"' << c.dos << '"';
}

class ToHost : public DosPathTest, public ::testing::WithParamInterface<PathCase> { };

// The expected path is joined as plain text, so the spelling of each component and a slash at the
// end have to agree exactly.
TEST_P(ToHost, MapsToExistingSpelling)
{
    EXPECT_EQ(dos::toHost(QString::fromLatin1(GetParam().dos)),
              home->path() + u'/' + QString::fromLatin1(GetParam().host));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToHost,
    ::testing::Values(PathCase{"C:\\SOLVENNA\\IMAGES\\SLV0002.SVB", "c/Solvenna/images/slv0002.svb"},
                      PathCase{"c:\\solvenna\\images\\slv0001.svb", "c/Solvenna/images/SLV0001.SVB"},
                      PathCase{"C:/Solvenna/Images/Other.SVB", "c/Solvenna/images/Other.svb"},
                      PathCase{"\\SOLVENNA\\IMAGES", "c/Solvenna/images"},
                      PathCase{"C:\\SOLVENNA\\IMAGES\\", "c/Solvenna/images/"}, PathCase{"C:\\", "c/"},
                      PathCase{"C:\\SOLVENNA\\IMAGES\\CASE", "c/Solvenna/images/CASE"},
                      PathCase{"C:\\SOLVENNA\\IMAGES\\Case", "c/Solvenna/images/Case"},
                      PathCase{"C:\\SOLVENNA\\IMAGES\\Solvenna.dat", "c/Solvenna/images/Solvenna.dat"},
                      PathCase{"C:\\SOLVENNA\\NewDir\\SndTrack.Wav", "c/Solvenna/NewDir/SndTrack.Wav"},
                      PathCase{"C:\\SOLVENNA\\..\\WINDOWS", "c/windows"},
                      PathCase{"C:\\..\\..\\WINDOWS\\", "c/windows/"}, PathCase{"d:\\STUFF\\", "D/stuff/"},
                      PathCase{"E:\\PICTURES\\A.JPG", "e/Pictures/a.jpg"}));

// ToHost compares only text. Here the mapped path must lead to a real file through the link, and a
// wildcard must list the folder behind it.
TEST_F(DosPathTest, SymlinkedDriveReachesItsFiles)
{
    EXPECT_TRUE(QFileInfo(dos::toHost(QStringLiteral("E:\\PICTURES\\A.JPG"))).isFile());
    EXPECT_EQ(dos::matchFiles(QStringLiteral("E:\\pictures\\*.JPG")).size(), 1);
}

TEST_F(DosPathTest, UpperCasedHostPath)
{
    QTemporaryDir root;
    // The test needs an absolute host path, since it is the leading slash that sets such a path
    // apart from one with a drive letter.
    ASSERT_TRUE(root.path().startsWith(u'/'));
    const QString file = root.filePath(QStringLiteral("MixedCase/Photo.Jpg"));
    QDir().mkpath(QFileInfo(file).path());
    QFile(file).open(QIODevice::WriteOnly);

    // toUpper() changes the whole path, the temporary folder's own part included, so every
    // component from the root down has to be found again by its letters regardless of case.
    EXPECT_EQ(dos::toHost(file.toUpper()), file);
    const QString folder = QFileInfo(file).path() + u'/';
    EXPECT_EQ(dos::toHost(folder.toUpper()), folder);
}

struct MatchCase {
    const char *wildcard;
    // The order counts, because the lists are compared element by element.
    QStringList names; ///< in c/Solvenna/images
};

void PrintTo(const MatchCase &c, std::ostream *os)
{
    *os << '"' << c.wildcard << '"';
}

class MatchFiles : public DosPathTest, public ::testing::WithParamInterface<MatchCase> { };

// matchFiles returns full host paths in the spelling on disk, so each expected name is put behind
// the folder as it was created, not as the wildcard spells it.
TEST_P(MatchFiles, ListsFilesOnly)
{
    QStringList expected;
    for (const QString &name : GetParam().names) {
        expected.append(home->file(QStringLiteral("c/Solvenna/images/") + name));
    }
    EXPECT_EQ(dos::matchFiles(QString::fromLatin1(GetParam().wildcard)), expected);
}

// The lists are sorted without regard to case: readme.txt stands between Other.svb and
// SLV0001.PRV, where a plain byte order would put it last. *.* also takes names without a dot,
// such as SLVNOEXT. A folder that does not exist gives an empty list, the same as a pattern
// nothing fits.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatchFiles,
    ::testing::Values(
        MatchCase{"C:\\SOLVENNA\\IMAGES\\*.SVB", {"Other.svb", "SLV0001.SVB", "slv0002.svb"}},
        MatchCase{"C:\\SOLVENNA\\IMAGES\\Slv*.SVB", {"SLV0001.SVB", "slv0002.svb"}},
        MatchCase{"c:\\solvenna\\images\\SLV000?.*", {"SLV0001.PRV", "SLV0001.SVB", "slv0002.svb"}},
        MatchCase{"C:\\SOLVENNA\\IMAGES\\*.*",
                  {"CASE", "Case", "Other.svb", "readme.txt", "SLV0001.PRV", "SLV0001.SVB", "slv0002.svb", "SLVNOEXT"}},
        MatchCase{"C:\\SOLVENNA\\IMAGES\\slv0001.svb", {"SLV0001.SVB"}}, MatchCase{"C:\\SOLVENNA\\IMAGES\\SUB.SVB", {}},
        MatchCase{"C:\\SOLVENNA\\IMAGES\\*.BMP", {}}, MatchCase{"C:\\NOWHERE\\*.*", {}}));

// Every entry in the folder fits *.SVB, so only the type of the entry decides. The test has a home
// of its own because these entries would upset the shared tree's lists.
TEST(MatchFilesByType, ListsRegularFilesAndLinksToThemOnly)
{
    TestHome home;
    const QString folder = home.file(QStringLiteral("c/links"));
    home.write(QStringLiteral("c/links/PLAIN.SVB"), "x");
    home.mkdir(QStringLiteral("c/links/FOLDER.SVB"));
    home.mkdir(QStringLiteral("c/elsewhere"));
    home.write(QStringLiteral("c/elsewhere/target.svb"), "x");
    ASSERT_TRUE(QFile::link(home.file(QStringLiteral("c/elsewhere/target.svb")), folder + QStringLiteral("/TOFILE.SVB")));
    ASSERT_TRUE(QFile::link(home.file(QStringLiteral("c/elsewhere")), folder + QStringLiteral("/TOFOLDER.SVB")));
    // The target is never created, so the link has a fitting name but no file behind it.
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/missing"), folder + QStringLiteral("/DANGLING.SVB")));
    // A FIFO exists and is no folder, so a test that merely left out folders would still list it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/PIPE.SVB")).constData(), 0600), 0);

    const QString wildcard = QStringLiteral("C:\\LINKS\\*.SVB");
    EXPECT_EQ(dos::matchFiles(wildcard),
              QStringList({folder + QStringLiteral("/PLAIN.SVB"), folder + QStringLiteral("/TOFILE.SVB")}));
    // matchNames picks the same entries as matchFiles but gives the bare names.
    EXPECT_EQ(dos::matchNames(wildcard), QStringList({QStringLiteral("PLAIN.SVB"), QStringLiteral("TOFILE.SVB")}));
    // A pattern without wildcards is looked up too: the answer has the spelling on disk, and the
    // type of the entry still counts, so DANGLING.SVB gives nothing.
    EXPECT_EQ(dos::matchNames(QStringLiteral("C:\\LINKS\\tofile.svb")), QStringList{QStringLiteral("TOFILE.SVB")});
    EXPECT_EQ(dos::matchNames(QStringLiteral("C:\\LINKS\\DANGLING.SVB")), QStringList{});
}

struct WildcardCase {
    const char *pattern;
    const char *name;
    bool matches;
};

void PrintTo(const WildcardCase &c, std::ostream *os)
{
    *os << c.pattern << ' ' << c.name;
}

class Wildcard : public ::testing::TestWithParam<WildcardCase> { };

// The pattern must cover the whole name, and letters match regardless of case.
TEST_P(Wildcard, Matches)
{
    const WildcardCase &c = GetParam();
    EXPECT_EQ(dos::wildcardMatch(QString::fromLatin1(c.pattern), QString::fromLatin1(c.name)), c.matches);
}

// In xaYAzb the first star takes x and the second YAz, so a star may run past an A that would also
// fit. A question mark does not stretch over the two letters of AB, and *.SVB does not accept the
// extra X of x.SVBX. For slv0001.svb the star stands for 000 and the question mark for v.
INSTANTIATE_TEST_SUITE_P(Cases, Wildcard,
                         ::testing::Values(WildcardCase{"*.*", "NOEXT", true}, WildcardCase{"*A*B", "xaYAzb", true},
                                           WildcardCase{"?.SVB", "AB.svb", false},
                                           WildcardCase{"*.SVB", "x.SVBX", false},
                                           WildcardCase{"SLV*1.S?B", "slv0001.svb", true}));

} // namespace
