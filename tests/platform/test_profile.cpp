// The profile store: reads, byte-exact rewrites, atomic replacement.
#include "platform/win16/profile.h"

#include "support/testhome.h"
#include "support/tmpfs.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::GetPrivateProfileString;
using platform::WritePrivateProfileString;

namespace {

// Comments, odd spacing, LF-only and CR LF lines, Latin-1 bytes, and no line break at the end.
const QByteArray fixture = QByteArrayLiteral("; Gr\xfc\xdf"
                                             "e aus Wien\r\n"
                                             "[Boot]\r\n"
                                             "  SCRNSAVE.EXE = C:\\WINDOWS\\OTHER.SCR  \r\n"
                                             "shell=progman.exe\n"
                                             "; note=not a key\r\n"
                                             "\r\n"
                                             "[ Desktop ]\n"
                                             "Wallpaper=\"  caf\xe9.bmp  \"\r\n"
                                             "Pattern=\t(None)\t\r\n"
                                             "\r\n"
                                             "[windows]\r\n"
                                             "Beep=yes");

// The tests pass the name in capitals and without a folder, while the file on disk is in small
// letters. Each call thus also relies on a bare name being looked up in c/windows regardless of
// case.
const QString iniName = QStringLiteral("TEST.INI");
const QString iniOnDisk = QStringLiteral("c/windows/test.ini");

class ProfileTest : public ::testing::Test {
protected:
    // Each test gets a new home and a new copy of the fixture, so a write in one test cannot reach
    // another.
    void SetUp() override { home.write(iniOnDisk, fixture); }
    TestHome home;
};

struct ReadCase {
    const char *section;
    const char *key;
    const char *def;
    // The size counts a place for the closing zero, as in the Windows call, so at most size - 1
    // characters come back: with 5, progman.exe is cut to prog.
    int size;
    QString expected;
};

void PrintTo(const ReadCase &c, std::ostream *os)
{
    *os << c.section << '/' << c.key << " size " << c.size;
}

class ProfileRead : public ProfileTest, public ::testing::WithParamInterface<ReadCase> { };

TEST_P(ProfileRead, ReturnsValueOrDefault)
{
    const ReadCase &c = GetParam();
    // The old content must be gone after the call, even in the case with size 1, where the result
    // is empty.
    QString buffer = QStringLiteral("stale");
    const int n = GetPrivateProfileString(QString::fromLatin1(c.section), QString::fromLatin1(c.key),
                                          QString::fromLatin1(c.def), buffer, c.size, iniName);
    EXPECT_EQ(buffer, c.expected);
    // The return value is the length of what was put in the buffer, after any cut.
    EXPECT_EQ(n, c.expected.size());
}

// Sections and keys match regardless of case, and blanks around a name or value are dropped, so "[
// Desktop ]" answers to desktop. One pair of quotes is taken off, but the blanks inside it stay. A
// comment line is no key even when asked for by its text, and a key is found only in its own
// section: beep is not in boot. The default is cut like a value, so size 4 turns default into def.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileRead,
    ::testing::Values(ReadCase{"boot", "scrnsave.exe", "x", 60, QStringLiteral("C:\\WINDOWS\\OTHER.SCR")},
                      ReadCase{"BOOT", "Shell", "x", 60, QStringLiteral("progman.exe")},
                      ReadCase{"desktop", "WALLPAPER", "x", 60, QStringLiteral("  caf\u00e9.bmp  ")},
                      ReadCase{"Desktop", "pattern", "x", 60, QStringLiteral("(None)")},
                      ReadCase{"windows", "beep", "x", 60, QStringLiteral("yes")},
                      ReadCase{"boot", "; note", "x", 60, QStringLiteral("x")},
                      ReadCase{"boot", "beep", "x", 60, QStringLiteral("x")},
                      ReadCase{"sound", "shell", "none", 60, QStringLiteral("none")},
                      ReadCase{"boot", "shell", "x", 5, QStringLiteral("prog")},
                      ReadCase{"boot", "missing", "default", 4, QStringLiteral("def")},
                      ReadCase{"boot", "shell", "x", 1, QString()}));

// The call returns 4, the length of dflt, so a missing file is answered like a missing key.
TEST_F(ProfileTest, MissingFileGivesDefault)
{
    QString buffer;
    EXPECT_EQ(GetPrivateProfileString(QStringLiteral("boot"), QStringLiteral("shell"), QStringLiteral("dflt"), buffer,
                                      60, QStringLiteral("absent.ini")),
              4);
    EXPECT_EQ(buffer, QStringLiteral("dflt"));
}

// One write, told as an exchange of bytes in the fixture. Everything outside the exchanged piece
// must stay as it was.
struct WriteCase {
    const char *section;
    const char *key;
    QString value;
    QByteArray from; ///< the only bytes of the fixture that change...
    QByteArray to;   ///< ...and what they become
};

void PrintTo(const WriteCase &c, std::ostream *os)
{
    *os << c.section << '/' << c.key;
}

class ProfileWrite : public ProfileTest, public ::testing::WithParamInterface<WriteCase> { };

TEST_P(ProfileWrite, ChangesOnlyItsLine)
{
    const WriteCase &c = GetParam();
    // replace() changes every occurrence, so the piece must occur exactly once or the expected
    // file would be wrong in a second place.
    ASSERT_EQ(fixture.count(c.from), 1);
    QByteArray expected = fixture;
    expected.replace(c.from, c.to);

    const QString section = QString::fromLatin1(c.section);
    const QString key = QString::fromLatin1(c.key);
    EXPECT_NE(WritePrivateProfileString(section, key, c.value, iniName), 0);
    EXPECT_EQ(home.read(iniOnDisk), expected);

    // Reading back with the default "missing" tells a key with an empty value from a key that is
    // not there. That matters for the case that writes a null string.
    QString buffer;
    GetPrivateProfileString(section, key, QStringLiteral("missing"), buffer, 200, iniName);
    EXPECT_EQ(buffer, c.value);
}

// A replaced line keeps its indent, the key's spelling, the blank before the equals sign and its
// own line end; only what follows the sign is new. A new key goes behind the last filled line of
// its section, ahead of the blank line: TileWallpaper follows Pattern. A section that is not there
// yet goes to the end of the file. Where the last line has no line end, it gets one first, so that
// Beep=yes does not run into the new text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileWrite,
    ::testing::Values(
        WriteCase{"BOOT", "scrnsave.exe", QStringLiteral("C:\\WINDOWS\\SSSOLVEN.SCR"),
                  "  SCRNSAVE.EXE = C:\\WINDOWS\\OTHER.SCR  \r\n", "  SCRNSAVE.EXE =C:\\WINDOWS\\SSSOLVEN.SCR\r\n"},
        WriteCase{"boot", "SHELL", QString(), "shell=progman.exe\n", "shell=\n"},
        WriteCase{"boot", "shell", QStringLiteral("caf\u00e9"), "shell=progman.exe\n", "shell=caf\xe9\n"},
        WriteCase{"desktop", "TileWallpaper", QStringLiteral("1"), "Pattern=\t(None)\t\r\n",
                  "Pattern=\t(None)\t\r\nTileWallpaper=1\r\n"},
        WriteCase{"Windows", "ScreenSaveActive", QStringLiteral("1"), "Beep=yes", "Beep=yes\r\nScreenSaveActive=1\r\n"},
        WriteCase{"sound", "SystemStart", QStringLiteral("chimes.wav"), "Beep=yes",
                  "Beep=yes\r\n[sound]\r\nSystemStart=chimes.wav\r\n"}));

// A line break in any of the three parts would come out as further lines of the file, possibly a
// header or key of its own. The write therefore has to fail before the file is touched.
TEST_F(ProfileTest, ControlCharactersAreRefusedAndTheFileKept)
{
    const QString name = QStringLiteral("C:\\WINDOWS\\new");
    const struct {
        const char *what;
        QString section, key, value;
        // The part named in the message: section, key or value.
        const char *said;
    } cases[] = {
        {"line feed in the value", QStringLiteral("boot"), QStringLiteral("scrnsave.exe"),
         name + QStringLiteral("\nline.SCR"), "value"},
        {"carriage return in the value", QStringLiteral("boot"), QStringLiteral("scrnsave.exe"),
         name + QStringLiteral("\rline.SCR"), "value"},
        {"tab in the value", QStringLiteral("boot"), QStringLiteral("scrnsave.exe"),
         name + QStringLiteral("\tline.SCR"), "value"},
        {"escape in the value", QStringLiteral("boot"), QStringLiteral("shell"), QStringLiteral("a\x1b[2Jb"), "value"},
        {"NEL (U+0085) in the value", QStringLiteral("boot"), QStringLiteral("shell"), QStringLiteral("a\u0085b"),
         "value"},
        {"delete in the value", QStringLiteral("boot"), QStringLiteral("shell"), QStringLiteral("a\x7f"), "value"},
        {"line feed in the key", QStringLiteral("boot"), QStringLiteral("evil\n[boot]\nshell"), QStringLiteral("x"),
         "key"},
        {"line feed in the section", QStringLiteral("boot]\n[x"), QStringLiteral("shell"), QStringLiteral("x"),
         "section"},
    };
    // The value cases cover the ranges below U+0020 and from U+007F up, where delete and NEL lie.
    // U+2028 in the write after the loop is a separator by its Unicode category, not a control
    // character, so it passes.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QString why;
        EXPECT_EQ(WritePrivateProfileString(c.section, c.key, c.value, iniName, &why), 0);
        EXPECT_EQ(why, QStringLiteral("the %1 holds a control character").arg(QString::fromLatin1(c.said)));
        EXPECT_EQ(home.read(iniOnDisk), fixture);
    }
    // Letters beyond ASCII are no control characters.
    EXPECT_NE(WritePrivateProfileString(QStringLiteral("boot"), QStringLiteral("shell"), QStringLiteral("\u00e9\u2028"),
                                        iniName),
              0);
}

TEST_F(ProfileTest, CreatesMissingFile)
{
    // The folder has to be there beforehand: a write creates a missing file, but no missing
    // folder, as FailedWriteLeavesOldFile shows.
    home.mkdir(QStringLiteral("c/Solvenna"));
    EXPECT_NE(WritePrivateProfileString(QStringLiteral("boot"), QStringLiteral("scrnsave.exe"), QString(),
                                        QStringLiteral("system.ini")),
              0);
    EXPECT_NE(WritePrivateProfileString(QStringLiteral("Main"), QStringLiteral("Style"), QStringLiteral("3"),
                                        QStringLiteral("C:\\SOLVENNA\\new.ini")),
              0);
    // A new file has no line ends to follow, so it gets CR LF. The null value leaves the key with
    // nothing behind the equals sign.
    EXPECT_EQ(home.read(QStringLiteral("c/windows/system.ini")), QByteArray("[boot]\r\nscrnsave.exe=\r\n"));
    EXPECT_EQ(home.read(QStringLiteral("c/Solvenna/new.ini")), QByteArray("[Main]\r\nStyle=3\r\n"));
}

TEST_F(ProfileTest, ReplacesFileByRename)
{
    // A hard link keeps the old inode: a rename leaves it whole, an in-place rewrite would change it.
    const QString path = home.file(iniOnDisk);
    // The link lies in the home, outside c/windows, so that it does not show up in the folder
    // listing at the end. A hard link also needs both names on one file system.
    const QString link = home.file(QStringLiteral("old.ini"));
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);

    ASSERT_NE(WritePrivateProfileString(QStringLiteral("boot"), QStringLiteral("shell"), QStringLiteral("x"), iniName),
              0);
    EXPECT_EQ(home.read(QStringLiteral("old.ini")), fixture);
    EXPECT_NE(home.read(iniOnDisk), fixture);
    // The listing shows that no temporary file stays behind beside the new one.
    EXPECT_EQ(QDir(home.file(QStringLiteral("c/windows"))).entryList(QDir::Files), QStringList{"test.ini"});
}

TEST_F(ProfileTest, FailedWriteLeavesOldFile)
{
    // A missing folder makes the write fail, and the write must not create that folder.
    EXPECT_EQ(WritePrivateProfileString(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                        QStringLiteral("C:\\NOWHERE\\x.ini")),
              0);
    EXPECT_FALSE(QDir(home.file(QStringLiteral("c/NOWHERE"))).exists());

    // A folder the writer may not change. Root ignores permissions, so the write runs as "nobody" then.
    const QString folder = home.file(QStringLiteral("c/windows"));
    // The child has to get through these folders to reach the file. Without the added rights a
    // write as "nobody" would fail on the way, not at the folder under test.
    for (const QString &dir : {home.path(), home.file(QStringLiteral("c"))}) {
        QFile::setPermissions(dir, QFile::permissions(dir) | QFile::ReadOther | QFile::ExeOther);
    }
    // The file itself stays writable for everyone: only the folder stands in the way.
    QFile::setPermissions(home.file(iniOnDisk),
                          QFile::permissions(home.file(iniOnDisk)) | QFile::ReadOther | QFile::WriteOther);
    // The owner loses the right to write as well, so the folder also stops a test run by an
    // ordinary user.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);

    // Giving up root cannot be undone, so it happens in a child process, and the parent keeps its
    // rights for the checks and the clean-up.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group has to change first, because after setuid() the process may no longer do it.
        // Exit code 99 keeps a failure here apart from the result of the write. _exit() ends the
        // child without running destructors or exit handlers, which would otherwise act on the
        // parent's home a second time.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(99);
        }
        ::_exit(
            WritePrivateProfileString(QStringLiteral("boot"), QStringLiteral("shell"), QStringLiteral("x"), iniName));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The rights come back before the assertions, since a failing ASSERT leaves the test at once
    // and the folder must be writable to be cleaned up.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    ASSERT_TRUE(WIFEXITED(status));
    // The child's exit code is what the write returned, and 0 means it was refused.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(home.read(iniOnDisk), fixture);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"test.ini"});
}

TEST_F(ProfileTest, FullDiskFailsAndKeepsTheOldFile)
{
    // The mount covers the c/windows that SetUp filled, so test.ini is out of sight and the test
    // has to write a file of its own.
    Tmpfs disk(home.file(QStringLiteral("c/windows")));
    MOUNT_OR_SKIP(disk);
    const QByteArray old = "[boot]\r\nscrnsave.exe=OLD\r\n";
    home.write(QStringLiteral("c/windows/system.ini"), old);
    // The disk is filled only after the old file is on it, so there is no room left for the
    // replacement.
    ASSERT_TRUE(disk.fill());

    EXPECT_EQ(WritePrivateProfileString(QStringLiteral("boot"), QStringLiteral("scrnsave.exe"), QStringLiteral("NEW"),
                                        QStringLiteral("system.ini")),
              0);
    EXPECT_EQ(home.read(QStringLiteral("c/windows/system.ini")), old);
    // Hidden files are listed too, so that a half-written temporary file would be seen even if its
    // name starts with a dot.
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{".fill", "system.ini"}));
}

// Renaming over a file needs the right to write to its folder, not to the file. Replacing by
// rename would therefore succeed here unless the file's own rights were checked as well.
TEST_F(ProfileTest, ReadOnlyFileIsNotReplaced)
{
    QFile::setPermissions(home.file(iniOnDisk), QFile::ReadOwner | QFile::ReadOther);
    EXPECT_EQ(WritePrivateProfileString(QStringLiteral("boot"), QStringLiteral("shell"), QStringLiteral("x"), iniName),
              0);
    EXPECT_EQ(home.read(iniOnDisk), fixture);
}

struct LineEndCase {
    // Used as the name of the test, so it must be unique and made of letters and digits.
    const char *name;
    QByteArray before;
    QByteArray after; ///< once boot/new=1 and extra/k=v are written
};

class ProfileLineEnds : public ProfileTest, public ::testing::WithParamInterface<LineEndCase> { };

// The first write adds a key to a section that exists and the second adds a section, so both ways
// of making new lines are covered.
TEST_P(ProfileLineEnds, NewLinesFollowTheFile)
{
    home.write(iniOnDisk, GetParam().before);
    ASSERT_NE(WritePrivateProfileString(QStringLiteral("boot"), QStringLiteral("new"), QStringLiteral("1"), iniName),
              0);
    ASSERT_NE(WritePrivateProfileString(QStringLiteral("extra"), QStringLiteral("k"), QStringLiteral("v"), iniName), 0);
    EXPECT_EQ(home.read(iniOnDisk), GetParam().after);
}

// New lines take the line end most lines have: MostlyLf has one CR LF and two LF, so LF wins and
// the first line keeps its CR LF. With no line end to count, as in OneLineNoEnd, CR LF is used,
// also to close the line that was there.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileLineEnds,
    ::testing::Values(
        LineEndCase{"Lf", "[boot]\nshell=progman.exe\n", "[boot]\nshell=progman.exe\nnew=1\n[extra]\nk=v\n"},
        LineEndCase{"LfNoFinalEnd", "[boot]\nshell=progman.exe", "[boot]\nshell=progman.exe\nnew=1\n[extra]\nk=v\n"},
        LineEndCase{"CrLf", "[boot]\r\nshell=progman.exe\r\n",
                    "[boot]\r\nshell=progman.exe\r\nnew=1\r\n[extra]\r\nk=v\r\n"},
        LineEndCase{"MostlyLf", "[boot]\r\na=1\nb=2\n", "[boot]\r\na=1\nb=2\nnew=1\n[extra]\nk=v\n"},
        LineEndCase{"OneLineNoEnd", "[boot]", "[boot]\r\nnew=1\r\n[extra]\r\nk=v\r\n"}),
    [](const auto &row) { return std::string(row.param.name); });

// Latin-1 has no bytes for this folder name, so its line is stored as UTF-8, while a value that
// fits Latin-1 stays Latin-1, as the café case of ProfileWrite shows. The file then holds both
// encodings.
TEST_F(ProfileTest, NamesOutsideLatinOneKeepTheirLetters)
{
    const QString folder = QStringLiteral(u"C:\\日本語\\");
    ASSERT_NE(WritePrivateProfileString(QStringLiteral("boot"), QStringLiteral("shell"), folder, iniName), 0);
    ASSERT_NE(WritePrivateProfileString(QStringLiteral("neu"), QStringLiteral(u"schlüssel"), folder, iniName), 0);
    const QByteArray bytes = home.read(iniOnDisk);
    // The value ends in a backslash followed by a bare LF, because the line it replaces ended that
    // way.
    EXPECT_TRUE(bytes.contains("shell=C:\\\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\\\n")) << bytes.toStdString();
    // Lines the write did not touch keep their Latin-1 bytes.
    EXPECT_TRUE(bytes.startsWith("; Gr\xfc\xdf"));

    QString buffer;
    GetPrivateProfileString(QStringLiteral("boot"), QStringLiteral("shell"), QString(), buffer, 200, iniName);
    EXPECT_EQ(buffer, folder);
    // The key was written in small letters, so this lookup has to fold the case of ü too, not just
    // of ASCII letters.
    GetPrivateProfileString(QStringLiteral("NEU"), QStringLiteral(u"SCHLÜSSEL"), QString(), buffer, 200, iniName);
    EXPECT_EQ(buffer, folder);
    // This line still has the single byte E9 for é. It has to read correctly next to the UTF-8
    // lines, so the encoding cannot be settled once for the whole file.
    GetPrivateProfileString(QStringLiteral("desktop"), QStringLiteral("wallpaper"), QString(), buffer, 200, iniName);
    EXPECT_EQ(buffer, QStringLiteral(u"  café.bmp  "));
}

TEST_F(ProfileTest, TracesEachCall)
{
    // The capture starts ahead of the two calls, and the two events are expected in the order of
    // those calls.
    TraceCapture capture;
    QString buffer;
    GetPrivateProfileString(QStringLiteral("boot"), QStringLiteral("shell"), QStringLiteral("x"), buffer, 60, iniName);
    WritePrivateProfileString(QStringLiteral("boot"), QStringLiteral("scrnsave.exe"), QString(), iniName);

    const QList<QJsonObject> events = capture.events(QStringLiteral("profile"));
    ASSERT_EQ(events.size(), 2);
    // Going through QVariant gives numbers and texts the same form, so a numeric result can be
    // compared with "11". The std::string makes GoogleTest print readable text on failure.
    const auto field = [](const QJsonObject &e, const char *name) {
        return e.value(QLatin1String(name)).toVariant().toString().toStdString();
    };
    EXPECT_EQ(field(events[0], "op"), "get");
    // The event carries the name as the caller gave it, not the host path it was mapped to.
    EXPECT_EQ(field(events[0], "file"), "TEST.INI");
    EXPECT_EQ(field(events[0], "section"), "boot");
    EXPECT_EQ(field(events[0], "key"), "shell");
    EXPECT_EQ(field(events[0], "value"), "progman.exe");
    // For a read the result is the length returned, here the 11 characters of progman.exe.
    EXPECT_EQ(field(events[0], "result"), "11");
    EXPECT_EQ(field(events[1], "op"), "write");
    EXPECT_EQ(field(events[1], "key"), "scrnsave.exe");
    EXPECT_EQ(field(events[1], "value"), "");
    EXPECT_EQ(field(events[1], "result"), "1");
}

} // namespace
