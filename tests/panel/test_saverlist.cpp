// The panel's choices and the settings it reads: savers found in the Windows
// directory and on the system, the chosen entry found among them, the idle time.
#include "panel/saverlist.h"

#include "support/testhome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh home, so the savers it finds are the ones it made with program() or
// linked itself.
class SaverList : public ::testing::Test {
protected:
    /** An executable (or, with executable false, a plain) file below the home. @return its host path */
    QString program(const QString &relative, bool executable = true)
    {
        home.write(relative, "#!/bin/sh\n");
        const QString path = home.file(relative);
        // Sets the whole permission set rather than adding to it, so a plain file surely lacks the
        // execute bit whatever the umask was.
        QFile::setPermissions(path, executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                               : QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }

    static QStringList labels(const QList<panel::Saver> &savers)
    {
        QStringList result;
        for (const panel::Saver &s : savers) {
            result.append(s.label);
        }
        return result;
    }

    TestHome home;
};

// NOTRUN.SCR drops out for want of the execute bit and notepad.exe for its extension. The Windows
// savers come sorted without regard to case, hence Alpha, SSSOLVEN, zebra.
TEST_F(SaverList, WindowsDirectorySaversOfAnyCaseThenInstalledOnesEachOnce)
{
    program(QStringLiteral("c/windows/zebra.scr"));
    program(QStringLiteral("c/windows/Alpha.Scr"));
    program(QStringLiteral("c/windows/NOTRUN.SCR"), false);
    program(QStringLiteral("c/windows/notepad.exe"));
    const QString installed = program(QStringLiteral("usr/bin/sssolven"));
    const QString other = program(QStringLiteral("opt/bin/sssolven"));
    // SSSOLVEN.SCR runs the installed program: that one is not offered twice.
    ASSERT_TRUE(QFile::link(installed, home.file(QStringLiteral("c/windows/SSSOLVEN.SCR"))));

    // The list of folders holds a missing one and usr/bin twice; neither may cause a failure or a
    // second entry. The program in opt/bin is a different file from the link's target, so it
    // stays, with its path in the label.
    const QList<panel::Saver> savers
        = panel::findSavers({home.file(QStringLiteral("usr/bin")), home.file(QStringLiteral("nowhere")),
                             home.file(QStringLiteral("opt/bin")), home.file(QStringLiteral("usr/bin"))});
    EXPECT_EQ(labels(savers),
              (QStringList{QStringLiteral("(None)"), QStringLiteral("Alpha"), QStringLiteral("SSSOLVEN"),
                           QStringLiteral("zebra"), QStringLiteral("Solvenna (%1)").arg(other)}));
    // Stops the test here if the count is wrong, as the lines below index into the list.
    ASSERT_EQ(savers.size(), 5);
    EXPECT_EQ(savers[0].entry, QString());
    EXPECT_EQ(savers[0].hostPath, QString());
    // A saver from the Windows directory is entered by its DOS path, with the file name in its own
    // case, while hostPath holds the real file. One found on the system is entered by its host
    // path.
    EXPECT_EQ(savers[1].entry, QStringLiteral("C:\\WINDOWS\\Alpha.Scr"));
    EXPECT_EQ(savers[1].hostPath, home.file(QStringLiteral("c/windows/Alpha.Scr")));
    EXPECT_EQ(savers[4].entry, other);
}

TEST_F(SaverList, ChosenEntryIsFoundByNameOrByProgram)
{
    const QString installed = program(QStringLiteral("usr/bin/sssolven"));
    program(QStringLiteral("c/windows/Other.scr"));
    ASSERT_TRUE(QFile::link(installed, home.file(QStringLiteral("c/windows/SSSOLVEN.SCR"))));
    const QList<panel::Saver> savers = panel::findSavers({home.file(QStringLiteral("usr/bin"))});
    // The order is (None), Other, SSSOLVEN, which gives the indexes 0, 1 and 2 expected below.
    ASSERT_EQ(savers.size(), 3);

    EXPECT_EQ(panel::indexOfEntry(savers, QString()), 0);
    EXPECT_EQ(panel::indexOfEntry(savers, QStringLiteral("c:\\windows\\other.SCR")), 1) << "case ignored";
    // Spaces around the entry are ignored.
    EXPECT_EQ(panel::indexOfEntry(savers, QStringLiteral(" C:\\WINDOWS\\SSSOLVEN.SCR ")), 2);
    EXPECT_EQ(panel::indexOfEntry(savers, installed), 2) << "the same program under its installed name";
    EXPECT_EQ(panel::indexOfEntry(savers, QStringLiteral("C:\\WINDOWS\\GONE.SCR")), -1);

    // An entry that indexOfEntry() answers with -1 can still be shown: the entry is kept
    // unchanged, and the empty host path tells that there is no program to run.
    const panel::Saver gone = panel::unlistedSaver(QStringLiteral("C:\\WINDOWS\\GONE.SCR"));
    EXPECT_EQ(gone.label, QStringLiteral("C:\\WINDOWS\\GONE.SCR (not found)"));
    EXPECT_EQ(gone.entry, QStringLiteral("C:\\WINDOWS\\GONE.SCR"));
    EXPECT_TRUE(gone.hostPath.isEmpty());
}

// A line break inside a name would split the scrnsave.exe line of system.ini in two. The rule
// covers the folder as well: sssolven has a plain name, but its path holds a line break.
TEST_F(SaverList, NamesWithControlCharactersAreNotOfferedNorWritten)
{
    program(QStringLiteral("c/windows/new\nline.SCR"));
    program(QStringLiteral("c/windows/tab\tbed.scr"));
    program(QStringLiteral("c/windows/Fine.scr"));
    program(QStringLiteral("opt/bad\nfolder/sssolven"));
    home.write(QStringLiteral("c/windows/system.ini"), "[boot]\r\nscrnsave.exe=C:\\WINDOWS\\Fine.scr\r\n");

    const QList<panel::Saver> savers = panel::findSavers({home.file(QStringLiteral("opt/bad\nfolder"))});
    EXPECT_EQ(labels(savers), (QStringList{QStringLiteral("(None)"), QStringLiteral("Fine")}));

    // Chosen all the same (a list built elsewhere): system.ini keeps its line and no stray one is added.
    QString why;
    // The refusal must give a reason and leave the file the same byte for byte, so the earlier
    // choice is still read back afterwards.
    EXPECT_FALSE(panel::setSaverEntry(QStringLiteral("C:\\WINDOWS\\new\nline.SCR"), &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(home.read(QStringLiteral("c/windows/system.ini")),
              QByteArray("[boot]\r\nscrnsave.exe=C:\\WINDOWS\\Fine.scr\r\n"));
    EXPECT_EQ(panel::saverEntry(), QStringLiteral("C:\\WINDOWS\\Fine.scr"));
}

struct TimeoutCase {
    const char *stored; ///< the win.ini value; nullptr: no such key
    int minutes;
};

class Timeout : public ::testing::TestWithParam<TimeoutCase> { };

TEST_P(Timeout, ReadsWholeMinutes)
{
    TestHome home;
    QByteArray ini = "[windows]\r\n";
    // A null value leaves the key out altogether, which is a different case from a key holding
    // "0", though both read as 0 minutes.
    if (GetParam().stored) {
        ini += QByteArray("ScreenSaveTimeOut=") + GetParam().stored + "\r\n";
    }
    home.write(QStringLiteral("c/windows/win.ini"), ini);
    EXPECT_EQ(panel::timeoutMinutes(), GetParam().minutes);
}

// Part minutes round up: 90 seconds give 2, and 20 give 1 rather than the 0 that the panel shows
// as "Never". Leading digits count, so "120s" is 120 seconds, and text without any gives 0. The
// last number is too large for 64 bits; it must come out as a large bounded value, 16666667
// minutes or roughly 1000000000 seconds, and not wrap round to something small or negative.
INSTANTIATE_TEST_SUITE_P(Values, Timeout,
                         ::testing::Values(TimeoutCase{nullptr, 0}, TimeoutCase{"0", 0}, TimeoutCase{"300", 5},
                                           TimeoutCase{" 600 ", 10}, TimeoutCase{"90", 2}, TimeoutCase{"20", 1},
                                           TimeoutCase{"120s", 2}, TimeoutCase{"abc", 0},
                                           TimeoutCase{"99999999999999999999", 16666667}));

} // namespace
