// The desktop's screen-saver-active state: session state, win.ini record.
#include "platform/win16/desktop.h"

#include "support/testhome.h"
#include "support/tmpfs.h"

#include <QFile>

#include <gtest/gtest.h>

using platform::SPI_GETSCREENSAVEACTIVE;
using platform::SPI_SETSCREENSAVEACTIVE;
using platform::SPIF_UPDATEINIFILE;
using platform::SystemParametersInfo;

namespace {

const QString winIni = QStringLiteral("c/windows/win.ini");
// The two texts differ in one digit, so comparing whole files also proves that the Beep line and
// the line ends survive an update.
const QByteArray iniActive = QByteArrayLiteral("[windows]\r\nBeep=yes\r\nScreenSaveActive=1\r\n");
const QByteArray iniInactive = QByteArrayLiteral("[windows]\r\nBeep=yes\r\nScreenSaveActive=0\r\n");

int readState()
{
    // Neither 0 nor 1, so a call that reports success without filling in the state is noticed.
    int state = -7;
    EXPECT_NE(SystemParametersInfo(SPI_GETSCREENSAVEACTIVE, 0, &state, 0), 0);
    return state;
}

// The new state travels in the second argument; the pointer is passed but its value plays no part.
// The result is nonzero on success and is left for the caller to check.
int setState(int on, int fuWinIni)
{
    int unused = 0;
    return SystemParametersInfo(SPI_SETSCREENSAVEACTIVE, on, &unused, fuWinIni);
}

struct InitialCase {
    const char *name;
    QByteArray ini; ///< empty: no win.ini at all
    int expected;
};

class DesktopInitial : public ::testing::TestWithParam<InitialCase> { };

TEST_P(DesktopInitial, StartsFromWinIni)
{
    TestHome home;
    // An empty text means the file is not written at all, rather than written empty.
    if (!GetParam().ini.isEmpty()) {
        home.write(winIni, GetParam().ini);
    }
    EXPECT_EQ(readState(), GetParam().expected);
}

// Section and key are found in any case, and the number is read up to the first character that is
// no digit, so "1 ; on" is 1. A missing key and a missing file both mean off.
INSTANTIATE_TEST_SUITE_P(Cases, DesktopInitial,
                         ::testing::Values(InitialCase{"Active", iniActive, 1}, InitialCase{"Inactive", iniInactive, 0},
                                           InitialCase{"OtherCase", "[WINDOWS]\nscreensaveactive=1\n", 1},
                                           InitialCase{"KeyMissing", "[windows]\r\nBeep=yes\r\n", 0},
                                           InitialCase{"TrailingRemark", "[windows]\r\nScreenSaveActive=1 ; on\r\n", 1},
                                           InitialCase{"NoWinIni", {}, 0}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(Desktop, LiveStateOutlivesWinIni)
{
    TestHome home;
    home.write(winIni, iniInactive);
    // Any "on" value is stored as 1, so -1 reads back as 1. Without the update flag win.ini keeps
    // its 0, and the two now disagree on purpose.
    EXPECT_NE(setState(-1, 0), 0);
    EXPECT_EQ(home.read(winIni), iniInactive);
    EXPECT_EQ(readState(), 1);

    // The state lives in the session's runtime folder, where every later process finds it.
    home.mkdir(QStringLiteral("other-session"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.file(QStringLiteral("other-session"))));
    // The other runtime folder holds no state yet, so this reading starts from win.ini and gets 0.
    // Switching back finds the 1 set before.
    EXPECT_EQ(readState(), 0);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.runtimeDir()));
    EXPECT_EQ(readState(), 1);

    // The same check the other way round: win.ini says on, the live state off.
    home.write(winIni, iniActive);
    EXPECT_NE(setState(0, 0), 0);
    EXPECT_EQ(readState(), 0);
    EXPECT_EQ(home.read(winIni), iniActive);
}

TEST(Desktop, SessionKeepsTheStateItStartedWith)
{
    TestHome home;
    home.write(winIni, iniActive);
    TraceCapture capture;
    // This first reading fixes the session's state at 1, so it has to come before win.ini is
    // changed.
    EXPECT_EQ(readState(), 1);
    // win.ini changing later (another program editing it) does not change the live state.
    home.write(winIni, iniInactive);
    EXPECT_EQ(readState(), 1);
    EXPECT_TRUE(capture.events(QStringLiteral("profile")).isEmpty())
        << "the desktop's own reading is not a program call";
}

TEST(Desktop, UpdateIniFileRecordsState)
{
    TestHome home;
    home.write(winIni, iniActive);
    // With the flag one call changes both the live state and the file; -1 below is written to the
    // file as 1.
    EXPECT_NE(setState(0, SPIF_UPDATEINIFILE), 0);
    EXPECT_EQ(home.read(winIni), iniInactive);
    EXPECT_EQ(readState(), 0);

    EXPECT_NE(setState(-1, SPIF_UPDATEINIFILE), 0);
    EXPECT_EQ(home.read(winIni), iniActive);
    EXPECT_EQ(readState(), 1);
}

TEST(Desktop, FullRuntimeFolderFailsTheSetAndKeepsTheState)
{
    TestHome home;
    home.write(winIni, iniActive);
    // Private, as a session's runtime folder is (a new tmpfs is open to everyone).
    Tmpfs disk(home.runtimeDir(), QByteArrayLiteral("size=64k,mode=0700"));
    MOUNT_OR_SKIP(disk);
    // Reading first puts the state file in place while there is still room; the test compares its
    // content before and after the failed set.
    EXPECT_EQ(readState(), 1);
    const QByteArray before = home.read(QStringLiteral("run/solvenna-saveractive"));
    ASSERT_TRUE(disk.fill());

    // The set must fail without having emptied or shortened the old file, since the state is read
    // from it again.
    EXPECT_EQ(setState(0, 0), 0);
    EXPECT_EQ(home.read(QStringLiteral("run/solvenna-saveractive")), before);
    EXPECT_EQ(readState(), 1);
}

TEST(Desktop, RejectsBadCalls)
{
    TestHome home;
    home.write(winIni, iniActive);
    int value = 5;
    // A null pointer for the result and an action other than the two known ones both return 0, and
    // the caller's value stays at 5.
    EXPECT_EQ(SystemParametersInfo(SPI_GETSCREENSAVEACTIVE, 0, nullptr, 0), 0);
    EXPECT_EQ(SystemParametersInfo(15, 0, &value, 0), 0);
    EXPECT_EQ(value, 5);
}

TEST(Desktop, TracesCalls)
{
    TestHome home;
    TraceCapture capture;
    // One set and one get, in this order, give the two events below. The set is traced with the
    // state it stands for, 1, and not with the -1 passed in.
    setState(-1, SPIF_UPDATEINIFILE);
    readState();

    const QList<QJsonObject> events = capture.events(QStringLiteral("spi"));
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].value(QLatin1String("action")).toInt(), SPI_SETSCREENSAVEACTIVE);
    EXPECT_EQ(events[0].value(QLatin1String("value")).toInt(), 1);
    EXPECT_EQ(events[0].value(QLatin1String("fuWinIni")).toInt(), SPIF_UPDATEINIFILE);
    EXPECT_EQ(events[1].value(QLatin1String("action")).toInt(), SPI_GETSCREENSAVEACTIVE);
    EXPECT_EQ(events[1].value(QLatin1String("value")).toInt(), 1);
    EXPECT_EQ(events[1].value(QLatin1String("fuWinIni")).toInt(), 0);
}

} // namespace
