// The entry routine, run as the real program: instance test, mode selection,
// screen classes, the missing settings file and the desktop's saver state.
#include "platform/process/arguments.h"
#include "platform/win16/desktop.h"
#include "start/entry.h"
#include "support/program.h"
#include "support/testhome.h"
#include "support/xvfb.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A complete small settings file for tests whose subject is something else. It names folders
// without a trailing backslash and has no SOUND or CD_DIR line.
const QByteArray basicIni
    = "[Solvenna]\r\nIMG_DIR=C:\\SOLVENNA\\IMAGES\r\nMAIN_DIR=c:\\solvenna\r\nSTYLE=2\r\nSPEED=9\r\n";

// Reads the first "mode" event. If the member is absent the result is an empty string, which
// equals neither "setup" nor "saver", so a comparison fails instead of passing by chance.
QString modeOf(const ProgramRun &run)
{
    return run.first(QStringLiteral("mode")).value(QStringLiteral("mode")).toString();
}

// The class changes at 650 and at 810 pixels, and the pairs 649/650 and 809/810 pin both edges.
// The usual widths 640, 800 and 1024 thus fall into classes 0, 1 and 2, and 320 and 3840 stay
// within the outer classes.
TEST(ScreenClass, ByWidthInPixels)
{
    const struct {
        int pixels;
        int screenClass;
    } cases[] = {{320, 0}, {640, 0}, {649, 0}, {650, 1}, {800, 1}, {809, 1}, {810, 2}, {1024, 2}, {1280, 2}, {3840, 2}};
    for (const auto &c : cases) {
        EXPECT_EQ(screenClassForWidth(c.pixels), c.screenClass) << c.pixels;
    }
}

// Setup needs exactly one argument that equals "/c" in case and length. Options that Qt handles
// itself, such as -reverse and -style, still count as arguments, so "/c" behind them selects the
// saver.
TEST(Entry, OnlyTheExactSwitchSelectsSetup)
{
    const struct {
        QStringList arguments;
        const char *mode;
    } cases[] = {
        {{QStringLiteral("/c")}, "setup"},
        {{QStringLiteral("/C")}, "saver"},
        {{QStringLiteral("/c ")}, "saver"},
        {{QStringLiteral("/c"), QStringLiteral("x")}, "saver"},
        {{QStringLiteral("/s")}, "saver"},
        {{QStringLiteral("c")}, "saver"},
        {{QStringLiteral("-reverse"), QStringLiteral("/c")}, "saver"},
        {{QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("/c")}, "saver"},
        {{}, "saver"},
    };
    TestHome home;
    home.write(QStringLiteral("c/windows/Solvenna.ini"), basicIni);
    // No pictures: the setup dialog reports it and closes by itself.
    QProcessEnvironment env = home.environment();
    // Lets the message box about missing pictures be answered without a user; otherwise the setup
    // run would wait in it.
    env.insert(QStringLiteral("SOLVENNA_AUTOANSWER"), QStringLiteral("1"));
    for (const auto &c : cases) {
        const ProgramRun run = runProgram(c.arguments, env);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(modeOf(run), QString::fromLatin1(c.mode)) << c.arguments.join(u'|').toStdString();
    }
}

TEST(Entry, TracesTheSettingsOnceTheScreenIsClassified)
{
    TestHome home;
    // The keys are repeated and spelt differently on purpose, and the last IMG_DIR line supplies
    // the folder. MAIN_DIR is split at its first equals sign, so C:\A=B stays whole and gains a
    // backslash.
    home.write(QStringLiteral("c/windows/Solvenna.ini"),
               "IMG_DIR = c:\\saver\\img\r\nimg_dir=c:\\other\r\nMAIN_DIR=C:\\A=B\r\nSPEED=120\r\n"
               "STYLE=12\r\nIMG_DIR=C:\\SOUND\\\r\n[options]\r\n\r\n");
    const ProgramRun run = runProgram({}, home.environment());
    ASSERT_TRUE(run.finished);

    const auto settings = run.events(QStringLiteral("settings"));
    ASSERT_EQ(settings.size(), 1);
    const QJsonObject s = settings.first();
    EXPECT_EQ(s[QStringLiteral("IniPath")].toString(), QStringLiteral("C:\\WINDOWS\\Solvenna.ini"));
    EXPECT_EQ(s[QStringLiteral("ImageDir")].toString(), QStringLiteral("C:\\SOUND\\"));
    EXPECT_EQ(s[QStringLiteral("MainDir")].toString(), QStringLiteral("C:\\A=B\\"));
    EXPECT_EQ(s[QStringLiteral("CdSoundDir")].toString(), QString());
    // SPEED=120 arrives as 12 and STYLE=12 as 1: digits beyond the second and the first are
    // dropped. SOUND has no line at all and comes out as 0.
    EXPECT_EQ(s[QStringLiteral("Speed")].toInt(), 12);
    EXPECT_EQ(s[QStringLiteral("Style")].toInt(), 1);
    EXPECT_EQ(s[QStringLiteral("Sound")].toInt(), 0);
    EXPECT_EQ(s[QStringLiteral("ScreenClass")].toInt(), 1); // the offscreen screen is 800 pixels wide
    EXPECT_EQ(s[QStringLiteral("SetupMode")].toBool(), false);
    EXPECT_EQ(s[QStringLiteral("LineBreak")].toString(), QString());

    // The hourglass goes up before anything else is read.
    EXPECT_EQ(run.first(QStringLiteral("pointer"))[QStringLiteral("value")].toInt(), 11);
    EXPECT_EQ(modeOf(run), QStringLiteral("saver"));
    EXPECT_EQ(run.first(QStringLiteral("exit"))[QStringLiteral("code")].toInt(), 0);
}

// The program stops before it has chosen a mode, traced its settings or asked for the desktop's
// saver state, so both command lines must end alike, with one message and the same exit code.
TEST(Entry, MissingSettingsFileEndsTheProgramInBothModes)
{
    for (const QStringList &arguments : {QStringList{QStringLiteral("/c")}, QStringList{}}) {
        TestHome home;
        QProcessEnvironment env = home.environment();
        env.insert(QStringLiteral("SOLVENNA_AUTOANSWER"), QStringLiteral("1"));
        const ProgramRun run = runProgram(arguments, env);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, ExitNoSettings);

        const auto boxes = run.events(QStringLiteral("msgbox"));
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0][QStringLiteral("text")].toString(),
                  QStringLiteral("Couldn't find 'Solvenna.ini' in the Windows directory"));
        EXPECT_EQ(boxes[0][QStringLiteral("title")].toString(), QStringLiteral("Error Loading"));
        // 48 is MB_ICONEXCLAMATION with a single OK button.
        EXPECT_EQ(boxes[0][QStringLiteral("flags")].toInt(), 48);
        EXPECT_TRUE(run.events(QStringLiteral("mode")).isEmpty());
        EXPECT_TRUE(run.events(QStringLiteral("settings")).isEmpty());
        EXPECT_TRUE(run.events(QStringLiteral("spi")).isEmpty()) << "the desktop's saver state was touched";
    }
}

TEST(Entry, SecondInstanceEndsSilentlyAndTheLockDiesWithItsHolder)
{
    TestHome home; // no settings file: the first instance waits in its message box, holding the lock
    QProcessEnvironment env = home.environment();
    const QString firstTrace = home.file(QStringLiteral("first.jsonl"));
    // The first instance traces to a file of its own, so the trace checked for the second one
    // holds nothing from the first.
    env.insert(QStringLiteral("SOLVENNA_TRACE"), firstTrace);
    // Without the automatic answer the message box stays open, which keeps the first instance
    // alive and the lock held.
    env.remove(QStringLiteral("SOLVENNA_AUTOANSWER"));

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(SOLVENNA_PROGRAM), {QStringLiteral("/c")});
    ASSERT_TRUE(first.waitForStarted());
    // The hourglass is set right after the instance test, so the lock is held from then on.
    QTRY_VERIFY_WITH_TIMEOUT(!traceEvents(readTrace(firstTrace), QStringLiteral("pointer")).isEmpty(), 20000);

    // With valid settings in place a second instance has no other reason to stop. Its empty trace
    // and exit code 0 therefore come from the instance test.
    home.write(QStringLiteral("c/windows/Solvenna.ini"), basicIni);
    for (const QStringList &arguments : {QStringList{QStringLiteral("/c")}, QStringList{}}) {
        const ProgramRun second = runProgram(arguments, home.environment());
        ASSERT_TRUE(second.finished);
        EXPECT_EQ(second.exitCode, 0);
        EXPECT_TRUE(second.trace.isEmpty()) << "the second instance did something";
    }

    // On Unix kill() sends SIGKILL, so the first instance gets no chance to release anything
    // itself. The third run succeeds just if the lock vanishes together with its process.
    first.kill();
    ASSERT_TRUE(first.waitForFinished());
    const ProgramRun third = runProgram({}, home.environment());
    ASSERT_TRUE(third.finished);
    EXPECT_EQ(modeOf(third), QStringLiteral("saver"));
}

// The defaulted comparison covers all three members, so two lists of calls are equal when they
// match call by call and in the same order.
struct SpiCall {
    int action;
    int value;
    int fuWinIni;
    bool operator==(const SpiCall &) const = default;
};

// Keeps the order of the trace, which matters because the saver has to be queried, switched off
// and switched on again in that sequence.
std::vector<SpiCall> spiCalls(const ProgramRun &run)
{
    std::vector<SpiCall> calls;
    for (const QJsonObject &e : run.events(QStringLiteral("spi"))) {
        calls.push_back({e[QStringLiteral("action")].toInt(), e[QStringLiteral("value")].toInt(),
                         e[QStringLiteral("fuWinIni")].toInt()});
    }
    return calls;
}

TEST(Entry, SetupSwitchesAnActiveDesktopSaverOffWhileOpenAndOnAgain)
{
    // No pictures: the dialog reports it and closes at once without saving, as after Cancel.
    const struct {
        // Action 16 queries the state and 17 sets it. An active saver gives the query answered 1,
        // then off, then on; an inactive one gives the query alone, as there is nothing to switch
        // or restore. The last member is 0 throughout, so win.ini is not rewritten.
        QByteArray winIni;
        std::vector<SpiCall> calls;
    } cases[] = {
        {"[windows]\r\nScreenSaveActive=1\r\n", {{16, 1, 0}, {17, 0, 0}, {17, 1, 0}}},
        {"[windows]\r\nScreenSaveActive=0\r\n", {{16, 0, 0}}},
    };
    for (const auto &c : cases) {
        TestHome home;
        home.write(QStringLiteral("c/windows/Solvenna.ini"), basicIni);
        home.write(QStringLiteral("c/windows/win.ini"), c.winIni);

        QProcessEnvironment env = home.environment();
        env.insert(QStringLiteral("SOLVENNA_AUTOANSWER"), QStringLiteral("1"));
        const ProgramRun setup = runProgram({QStringLiteral("/c")}, env);
        ASSERT_TRUE(setup.finished);
        EXPECT_EQ(spiCalls(setup), c.calls) << c.winIni.toStdString();
        EXPECT_EQ(home.read(QStringLiteral("c/windows/win.ini")), c.winIni) << "live changes only";

        const ProgramRun saver = runProgram({}, home.environment());
        EXPECT_TRUE(spiCalls(saver).empty()) << "saver mode must not touch the desktop's saver state";
    }
}

// Asks within the test's own process, so it reflects runs made by calling Main directly and not
// those started through runProgram.
bool desktopSaverActive()
{
    int active = 0;
    platform::SystemParametersInfo(platform::SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
    return active != 0;
}

// In-process runs of the entry routine, with the windows replaced by probes.
TEST(Main, ModesSetTheirOwnValuesBeforeTheWindowOpens)
{
    TestHome home;
    home.write(QStringLiteral("c/windows/Solvenna.ini"), basicIni);

    platform::app::setArguments({QStringLiteral("/c")});
    // Counted because the expectations inside the callback would go unnoticed if Main did not call
    // it.
    int setupRuns = 0;
    EXPECT_EQ(Main({[&](const Settings &settings, const std::function<void(bool)> &) {
                        ++setupRuns;
                        EXPECT_TRUE(settings.SetupMode);
                        EXPECT_EQ(settings.LineBreak, QStringLiteral("\n\r"));
                        // The help path is expected in capitals, although basicIni spells MAIN_DIR
                        // as c:\solvenna.
                        EXPECT_EQ(platform::app::helpFile(), QStringLiteral("C:\\SOLVENNA\\SOLVENNA.HLP"));
                    },
                    [](const Settings &) { ADD_FAILURE() << "setup mode loaded the show window"; }}),
              ExitOk);
    EXPECT_EQ(setupRuns, 1);

    // Help file and arguments outlive the first call of Main. If the help file were not cleared
    // here, the check for an empty one in saver mode would see the path left by setup.
    platform::app::setHelpFile({});
    platform::app::setArguments({});
    int showLoads = 0;
    EXPECT_EQ(Main({[](const Settings &, const std::function<void(bool)> &) {
                        ADD_FAILURE() << "saver mode opened the setup dialog";
                    },
                    [&](const Settings &settings) {
                        ++showLoads;
                        EXPECT_FALSE(settings.SetupMode);
                        EXPECT_TRUE(settings.LineBreak.isEmpty());
                        EXPECT_TRUE(platform::app::helpFile().isEmpty());
                    }}),
              ExitOk);
    EXPECT_EQ(showLoads, 1);
}

// Each case ends in the opposite of its starting state, so neither result could come from
// restoring the old one. Once the dialog has reported a choice, that choice stands after Main
// returns.
TEST(Main, TheDialogsChoiceDecidesTheDesktopSaverAfterSetup)
{
    const struct {
        const char *winIni;
        bool dialogSets;
        bool activeAfter;
    } cases[] = {
        {"[windows]\r\nScreenSaveActive=0\r\n", true, true},   // made this the desktop's saver
        {"[windows]\r\nScreenSaveActive=1\r\n", false, false}, // emptied the saver entry
    };
    for (const auto &c : cases) {
        TestHome home;
        home.write(QStringLiteral("c/windows/Solvenna.ini"), basicIni);
        home.write(QStringLiteral("c/windows/win.ini"), c.winIni);
        platform::app::setArguments({QStringLiteral("/c")});
        bool offWhileOpen = true;
        // The callback stands in for the dialog: it notes the state while "open" and then reports
        // a choice. The show window is an empty function, which would throw if setup mode called
        // it.
        Main({[&](const Settings &, const std::function<void(bool)> &setScreenSaveActive) {
                  offWhileOpen = !desktopSaverActive();
                  setScreenSaveActive(c.dialogSets);
              },
              {}});
        EXPECT_TRUE(offWhileOpen);
        EXPECT_EQ(desktopSaverActive(), c.activeAfter) << c.winIni;
    }
}

// Without a session bus libdbus starts one (dbus-launch) for the first D-Bus
// user, Qt's accessibility bridge when the show's window opens: a fork and exec
// before the first picture, and a bus left running after the show.
TEST(Entry, ShowWithoutASessionBusStartsNone)
{
    XvfbServer xvfb(QStringLiteral("640x480x24"));
    if (!xvfb.isRunning()) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    TestHome home;
    home.write(QStringLiteral("c/windows/Solvenna.ini"), basicIni);
    // A real JPEG is encoded in memory and stored under the .SVB name, so that the show has a
    // picture it can decode and reaches its first transition.
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "jpeg"));
    home.write(QStringLiteral("c/solvenna/images/SLV0001.SVB"), jpeg);
    home.write(QStringLiteral("c/solvenna/images/Solvenna.dat"), "SLV0001\r\n");
    // A dbus-launch first on the PATH that only says it was run.
    const QString launched = home.file(QStringLiteral("launched"));
    // The script appends its arguments to the file named by LAUNCHED and fails, so the mere
    // existence of that file proves a launch without any bus being started.
    home.write(QStringLiteral("bin/dbus-launch"), "#!/bin/sh\necho \"$@\" >> \"$LAUNCHED\"\nexit 1\n");
    // The file needs execute permission, or a search along the PATH would pass over it.
    QFile::setPermissions(home.file(QStringLiteral("bin/dbus-launch")), QFile::ReadOwner | QFile::ExeOwner);

    QProcessEnvironment env = home.environment();
    // A real X display is used here so that the show's window opens through xcb, with the session
    // bus address removed and the fake launcher's folder first on the PATH.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), xvfb.display());
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("LAUNCHED"), launched);
    env.insert(QStringLiteral("PATH"), home.file(QStringLiteral("bin")) + u':' + env.value(QStringLiteral("PATH")));
    // Started directly and not through runProgram, because the show is still running when the test
    // has seen enough and has to be ended from here.
    QProcess show;
    show.setProcessEnvironment(env);
    show.start(QStringLiteral(SOLVENNA_PROGRAM), {});
    ASSERT_TRUE(show.waitForStarted());
    QElapsedTimer clock;
    clock.start();
    // Polls the trace until the first transition appears, for at most 20 seconds, and leaves early
    // when it does.
    while (traceEvents(readTrace(home.traceFile()), QStringLiteral("transition")).isEmpty()
           && clock.elapsed() < 20000) {
        QTest::qWait(20);
    }
    show.terminate();
    show.waitForFinished(5000);
    // Without a picture on screen the missing launch file would prove nothing, so this has to hold
    // before the last check.
    ASSERT_FALSE(traceEvents(readTrace(home.traceFile()), QStringLiteral("transition")).isEmpty())
        << "no picture shown";
    EXPECT_FALSE(QFile::exists(launched))
        << "dbus-launch was run: " << home.read(QStringLiteral("launched")).toStdString();
}

// Runs the program on displays of three widths, so the class comes from the screen Qt reports: 640
// gives 0, 800 gives 1 and 1024 gives 2. Each round has its own server, which goes out of scope
// before the next one starts.
TEST(Entry, ScreenClassFollowsTheRealScreenWidth)
{
    const struct {
        const char *screen;
        int screenClass;
    } cases[] = {{"640x480x24", 0}, {"800x600x24", 1}, {"1024x768x24", 2}};
    TestHome home;
    home.write(QStringLiteral("c/windows/Solvenna.ini"), basicIni);
    for (const auto &c : cases) {
        XvfbServer xvfb(QString::fromLatin1(c.screen));
        if (!xvfb.isRunning()) {
            GTEST_SKIP() << "Xvfb is not available";
        }
        QProcessEnvironment env = home.environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), xvfb.display());
        const ProgramRun run = runProgram({}, env);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.first(QStringLiteral("settings"))[QStringLiteral("ScreenClass")].toInt(), c.screenClass)
            << c.screen;
    }
}

} // namespace
