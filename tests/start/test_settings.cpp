// The settings reader and writer: how each line of Solvenna.ini lands in the settings, and how
// the options are written back.
#include "platform/win16/dospath.h"
#include "start/settings.h"
#include "support/testhome.h"

#include <gtest/gtest.h>

#include <cctype>

namespace {

// Drives the settings code from both ends with small ini texts. The table rows go through a
// parameterized test that writes each text into a fresh home, loads it and compares every listed
// value. The tests after it cover what a short row can't show: file name case, real folders behind
// upper-cased names, huge input, block ends and a missing file. The rewrite tests work on bytes in
// memory, with no file at all. The last test joins both halves, since what the writer saves must
// come back through the reader.
struct SettingsCase {
    const char *name;
    // Turned into bytes up to the first NUL, so a row cannot hold a NUL byte.
    const char *ini;
    const char *imageDir;
    const char *mainDir;
    const char *cdSoundDir;
    int style;
    int speed;
    int sound;
    // Rows that leave the two switches out expect both to be off after loading.
    bool fillScreen = false;
    bool allMonitors = false;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. A failing row then shows its name instead of a dump of its bytes.
void PrintTo(const SettingsCase &c, std::ostream *os)
{
    *os << c.name;
}

// Style and Speed start at the entry routine's defaults, 0 and 15.
const SettingsCase settingsCases[] = {
    {"typical",
     "[options]\r\nIMG_DIR=C:\\SOLVENNA\\IMAGES\\\r\nMAIN_DIR=C:\\SOLVENNA\\\r\nCD_DIR=D:\\\r\nSTYLE=3\r\nSPEED="
     "12\r\nSOUND=2\r\n",
     "C:\\SOLVENNA\\IMAGES\\", "C:\\SOLVENNA\\", "D:\\Sound\\", 3, 12, 2},
    {"blanks around the equals sign", "IMG_DIR = c:\\saver\\img\r\n", "C:\\SAVER\\IMG\\", "", "", 0, 15, 0},
    {"lower-case key sets nothing", "img_dir=c:\\img\r\n", "", "", "", 0, 15, 0},
    {"speed takes two characters", "SPEED=120\r\n", "", "", "", 0, 12, 0},
    {"speed zero becomes one", "SPEED=0\r\n", "", "", "", 0, 1, 0},
    {"speed empty becomes one", "SPEED=\r\n", "", "", "", 0, 1, 0},
    {"speed not a number becomes one", "SPEED=x\r\n", "", "", "", 0, 1, 0},
    {"speed one digit", "SPEED=5\r\n", "", "", "", 0, 5, 0},
    {"speed negative becomes one", "SPEED=-5\r\n", "", "", "", 0, 1, 0},
    {"style takes one character", "STYLE=12\r\n", "", "", "", 1, 15, 0},
    {"folder containing SOUND also sets Sound", "SOUND=4\r\nIMG_DIR=C:\\SOUND\\\r\n", "C:\\SOUND\\", "", "", 0, 15, 0},
    {"SOUND line after the folder wins", "IMG_DIR=C:\\SOUND\\\r\nSOUND=4\r\n", "C:\\SOUND\\", "", "", 0, 15, 4},
    {"second equals sign kept", "MAIN_DIR=C:\\A=B\r\n", "", "C:\\A=B\\", "", 0, 15, 0},
    {"trailing blanks kept before the backslash", "IMG_DIR=C:\\PICS  \r\n", "C:\\PICS  \\", "", "", 0, 15, 0},
    {"no CD_DIR line leaves the CD folder empty", "STYLE=2\r\n", "", "", "", 2, 15, 0},
    {"empty folder value gets a backslash", "MAIN_DIR=\r\n", "", "\\", "", 0, 15, 0},
    {"headers, blank lines and remarks skipped", "[boot]\r\n\r\n; remark\r\nSTYLE=7\r\n", "", "", "", 7, 15, 0},
    {"last matching line wins", "STYLE=1\r\nSTYLE=9\r\n", "", "", "", 9, 15, 0},
    {"LF-only lines and no final line end", "STYLE=4\nSPEED=30", "", "", "", 4, 30, 0},
    {"host path upper-cased", "IMG_DIR=/home/me/Pictures\r\n", "/HOME/ME/PICTURES\\", "", "", 0, 15, 0},
    {"8-bit letters upper-cased in their own set",
     "IMG_DIR=c:\\gr\xfc\xdf"
     "e \xff\r\n",
     "C:\\GR\xdc\xdf"
     "E \xff\\",
     "", "", 0, 15, 0},
    {"sign and point without digits", "STYLE=-\r\nSPEED=.x\r\n", "", "", "", 0, 1, 0},
    {"filling and every monitor on", "FILL_SCREEN=1\r\nALL_MONITORS=1\r\n", "", "", "", 0, 15, 0, true, true},
    {"filling off by 0, every monitor by any number", "FILL_SCREEN=0\r\nALL_MONITORS=7\r\n", "", "", "", 0, 15, 0,
     false, true},
    {"filling and every monitor off when not a number", "FILL_SCREEN=yes\r\nALL_MONITORS=\r\n", "", "", "", 0, 15, 0},
};

class SettingsLines : public ::testing::TestWithParam<SettingsCase> { };

// One run per table row. The home is built in the body, so no row sees the ini file of another.
TEST_P(SettingsLines, FillTheProgramValues)
{
    const SettingsCase &c = GetParam();
    TestHome home;
    home.write(QStringLiteral("c/windows/Solvenna.ini"), QByteArray(c.ini));
    Settings g;
    // The reader leaves a value alone when no line names it, so these starting values show
    // through: the row with only STYLE=2 still expects a Speed of 15.
    g.Style = 0;
    g.Speed = 15;

    ASSERT_TRUE(LoadSettings(g));

    EXPECT_EQ(g.IniPath, QStringLiteral("C:\\WINDOWS\\Solvenna.ini"));
    // Latin-1 maps each expected byte to one character, so \xdc\xdf stands for Ü and ß. The ß must
    // stay a single letter, where QString::toUpper would make it SS, and \xff stays as it is
    // because its capital lies outside Latin-1.
    EXPECT_EQ(g.ImageDir, QString::fromLatin1(c.imageDir));
    EXPECT_EQ(g.MainDir, QString::fromLatin1(c.mainDir));
    EXPECT_EQ(g.CdSoundDir, QString::fromLatin1(c.cdSoundDir));
    EXPECT_EQ(g.Style, c.style);
    EXPECT_EQ(g.Speed, c.speed);
    EXPECT_EQ(g.Sound, c.sound);
    // Only on or off is compared, so the ALL_MONITORS=7 row does not depend on which non-zero
    // number is stored.
    EXPECT_EQ(g.FillScreen != 0, c.fillScreen);
    EXPECT_EQ(g.AllMonitors != 0, c.allMonitors);
}

// GoogleTest accepts only letters, digits and underscores in a test name, and names must be
// unique. "LF-only lines" becomes "LF_only_lines", so two rows differing only in punctuation would
// clash.
std::string caseName(const ::testing::TestParamInfo<SettingsCase> &info)
{
    std::string name;
    for (const char *p = info.param.name; *p; ++p) {
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // above 127 can have.
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Lines, SettingsLines, ::testing::ValuesIn(settingsCases), caseName);

TEST(Settings, FileNameMatchesWithoutRegardToCase)
{
    TestHome home;
    home.write(QStringLiteral("c/windows/SOLVENNA.INI"), "STYLE=5\r\n");
    Settings settings;
    ASSERT_TRUE(LoadSettings(settings));
    EXPECT_EQ(settings.Style, 5);
}

// Upper-casing loses the real spelling, which matters on a case-sensitive host. The test checks
// that toHost gets it back, both for a DOS path on drive C and for a plain host path.
TEST(Settings, UpperCasedFoldersFindTheRealOnes)
{
    TestHome home;
    home.mkdir(QStringLiteral("c/Solvenna/Images"));
    home.mkdir(QStringLiteral("Host Pictures/Summer"));
    const QString hostFolder = home.file(QStringLiteral("Host Pictures/Summer"));
    home.write(QStringLiteral("c/windows/Solvenna.ini"),
               "IMG_DIR=c:\\solvenna\\images\\\r\nMAIN_DIR=" + hostFolder.toLocal8Bit() + "\r\n");
    Settings settings;
    ASSERT_TRUE(LoadSettings(settings));

    EXPECT_EQ(settings.ImageDir, QStringLiteral("C:\\SOLVENNA\\IMAGES\\"));
    // A host path gets the DOS treatment too, with capitals and a closing backslash; toHost later
    // turns that backslash into a slash.
    EXPECT_EQ(settings.MainDir, hostFolder.toUpper() + u'\\');
    EXPECT_EQ(platform::dos::toHost(settings.ImageDir), home.file(QStringLiteral("c/Solvenna/Images/")));
    EXPECT_EQ(platform::dos::toHost(settings.MainDir), hostFolder + u'/');
}

// The counterpart of the 8-bit table row: \xfc and \xff never occur in UTF-8, while this file is
// valid UTF-8 and must be decoded as such. The Japanese name has no case and stays the same, but é
// becomes É and must still lead back to the folder café.
TEST(Settings, FoldersOutsideLatinOneFindTheRealOnes)
{
    TestHome home;
    home.mkdir(QStringLiteral(u"c/日本語"));
    home.mkdir(QStringLiteral(u"c/café"));
    // Written by an editor in UTF-8.
    home.write(QStringLiteral("c/windows/Solvenna.ini"),
               QStringLiteral(u"IMG_DIR=c:\\日本語\r\nMAIN_DIR=c:\\café\r\n").toUtf8());
    Settings settings;
    ASSERT_TRUE(LoadSettings(settings));
    EXPECT_EQ(settings.ImageDir, QStringLiteral(u"C:\\日本語\\"));
    EXPECT_EQ(settings.MainDir, QStringLiteral(u"C:\\CAFÉ\\"));
    EXPECT_EQ(platform::dos::toHost(settings.ImageDir), home.file(QStringLiteral(u"c/日本語/")));
    EXPECT_EQ(platform::dos::toHost(settings.MainDir), home.file(QStringLiteral(u"c/café/")));
}

TEST(Settings, LongLinesAndLargeFilesReadThrough)
{
    TestHome home;
    // The 10 MiB line has no key and must be passed over without losing the lines after it.
    QByteArray ini = "STYLE=2\r\n" + QByteArray(10 * 1024 * 1024, 'x') + "\r\n";
    // A line longer than the reader takes in: only its start counts.
    ini += "SOUND=3" + QByteArray(SettingsMaxLineBytes, ' ') + "STYLE=9\r\n";
    // The last key follows 200000 empty lines and has no line end, so Speed is 42 only if the
    // reader goes on to the very last byte.
    ini += QByteArray(200000, '\n') + "SPEED=42";
    home.write(QStringLiteral("c/windows/Solvenna.ini"), ini);
    Settings settings;
    ASSERT_TRUE(LoadSettings(settings));
    EXPECT_EQ(settings.Style, 2);
    EXPECT_EQ(settings.Sound, 3);
    EXPECT_EQ(settings.Speed, 42);
}

TEST(Settings, LinesAcrossBlockEndsReadWhole)
{
    // The file is read in blocks of 64 KiB: a key line cut by a block's end at
    // any place, and a CR LF pair split between two blocks, read as they would whole.
    constexpr int Block = 64 * 1024;
    const QByteArray line = "IMG_DIR=C:\\PICS\\ALL\r\n";
    // The line is 21 bytes long, so cut runs from 0 to 21 and counts the bytes of it that fall
    // into the first block. At 20 the CR ends one block and the LF begins the next; at 0 and 21
    // the line touches the boundary without being split.
    for (int cut = 0; cut <= line.size(); ++cut) {
        TestHome home;
        // The semicolons and their line end fill exactly Block - cut bytes, as a remark the reader
        // skips. The STYLE line behind shows that the text after the cut is not lost either.
        QByteArray ini = QByteArray(Block - cut - 1, ';') + '\n' + line + "STYLE=5";
        home.write(QStringLiteral("c/windows/Solvenna.ini"), ini);
        Settings settings;
        ASSERT_TRUE(LoadSettings(settings)) << "cut " << cut;
        EXPECT_EQ(settings.ImageDir, QStringLiteral("C:\\PICS\\ALL\\")) << "cut " << cut;
        EXPECT_EQ(settings.Style, 5) << "cut " << cut;
    }
}

TEST(Settings, MissingFileIsReportedAndFails)
{
    TestHome home;
    // Lets the message box answer itself, as nobody is there to press OK. It is unset after the
    // call so that later tests in this process do not inherit it.
    qputenv("SOLVENNA_AUTOANSWER", "1");
    TraceCapture trace;
    Settings settings;

    EXPECT_FALSE(LoadSettings(settings));
    qunsetenv("SOLVENNA_AUTOANSWER");

    const auto boxes = trace.events(QStringLiteral("msgbox"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0][QStringLiteral("text")].toString(),
              QStringLiteral("Couldn't find 'Solvenna.ini' in the Windows directory"));
    EXPECT_EQ(boxes[0][QStringLiteral("title")].toString(), QStringLiteral("Error Loading"));
    EXPECT_EQ(boxes[0][QStringLiteral("flags")].toInt(), 48);
}

// ---- The writer: the rewrite of the option lines ----

TEST(RewriteOptionLines, ReplacesOnlyLinesKeyedByAChangedOption)
{
    // The changed line sits at index 24, in the middle, and gets one byte shorter, so the five
    // lines behind it must move up unharmed.
    QByteArray thirty;
    for (int i = 0; i < 30; ++i) {
        thirty += i == 24 ? QByteArray("SPEED=15\r\n") : "LINE" + QByteArray::number(i) + "=x\r\n";
    }
    QByteArray thirtyExpected = thirty;
    thirtyExpected.replace("SPEED=15", "SPEED=5");
    const struct {
        const char *name;
        QByteArray in;
        // The values come in the order speed, style, sound: {64, 9, 3} gives SPEED=64, STYLE=9 and
        // SOUND=3. An empty {} leaves the lines of that option as they are.
        OptionLines options;
        QByteArray out;
        // True only when a SOUND line was really replaced. The empty file is given a sound value
        // but has no such line, so it expects false.
        bool soundReplaced;
    } cases[] = {
        {"speed only", "STYLE=2\r\nSPEED=15\r\nSOUND=0\r\n", {5, {}, {}}, "STYLE=2\r\nSPEED=5\r\nSOUND=0\r\n", false},
        {"all three", "STYLE=2\r\nSPEED=15\r\nSOUND=0\r\n", {64, 9, 3}, "STYLE=9\r\nSPEED=64\r\nSOUND=3\r\n", true},
        {"key with blanks, lower case", " sound = 1 \r\n", {{}, {}, 3}, "SOUND=3\r\n", true},
        {"a folder naming SOUNDS stays",
         "IMG_DIR=C:\\SOUNDS\\\r\nSOUND=0\r\n",
         {{}, {}, 3},
         "IMG_DIR=C:\\SOUNDS\\\r\nSOUND=3\r\n",
         true},
        {"no STYLE line: nothing added", "SPEED=15\r\nSOUND=0\r\n", {{}, 4, {}}, "SPEED=15\r\nSOUND=0\r\n", false},
        {"longer keys and remarks stay",
         "SPEEDY=3\r\n; SPEED=fast\r\n[SPEED]\r\nSPEED\r\n",
         {7, {}, {}},
         "SPEEDY=3\r\n; SPEED=fast\r\n[SPEED]\r\nSPEED\r\n",
         false},
        {"every SOUND line, so the reader sees the new value",
         "SOUND=1\r\nX=1\r\nSOUND=2\r\n",
         {{}, {}, 4},
         "SOUND=4\r\nX=1\r\nSOUND=4\r\n",
         true},
        {"LF ends and a last line without one",
         "A=1\nSPEED=15\nB=\xe9\xff",
         {5, {}, {}},
         "A=1\nSPEED=5\nB=\xe9\xff",
         false},
        {"last line without a line end", "A=1\r\nSTYLE=1", {{}, 6, {}}, "A=1\r\nSTYLE=6", false},
        {"thirty lines", thirty, {5, {}, {}}, thirtyExpected, false},
        {"empty file", "", {5, 5, 5}, "", false},
    };
    for (const auto &c : cases) {
        // Starts as the opposite of the expected answer, so a rewrite that never sets the flag
        // fails in every row.
        bool soundReplaced = !c.soundReplaced;
        EXPECT_EQ(rewriteOptionLines(c.in, c.options, &soundReplaced), c.out) << c.name;
        EXPECT_EQ(soundReplaced, c.soundReplaced) << c.name;
    }
}

TEST(RewriteOptionLines, TheShowsSwitchesAreReplacedOrAddedInTheFilesLineEnds)
{
    OptionLines fillOn;
    fillOn.fillScreen = 1;
    OptionLines bothOff;
    // Zero is a value to be written, unlike an option left unset: fillOn never sets allMonitors,
    // and no ALL_MONITORS line appears in its results.
    bothOff.fillScreen = 0;
    bothOff.allMonitors = 0;
    const struct {
        const char *name;
        QByteArray in;
        OptionLines options;
        MissingLines missing;
        QByteArray out;
    } cases[] = {
        {"replaced", "IMG_DIR=C:\\X\r\nFILL_SCREEN=0\r\n", fillOn, MissingLines::Added,
         "IMG_DIR=C:\\X\r\nFILL_SCREEN=1\r\n"},
        {"added with CR LF", "IMG_DIR=C:\\X\r\nSTYLE=1\r\n", fillOn, MissingLines::Added,
         "IMG_DIR=C:\\X\r\nSTYLE=1\r\nFILL_SCREEN=1\r\n"},
        {"added with LF after a last line without an end", "IMG_DIR=C:\\X\nSTYLE=1", bothOff, MissingLines::Added,
         "IMG_DIR=C:\\X\nSTYLE=1\nFILL_SCREEN=0\nALL_MONITORS=0\n"},
        {"one replaced, the other added", "ALL_MONITORS=1\r\n", bothOff, MissingLines::Added,
         "ALL_MONITORS=0\r\nFILL_SCREEN=0\r\n"},
        {"the dialog's rewrite adds nothing", "IMG_DIR=C:\\X\r\n", fillOn, MissingLines::Left, "IMG_DIR=C:\\X\r\n"},
    };
    for (const auto &c : cases) {
        // The sound flag is optional, so a null pointer is passed here.
        EXPECT_EQ(rewriteOptionLines(c.in, c.options, nullptr, c.missing), c.out) << c.name;
    }
}

TEST(SaveOptionLines, WrittenSwitchesAreReadBackAndAFailedWriteKeepsTheFile)
{
    TestHome home;
    const QByteArray original = "IMG_DIR=C:\\SOLVENNA\\IMAGES\r\n; remark\r\nFILL_SCREEN=1\r\n";
    home.write(QStringLiteral("c/windows/Solvenna.ini"), original);
    const QString path = home.file(QStringLiteral("c/windows/Solvenna.ini"));
    // The first pass turns FILL_SCREEN from 1 to 0 and has to add ALL_MONITORS=1, which the file
    // lacks. The second finds both lines and flips them. Since the expected values differ between
    // passes, defaults alone could not satisfy both.
    for (const bool on : {false, true}) {
        OptionLines options;
        options.fillScreen = on ? 1 : 0;
        options.allMonitors = on ? 0 : 1;
        ASSERT_TRUE(saveOptionLines(path, options));
        Settings settings;
        SetSettingDefaults(settings);
        ASSERT_TRUE(LoadSettings(settings));
        EXPECT_EQ(settings.FillScreen, on ? 1 : 0);
        EXPECT_EQ(settings.AllMonitors, on ? 0 : 1);
        // The 15 bytes left off are FILL_SCREEN=1 with its CR LF. Everything before them, the
        // remark included, must survive each save unchanged.
        EXPECT_TRUE(
            home.read(QStringLiteral("c/windows/Solvenna.ini")).startsWith(original.left(original.size() - 15)));
    }
    // A read-only file is refused whole.
    const QByteArray before = home.read(QStringLiteral("c/windows/Solvenna.ini"));
    QFile::setPermissions(path, QFile::ReadOwner);
    OptionLines options;
    options.fillScreen = 0;
    QString why;
    EXPECT_FALSE(saveOptionLines(path, options, &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(home.read(QStringLiteral("c/windows/Solvenna.ini")), before);
    // A path with no file fails as well; the reason string may be left out of the call.
    EXPECT_FALSE(saveOptionLines(home.file(QStringLiteral("c/windows/missing.ini")), options));
}

} // namespace
