#include "home/homelayout.h"

#include "platform/dospath.h"
#include "start/globals.h"
#include "start/settings.h"
#include "support/testhome.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <gtest/gtest.h>

namespace {

const home::Sources sources{QStringLiteral(SOLVENNA_PROGRAM), QStringLiteral(SOLVENNA_SOURCE_DIR "/data/SOLVENNA.HLP")};

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/** Every path below the home with its contents (or link target), to see that nothing changed. */
QMap<QString, QByteArray> snapshot(const TestHome &home)
{
    QMap<QString, QByteArray> all;
    QDirIterator it(home.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        all[info.filePath()] = info.isSymLink() ? info.symLinkTarget().toUtf8()
                               : info.isFile()  ? readFile(info.filePath())
                                                : QByteArray("dir");
    }
    return all;
}

TEST(HomeLayout, FreshHomeRunsTheProgram)
{
    TestHome home; // holds an empty c/windows: its spelling is kept
    const home::Report report = home::layOutHome(sources);
    EXPECT_TRUE(report.ok()) << report.problems.join(u'\n').toStdString();

    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("c/WINDOWS")))) << "a second Windows directory";
    EXPECT_EQ(home.read(QStringLiteral("c/windows/system.ini")), QByteArray("[boot]\r\nscrnsave.exe=\r\n"));
    EXPECT_EQ(home.read(QStringLiteral("c/windows/win.ini")),
              QByteArray("[windows]\r\nScreenSaveActive=1\r\nScreenSaveTimeOut=300\r\n"));

    // The entry the setup dialog writes names the program itself.
    const QFileInfo saver(platform::dos::toHost(QStringLiteral("C:\\WINDOWS\\SSSOLVEN.SCR")));
    EXPECT_TRUE(saver.isSymLink());
    EXPECT_EQ(saver.canonicalFilePath(), QFileInfo(sources.program).canonicalFilePath());
    EXPECT_TRUE(saver.isExecutable());

    // The program reads the settings and finds its folders.
    resetGlobals();
    ASSERT_TRUE(LoadSettings());
    EXPECT_EQ(globals().ImageDir, QStringLiteral("C:\\SOLVENNA\\IMAGES\\"));
    EXPECT_EQ(globals().MainDir, QStringLiteral("C:\\SOLVENNA\\"));
    EXPECT_EQ(globals().Speed, 15);
    EXPECT_TRUE(globals().FillScreen) << "a new home fills the screen";
    EXPECT_FALSE(globals().AllMonitors);
    EXPECT_EQ(readFile(platform::dos::toHost(globals().MainDir + QStringLiteral("SOLVENNA.HLP"))),
              readFile(sources.helpFile));
    const QDir images(platform::dos::toHost(globals().ImageDir));
    EXPECT_TRUE(images.exists());
    EXPECT_TRUE(images.isEmpty());
}

TEST(HomeLayout, CompletesAHomeWithoutReplacingAnything)
{
    TestHome home;
    const QByteArray settings = "IMG_DIR=c:\\pics\r\nMAIN_DIR=C:\\APP\\\r\nSPEED=4\r\n";
    const QByteArray system = "[boot]\r\nscrnsave.exe=C:\\WINDOWS\\OTHER.SCR\r\n";
    home.write(QStringLiteral("c/windows/solvenna.ini"), settings);
    home.write(QStringLiteral("c/windows/SYSTEM.INI"), system);
    home.write(QStringLiteral("c/windows/win.ini"), "[windows]\nScreenSaveActive=0\n");
    home.write(QStringLiteral("c/app/solvenna.hlp"), "my own help");

    const home::Report report = home::layOutHome(sources);
    EXPECT_TRUE(report.ok()) << report.problems.join(u'\n').toStdString();

    EXPECT_EQ(home.read(QStringLiteral("c/windows/solvenna.ini")), settings);
    EXPECT_EQ(home.read(QStringLiteral("c/windows/SYSTEM.INI")), system);
    // Only the missing idle time is added, in the file's own line ends.
    EXPECT_EQ(home.read(QStringLiteral("c/windows/win.ini")),
              QByteArray("[windows]\nScreenSaveActive=0\nScreenSaveTimeOut=300\n"));
    EXPECT_EQ(home.read(QStringLiteral("c/app/solvenna.hlp")), QByteArray("my own help"));
    EXPECT_EQ(QDir(home.file(QStringLiteral("c/windows"))).entryList(QDir::Files).size(), 4)
        << QDir(home.file(QStringLiteral("c/windows"))).entryList(QDir::Files).join(u' ').toStdString();
    // The image folder that the settings name, spelled as they spell it.
    EXPECT_TRUE(QFileInfo(home.file(QStringLiteral("c/PICS"))).isDir());
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("c/SOLVENNA"))));
}

TEST(HomeLayout, SecondRunChangesNothing)
{
    TestHome home;
    ASSERT_TRUE(home::layOutHome(sources).ok());
    const auto before = snapshot(home);
    const home::Report again = home::layOutHome(sources);
    EXPECT_TRUE(again.ok());
    EXPECT_TRUE(again.made.isEmpty()) << again.made.join(u' ').toStdString();
    EXPECT_EQ(snapshot(home), before);
}

TEST(HomeLayout, SaysWhatItCannotDoAndLeavesItAlone)
{
    TestHome home;
    home.write(QStringLiteral("c/windows/SSSOLVEN.SCR"), "not a program");
    const home::Report report = home::layOutHome({sources.program, home.file(QStringLiteral("no/such/SOLVENNA.HLP"))});
    EXPECT_FALSE(report.ok());
    ASSERT_EQ(report.problems.size(), 2) << report.problems.join(u'\n').toStdString();
    EXPECT_TRUE(report.problems[0].contains(QStringLiteral("SSSOLVEN.SCR is there but is no program")));
    EXPECT_TRUE(report.problems[1].contains(QStringLiteral("cannot read"))) << report.problems[1].toStdString();
    EXPECT_EQ(home.read(QStringLiteral("c/windows/SSSOLVEN.SCR")), QByteArray("not a program"));
    // The rest of the home is laid out all the same.
    EXPECT_TRUE(QFileInfo(home.file(QStringLiteral("c/SOLVENNA/IMAGES"))).isDir());

    TestHome other;
    const home::Report noProgram = home::layOutHome({home.file(QStringLiteral("no/sssolven")), sources.helpFile});
    ASSERT_EQ(noProgram.problems.size(), 1);
    EXPECT_TRUE(noProgram.problems[0].contains(QStringLiteral("is missing")));
    EXPECT_FALSE(QFileInfo(other.file(QStringLiteral("c/windows/SSSOLVEN.SCR"))).isSymLink());
}

} // namespace
