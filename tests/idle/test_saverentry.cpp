/*
 * Checks how the saver's settings are read from the Windows files of a temporary home. Each test
 * builds a TestHome and writes system.ini or win.ini into it before it asks, since the functions
 * tested take no path and have to find the files there. The table tests cover the program entry
 * and the timeout. The last test covers the switch that turns the saver on, which can change while
 * the program runs without win.ini changing.
 */
#include "idle/saverentry.h"

#include "platform/win16/desktop.h"
#include "support/testhome.h"

#include <QFile>

#include <gtest/gtest.h>

#include <string>

namespace {

// One system.ini, the file placed in the home and the answer expected. entry and names are
// separate because the text of the entry is reported even when no program can be run from it.
struct EntryCase {
    std::string name;
    QByteArray systemIni;
    QString programFile;    ///< below the home; empty for none
    bool executable = true; ///< of programFile
    QString entry;          ///< expected
    bool names = false;     ///< expected: hostPath is programFile
};

class SaverEntryCases : public ::testing::TestWithParam<EntryCase> { };

TEST_P(SaverEntryCases, NamesTheProgramOnlyWhenItIsOne)
{
    const EntryCase &c = GetParam();
    TestHome home;
    home.write(QStringLiteral("c/windows/system.ini"), c.systemIni);
    if (!c.programFile.isEmpty()) {
        home.write(c.programFile, "#!/bin/sh\n");
        if (c.executable) {
            // Grants the owner the right to execute. The NotExecutable case skips this step, so
            // its file exists but is no program.
            QFile::setPermissions(home.file(c.programFile), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }
    const idle::SaverProgram program = idle::saverProgram();
    EXPECT_EQ(program.entry, c.entry);
    // An entry that leads to no program must give an empty host path and not the path of the file
    // that was found.
    EXPECT_EQ(program.hostPath, c.names ? home.file(c.programFile) : QString());
}

// Folder points at the directory that holds system.ini, so it exists, and directories usually
// carry the execute bit too; the reader has to ask for a file as well.
INSTANTIATE_TEST_SUITE_P(
    Entries, SaverEntryCases,
    ::testing::Values(
        // The Windows directory and the file as the setup dialog writes them, matched without regard to case.
        EntryCase{"DosPathOfAProgram", "[boot]\r\nscrnsave.exe=C:\\WINDOWS\\SSSOLVEN.SCR\r\n",
                  QStringLiteral("c/windows/sssolven.scr"), true, QStringLiteral("C:\\WINDOWS\\SSSOLVEN.SCR"), true},
        EntryCase{"HostPathOfAProgram", "[boot]\nscrnsave.exe=C:\\X\\SAVER\n", QStringLiteral("c/x/saver"), true,
                  QStringLiteral("C:\\X\\SAVER"), true},
        EntryCase{
            "EmptyEntry", "[boot]\r\nscrnsave.exe=\r\n", QStringLiteral("c/windows/sssolven.scr"), true, {}, false},
        EntryCase{"NoEntry", "[boot]\r\nshell=progman.exe\r\n", {}, true, {}, false},
        EntryCase{"MissingFile",
                  "[boot]\r\nscrnsave.exe=C:\\WINDOWS\\GONE.SCR\r\n",
                  {},
                  true,
                  QStringLiteral("C:\\WINDOWS\\GONE.SCR"),
                  false},
        EntryCase{"NotExecutable", "[boot]\r\nscrnsave.exe=C:\\WINDOWS\\PLAIN.SCR\r\n",
                  QStringLiteral("c/windows/plain.scr"), false, QStringLiteral("C:\\WINDOWS\\PLAIN.SCR"), false},
        EntryCase{"Folder", "[boot]\r\nscrnsave.exe=C:\\WINDOWS\r\n", {}, true, QStringLiteral("C:\\WINDOWS"), false}),
    [](const auto &param) { return param.param.name; });

// timeoutMs is in milliseconds while win.ini counts seconds. 0 is the answer for a timeout that is
// missing, unreadable or negative.
struct TimeoutCase {
    std::string name;
    QByteArray winIni;
    qint64 timeoutMs;
};

class SaverTimeoutCases : public ::testing::TestWithParam<TimeoutCase> { };

TEST_P(SaverTimeoutCases, ReadsSecondsFromWinIni)
{
    TestHome home;
    home.write(QStringLiteral("c/windows/win.ini"), GetParam().winIni);
    EXPECT_EQ(idle::saverTimeoutMs(), GetParam().timeoutMs);
}

// Reading stops after the leading digits, so "60 ; a minute" gives 60 seconds, or 60000 ms. The
// huge number is held at 999999999 seconds, which makes 999999999000 ms: too much for 32 bits, but
// positive in a qint64.
INSTANTIATE_TEST_SUITE_P(
    Timeouts, SaverTimeoutCases,
    ::testing::Values(TimeoutCase{"Seconds", "[windows]\r\nScreenSaveTimeOut=300\r\n", 300000},
                      TimeoutCase{"LeadingDigits", "[Windows]\r\nscreensavetimeout=60 ; a minute\r\n", 60000},
                      TimeoutCase{"Missing", "[windows]\r\nScreenSaveActive=1\r\n", 0},
                      TimeoutCase{"Zero", "[windows]\r\nScreenSaveTimeOut=0\r\n", 0},
                      TimeoutCase{"NotANumber", "[windows]\r\nScreenSaveTimeOut=soon\r\n", 0},
                      TimeoutCase{"Negative", "[windows]\r\nScreenSaveTimeOut=-5\r\n", 0},
                      TimeoutCase{"HugeStaysPositive", "[windows]\r\nScreenSaveTimeOut=99999999999999999999\r\n",
                                  999999999000LL}),
    [](const auto &param) { return param.param.name; });

TEST(SaverActive, FollowsTheDesktopsLiveState)
{
    TestHome home;
    home.write(QStringLiteral("c/windows/win.ini"), "[windows]\r\nScreenSaveActive=0\r\n");
    EXPECT_FALSE(idle::saverActive());
    // The setup dialog switches the live state; win.ini keeps what it recorded.
    int unused = 0;
    // The 1 switches the saver on, and the last argument of 0 asks for no update of win.ini. The
    // file therefore still says 0 when saverActive answers true.
    platform::SystemParametersInfo(platform::SPI_SETSCREENSAVEACTIVE, 1, &unused, 0);
    EXPECT_TRUE(idle::saverActive());
}

} // namespace
