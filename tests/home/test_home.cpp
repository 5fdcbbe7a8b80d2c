/*
 * Checks what laying out a Solvenna home puts on disk and what it leaves alone. The HomeLayout
 * tests call home::layOutHome in this process and read its Report; the SetupHomeProgram tests run
 * the built set-up program as a child and judge it by exit code, output and the files it leaves.
 * Both then look at the result through LoadSettings and platform::dos::toHost, as the saver would.
 * None of these calls is given the home's path, so a TestHome must be standing before they are
 * made. The last part feeds made-up desktop environments to home::idleRunnerStart and checks the
 * sentence it returns.
 */
#include "home/homelayout.h"

#include "platform/win16/desktop.h"
#include "platform/win16/dospath.h"
#include "platform/win16/profile.h"
#include "start/settings.h"
#include "support/testhome.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The fields go by position: the program, the help file, and a third that these tests leave empty.
// The tests compare the laid-out home with these same two files, so what is installed and what is
// expected cannot drift apart.
const home::Sources sources{QStringLiteral(SOLVENNA_PROGRAM), QStringLiteral(SOLVENNA_SOURCE_DIR "/data/SOLVENNA.HLP"),
                            QString()};

// A file that cannot be opened gives the same empty bytes as an empty one.
// StartStartsTheIdleRunnerDetached relies on this to poll for a marker that may not exist yet.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/** Every path below the home with its contents (or link target), to see that nothing changed. */
QMap<QString, QByteArray> snapshot(const TestHome &home)
{
    QMap<QString, QByteArray> all;
    // Hidden and System bring in dot files and links whose target is missing, which a plain
    // listing leaves out. Links to folders are listed but not entered, as FollowSymlinks is not
    // given.
    QDirIterator it(home.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // The link test has to come first, since isFile() looks through a link. Otherwise the link
        // to the program would be recorded as the program's bytes, and a link moved to an equal
        // file elsewhere would go unnoticed.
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

    // On a file system that tells case apart, c/WINDOWS would be a second folder beside the
    // c/windows that TestHome made, and the two could hold different settings.
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("c/WINDOWS")))) << "a second Windows directory";
    // The entry is there but empty: laying out a home does not by itself choose Solvenna as the
    // desktop's saver.
    EXPECT_EQ(home.read(QStringLiteral("c/windows/system.ini")), QByteArray("[boot]\r\nscrnsave.exe=\r\n"));
    EXPECT_EQ(home.read(QStringLiteral("c/windows/win.ini")),
              QByteArray("[windows]\r\nScreenSaveActive=1\r\nScreenSaveTimeOut=300\r\n"));

    // The entry the setup dialog writes names the program itself.
    const QFileInfo saver(platform::dos::toHost(QStringLiteral("C:\\WINDOWS\\SSSOLVEN.SCR")));
    EXPECT_TRUE(saver.isSymLink());
    // Canonical paths are compared because the build folder may itself be reached through a link;
    // the plain link target could then differ in spelling and still be the same file.
    EXPECT_EQ(saver.canonicalFilePath(), QFileInfo(sources.program).canonicalFilePath());
    EXPECT_TRUE(saver.isExecutable());

    // The program reads the settings and finds its folders.
    Settings settings;
    // An assertion rather than an expectation, since every check below reads the fields this call
    // fills.
    ASSERT_TRUE(LoadSettings(settings));
    // Folder settings carry their closing backslash, so a file name can be appended directly, as
    // is done for SOLVENNA.HLP below.
    EXPECT_EQ(settings.ImageDir, QStringLiteral("C:\\SOLVENNA\\IMAGES\\"));
    EXPECT_EQ(settings.MainDir, QStringLiteral("C:\\SOLVENNA\\"));
    EXPECT_EQ(settings.Speed, 15);
    EXPECT_TRUE(settings.FillScreen) << "a new home fills the screen";
    EXPECT_FALSE(settings.AllMonitors);
    EXPECT_EQ(readFile(platform::dos::toHost(settings.MainDir + QStringLiteral("SOLVENNA.HLP"))),
              readFile(sources.helpFile));
    const QDir images(platform::dos::toHost(settings.ImageDir));
    EXPECT_TRUE(images.exists());
    EXPECT_TRUE(images.isEmpty());
}

// Each file present beforehand is spelled or filled unlike what a fresh home would get, so
// overwriting one, or adding a twin in another case, shows up.
TEST(HomeLayout, CompletesAHomeWithoutReplacingAnything)
{
    TestHome home;
    const QByteArray settings = "IMG_DIR=c:\\pics\r\nMAIN_DIR=C:\\APP\\\r\nSPEED=4\r\n";
    const QByteArray system = "[boot]\r\nscrnsave.exe=C:\\WINDOWS\\OTHER.SCR\r\n";
    home.write(QStringLiteral("c/windows/solvenna.ini"), settings);
    home.write(QStringLiteral("c/windows/SYSTEM.INI"), system);
    home.write(QStringLiteral("c/windows/win.ini"), "[windows]\nScreenSaveActive=0\n");
    // The settings name C:\APP\, so this is the help file's place although the case differs.
    // Finding it must stop the copy from sources.helpFile.
    home.write(QStringLiteral("c/app/solvenna.hlp"), "my own help");

    const home::Report report = home::layOutHome(sources);
    EXPECT_TRUE(report.ok()) << report.problems.join(u'\n').toStdString();

    EXPECT_EQ(home.read(QStringLiteral("c/windows/solvenna.ini")), settings);
    EXPECT_EQ(home.read(QStringLiteral("c/windows/SYSTEM.INI")), system);
    // Only the missing idle time is added, in the file's own line ends.
    EXPECT_EQ(home.read(QStringLiteral("c/windows/win.ini")),
              QByteArray("[windows]\nScreenSaveActive=0\nScreenSaveTimeOut=300\n"));
    EXPECT_EQ(home.read(QStringLiteral("c/app/solvenna.hlp")), QByteArray("my own help"));
    // Four entries: the three .ini files written above and the SSSOLVEN.SCR link, which
    // QDir::Files counts because it leads to a file. A second spelling of any of them, such as
    // system.ini beside SYSTEM.INI, would make five.
    EXPECT_EQ(QDir(home.file(QStringLiteral("c/windows"))).entryList(QDir::Files).size(), 4)
        << QDir(home.file(QStringLiteral("c/windows"))).entryList(QDir::Files).join(u' ').toStdString();
    // The image folder that the settings name, spelled as they spell it.
    EXPECT_TRUE(QFileInfo(home.file(QStringLiteral("c/PICS"))).isDir());
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("c/SOLVENNA"))));
}

// Two views of the same rule: the report must claim nothing made, and the snapshot must show that
// this is true. The snapshot compares names, contents and link targets, not file times.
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
    // A plain file stands where the link to the program belongs. It may be the user's own, so it
    // has to be reported and kept, not replaced.
    home.write(QStringLiteral("c/windows/SSSOLVEN.SCR"), "not a program");
    const home::Report report
        = home::layOutHome({sources.program, home.file(QStringLiteral("no/such/SOLVENNA.HLP")), QString()});
    EXPECT_FALSE(report.ok());
    // Both troubles come back from one run, the program's before the help file's; the checks by
    // index below depend on that order.
    ASSERT_EQ(report.problems.size(), 2) << report.problems.join(u'\n').toStdString();
    EXPECT_TRUE(report.problems[0].contains(QStringLiteral("SSSOLVEN.SCR is there but is no program")));
    EXPECT_TRUE(report.problems[1].contains(QStringLiteral("cannot read"))) << report.problems[1].toStdString();
    EXPECT_EQ(home.read(QStringLiteral("c/windows/SSSOLVEN.SCR")), QByteArray("not a program"));
    // The rest of the home is laid out all the same.
    EXPECT_TRUE(QFileInfo(home.file(QStringLiteral("c/SOLVENNA/IMAGES"))).isDir());

    // From here on layOutHome works on this newer home, which is why the link is looked for in
    // other. The first one only lends a path at which no program exists.
    TestHome other;
    const home::Report noProgram
        = home::layOutHome({home.file(QStringLiteral("no/sssolven")), sources.helpFile, QString()});
    ASSERT_EQ(noProgram.problems.size(), 1);
    EXPECT_TRUE(noProgram.problems[0].contains(QStringLiteral("is missing")));
    // isSymLink() is asked rather than exists(), because a link to the missing program would
    // dangle and exists() would call it absent.
    EXPECT_FALSE(QFileInfo(other.file(QStringLiteral("c/windows/SSSOLVEN.SCR"))).isSymLink());
}

TEST(HomeLayout, TheProgramFinishesWhenNobodyReadsItsReport)
{
    // As `solvenna-setup-home | head -0` leaves it: its output and errors go to a pipe whose reader has gone.
    TestHome home;
    int pipeEnds[2] = {-1, -1};
    // With close-on-exec set, the program does not inherit the pipe's original descriptors. The
    // copies that dup2 makes below do not carry the flag, so its standard output and errors
    // survive the exec.
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    ::close(pipeEnds[0]);
    const int writeEnd = pipeEnds[1];
    QProcess program;
    program.setProcessEnvironment(home.environment());
    // Runs in the child between fork and exec, after QProcess has set up its own channels, so
    // these two calls override them. Only async-signal-safe calls belong here; the descriptor is
    // captured by value for the same reason of keeping it simple.
    program.setChildProcessModifier([writeEnd] {
        ::dup2(writeEnd, STDOUT_FILENO);
        ::dup2(writeEnd, STDERR_FILENO);
    });
    program.start(QStringLiteral(SOLVENNA_SETUP_HOME),
                  {QStringLiteral("--program"), sources.program, QStringLiteral("--help-file"), sources.helpFile});
    ::close(writeEnd);
    ASSERT_TRUE(program.waitForFinished(30000));
    // A write to a pipe without a reader raises SIGPIPE, which by default kills the process, and
    // QProcess would report that as CrashExit. The home must also be complete, so the program may
    // not stop at its first failed write.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "ended by SIGPIPE";
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(QFileInfo(home.file(QStringLiteral("c/SOLVENNA/IMAGES"))).isDir());
}

// --- The program: one step from photos to a running saver ----------------------------

struct HomeRun {
    // Stays -1 when the program does not start, crashes or runs out of time, so it cannot be
    // mistaken for the codes 0, 1 and 2 that the tests expect.
    int code = -1;
    QString out;
    QString err;
};

// The environment is taken by value, so the bus address set here does not leak into the caller's
// copy. The test's arguments follow the program and help file options that every run gets.
HomeRun runSetupHome(const QStringList &arguments, QProcessEnvironment env)
{
    // No session bus: no idle runner is found running.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(SOLVENNA_SETUP_HOME), QStringList{QStringLiteral("--program"), sources.program,
                                                                   QStringLiteral("--help-file"), sources.helpFile}
                                                           + arguments);
    HomeRun run;
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit) {
        run.code = process.exitCode();
    }
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

/** A folder of photos and a CD folder with its soundtracks, as the package installs it. */
struct Inputs {
    // Both folders are deleted with this object, so it has to outlive each run and each check that
    // resolves a path into them.
    QTemporaryDir photos;
    QTemporaryDir cd;
    Inputs()
    {
        QImage image(300, 200, QImage::Format_RGB32);
        // The two pictures differ in colour and in format, so they are two distinct photos and
        // take two catalogue numbers, SLV0001 and SLV0002.
        image.fill(Qt::darkCyan);
        image.save(photos.filePath(QStringLiteral("one.jpg")));
        image.fill(Qt::darkRed);
        image.save(photos.filePath(QStringLiteral("two.png")));
        QDir(cd.path()).mkpath(QStringLiteral("Sound"));
        QFile track(cd.filePath(QStringLiteral("Sound/Track1.wav")));
        if (track.open(QIODevice::WriteOnly)) {
            // Four bytes are enough: the tests only look at where the track is found and never
            // play it.
            track.write("RIFF");
        }
    }
};

// Asks for the live state of the session, which is separate from ScreenSaveActive in win.ini. The
// variable starts at 0, so a call that does not fill it reads as off.
bool liveSaverActive()
{
    int active = 0;
    platform::SystemParametersInfo(platform::SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
    return active != 0;
}

TEST(SetupHomeProgram, PhotosOnAFreshHomeMakeSolvennaTheDesktopsSaver)
{
    TestHome home;
    Inputs inputs;
    // The desktop's saver is off for this session, and another one is named.
    home.write(QStringLiteral("c/windows/system.ini"), "[boot]\r\nscrnsave.exe=C:\\WINDOWS\\OTHER.SCR\r\n");
    int unused = 0;
    platform::SystemParametersInfo(platform::SPI_SETSCREENSAVEACTIVE, 0, &unused, 0);
    // Without this the later check that the saver is on would prove nothing.
    ASSERT_FALSE(liveSaverActive());

    const HomeRun run
        = runSetupHome({QStringLiteral("--cd"), inputs.cd.path(), QStringLiteral("--photos"), inputs.photos.path()},
                       home.environment());
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("Imported 2 photos"))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("solvenna-idle &"))) << "how to start the idle runner";

    // The pictures are in the show.
    Settings settings;
    ASSERT_TRUE(LoadSettings(settings));
    const QString images = platform::dos::toHost(settings.ImageDir);
    // One name to a line, each ended by CR LF, numbered in order of import: two photos give
    // exactly these two lines.
    EXPECT_EQ(readFile(images + QStringLiteral("/Solvenna.dat")), QByteArray("SLV0001\r\nSLV0002\r\n"));
    EXPECT_TRUE(QFileInfo::exists(images + QStringLiteral("/SLV0002.SVB")));

    // Solvenna is the desktop's saver, switched on, as the dialog's OK leaves it.
    EXPECT_EQ(platform::profileValue(QStringLiteral("boot"), QStringLiteral("scrnsave.exe"), QString(),
                                     QStringLiteral("system.ini")),
              QStringLiteral("C:\\WINDOWS\\SSSOLVEN.SCR"));
    EXPECT_EQ(QFileInfo(platform::dos::toHost(QStringLiteral("C:\\WINDOWS\\SSSOLVEN.SCR"))).canonicalFilePath(),
              QFileInfo(sources.program).canonicalFilePath());
    // The child process switched it on and this process sees it, so the state is kept outside
    // both.
    EXPECT_TRUE(liveSaverActive());

    // Drive D is the CD, so the dialog's soundtracks play.
    EXPECT_EQ(QFileInfo(platform::dos::toHost(settings.CdSoundDir + QStringLiteral("Track1.wav"))).canonicalFilePath(),
              QFileInfo(inputs.cd.filePath(QStringLiteral("Sound/Track1.wav"))).canonicalFilePath());

    // Again with a photo it has: it is not imported a second time.
    const HomeRun again = runSetupHome(
        {QStringLiteral("--quiet"), QStringLiteral("--photos"), inputs.photos.filePath(QStringLiteral("one.jpg"))},
        home.environment());
    EXPECT_EQ(again.code, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.isEmpty()) << again.out.toStdString();
    EXPECT_EQ(readFile(images + QStringLiteral("/Solvenna.dat")), QByteArray("SLV0001\r\nSLV0002\r\n"));
    EXPECT_FALSE(QFileInfo::exists(images + QStringLiteral("/SLV0003.SVB")));
}

/** The files of folder and their bytes, hidden ones and those of subfolders too. */
QMap<QString, QByteArray> filesBelow(const QString &folder)
{
    QMap<QString, QByteArray> files;
    // Unlike snapshot(), this reads through links to files and does not record folders. Keys are
    // relative to folder.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), readFile(path));
    }
    return files;
}

TEST(SetupHomeProgram, ASecondRunOnTheSameFolderChangesNothing)
{
    TestHome home;
    Inputs inputs;
    const QStringList arguments{QStringLiteral("--cd"), inputs.cd.path(), QStringLiteral("--photos"),
                                inputs.photos.path()};
    const HomeRun first = runSetupHome(arguments, home.environment());
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    const QMap<QString, QByteArray> before = filesBelow(home.file(QStringLiteral("c")));
    const HomeRun again = runSetupHome(arguments, home.environment());
    EXPECT_EQ(again.code, 0) << again.err.toStdString();
    // Photos that are all there already count as success with code 0, whereas a folder holding
    // none ends with code 2, as NoPhotosToImportLeaveTheDesktopsSaverAlone shows.
    EXPECT_TRUE(again.out.contains(QStringLiteral("Imported no photos into"))) << again.out.toStdString();
    EXPECT_TRUE(again.out.contains(QStringLiteral("2 were already there"))) << again.out.toStdString();
    EXPECT_EQ(filesBelow(home.file(QStringLiteral("c"))), before);
}

TEST(SetupHomeProgram, PhotoNamesBeginningWithADashArePhotos)
{
    TestHome home;
    Inputs inputs;
    // Names a program would take for its options: "-rf.jpg" its short ones, "--dir=..jpg" another image folder.
    const QString dashed = inputs.photos.filePath(QStringLiteral("-rf.jpg"));
    const QString dir = inputs.photos.filePath(QStringLiteral("--dir=..jpg"));
    ASSERT_TRUE(QFile::copy(inputs.photos.filePath(QStringLiteral("one.jpg")), dashed));
    ASSERT_TRUE(QFile::copy(inputs.photos.filePath(QStringLiteral("two.png")), dir));
    // The names have to be given relative, as a full path would begin with a slash and not a dash.
    // The child inherits this working folder and resolves them against it.
    QDir::setCurrent(inputs.photos.path());
    // Both ways of giving the value are tried: as an argument of its own after --photos, and
    // joined to it by an equals sign. The folder now holds four pictures, but only the two named
    // ones may be imported.
    const HomeRun run = runSetupHome({QStringLiteral("--cd"), inputs.cd.path(), QStringLiteral("--photos"),
                                      QStringLiteral("-rf.jpg"), QStringLiteral("--photos=--dir=..jpg")},
                                     home.environment());
    // Steps out before Inputs deletes the folder, so that later tests do not start in one that is
    // gone.
    QDir::setCurrent(QDir::tempPath());
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("Imported 2 photos"))) << run.out.toStdString();
    Settings settings;
    ASSERT_TRUE(LoadSettings(settings));
    EXPECT_EQ(readFile(platform::dos::toHost(settings.ImageDir) + QStringLiteral("/Solvenna.dat")),
              QByteArray("SLV0001\r\nSLV0002\r\n"));
}

TEST(SetupHomeProgram, NoPhotosToImportLeaveTheDesktopsSaverAlone)
{
    TestHome home;
    Inputs inputs;
    QTemporaryDir empty;
    const HomeRun run = runSetupHome({QStringLiteral("--photos"), empty.path()}, home.environment());
    EXPECT_EQ(run.code, 2);
    EXPECT_TRUE(run.err.contains(QStringLiteral("no photos to import"))) << run.err.toStdString();
    // The home was laid out before the import failed, hence the file exists, but its saver entry
    // is still the empty one of a fresh home.
    EXPECT_EQ(home.read(QStringLiteral("c/windows/system.ini")), QByteArray("[boot]\r\nscrnsave.exe=\r\n"));
}

TEST(SetupHomeProgram, StartStartsTheIdleRunnerDetached)
{
    TestHome home;
    const QString marker = home.file(QStringLiteral("runner-started"));
    const QString runner = home.file(QStringLiteral("fake-idle"));
    // The script writes its parent's process number, which is never empty, so any content in the
    // marker means that it ran.
    home.write(QStringLiteral("fake-idle"), QStringLiteral("#!/bin/sh\necho \"$PPID\" > '%1'\n").arg(marker).toUtf8());
    // Replaces the whole set of permissions; without the owner's execute bit the script could not
    // be started as a program.
    QFile::setPermissions(runner, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const HomeRun run
        = runSetupHome({QStringLiteral("--start"), QStringLiteral("--idle-runner"), runner}, home.environment());
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    // The runner is detached, so it may write after the set-up program has ended. Content is
    // awaited, not mere existence, because the shell creates the file before echo fills it.
    QTRY_VERIFY_WITH_TIMEOUT(!readFile(marker).isEmpty(), 10000);
}

TEST(SetupHomeProgram, TheSetupEntryLaysOutAMissingHomeButNotABrokenOne)
{
    // No home at all: one is laid out and the dialog opens (and, with no pictures yet, says so and closes).
    TestHome home;
    QProcessEnvironment fresh = home.environment();
    // Points below the TestHome at a folder that does not exist. The rest of the environment is
    // kept, so the trace still goes to home.traceFile().
    fresh.insert(QStringLiteral("SOLVENNA_HOME"), home.file(QStringLiteral("new")));
    const HomeRun first = runSetupHome({QStringLiteral("--open-setup")}, fresh);
    EXPECT_EQ(first.code, 0) << first.err.toStdString();
    EXPECT_TRUE(first.out.isEmpty()) << first.out.toStdString();
    // WINDOWS is in capitals here because no folder was there whose spelling could be kept, unlike
    // in FreshHomeRunsTheProgram.
    EXPECT_TRUE(QFileInfo(home.file(QStringLiteral("new/c/WINDOWS/Solvenna.ini"))).isFile());
    const QList<QJsonObject> opened = readTrace(home.traceFile());
    // value(0) gives an empty object when no such event was traced, so the comparison fails
    // instead of reading past the end of the list.
    EXPECT_EQ(traceEvents(opened, QStringLiteral("mode")).value(0).value(QStringLiteral("mode")).toString(),
              QStringLiteral("setup"));

    // A home without its settings file is the program's to tell about.
    QFile::remove(home.traceFile());
    const HomeRun broken = runSetupHome({QStringLiteral("--open-setup")}, home.environment());
    EXPECT_EQ(broken.code, 1);
    const QList<QJsonObject> boxes = traceEvents(readTrace(home.traceFile()), QStringLiteral("msgbox"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.at(0).value(QStringLiteral("text")).toString(),
              QStringLiteral("Couldn't find 'Solvenna.ini' in the Windows directory"));
    // The home exists, with its c/windows, so --open-setup must not quietly fill in the settings
    // file and hide that it was lost.
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("c/windows/Solvenna.ini"))));
}

} // namespace

// --- What starts the idle runner on each desktop -----------------------------------------

struct DesktopCase {
    // Also becomes part of the test's name, so it must be unique and made of letters and digits
    // only.
    const char *name;
    QList<std::pair<const char *, const char *>> env;
    const char *says;    ///< a part of the sentence
    const char *notSays; ///< and what would be wrong there
};

class IdleRunnerStart : public ::testing::TestWithParam<DesktopCase> { };

TEST_P(IdleRunnerStart, NamesWhatStartsItThere)
{
    // Starts empty rather than as a copy of the system's environment, so the desktop on which the
    // tests run cannot sway the answer.
    QProcessEnvironment env;
    for (const auto &[name, value] : GetParam().env) {
        env.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    }
    const QString line = home::idleRunnerStart(env);
    EXPECT_TRUE(line.contains(QLatin1String(GetParam().says))) << line.toStdString();
    EXPECT_FALSE(line.contains(QLatin1String(GetParam().notSays))) << line.toStdString();
}

// The cases cover each way a desktop is told: by name, by a name within a colon-separated list
// (ubuntu:GNOME), by SWAYSOCK when no name is set, and, with neither, by whether WAYLAND_DISPLAY
// or only DISPLAY is present. Plasma sets WAYLAND_DISPLAY too, yet must get the autostart
// sentence, so the name has to win over the display.
INSTANTIATE_TEST_SUITE_P(
    Desktops, IdleRunnerStart,
    ::testing::Values(
        DesktopCase{"GnomeOnWayland",
                    {{"XDG_CURRENT_DESKTOP", "GNOME"}, {"WAYLAND_DISPLAY", "wayland-0"}},
                    "(Gnome) it starts with every login from its autostart entry",
                    "sway"},
        DesktopCase{"UbuntusGnome", {{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}}, "autostart entry", "start-up file"},
        DesktopCase{
            "Plasma", {{"XDG_CURRENT_DESKTOP", "KDE"}, {"WAYLAND_DISPLAY", "wayland-0"}}, "autostart entry", "sway"},
        DesktopCase{"Xfce", {{"XDG_CURRENT_DESKTOP", "XFCE"}, {"DISPLAY", ":0"}}, "autostart entry", "sway"},
        DesktopCase{"SwayByName",
                    {{"XDG_CURRENT_DESKTOP", "sway"}, {"WAYLAND_DISPLAY", "wayland-1"}},
                    "add this line to ~/.config/sway/config to start it with every login: exec solvenna-idle",
                    "autostart entry."},
        DesktopCase{"SwayBySocketAlone",
                    {{"SWAYSOCK", "/run/user/1000/sway-ipc.sock"}, {"WAYLAND_DISPLAY", "wayland-1"}},
                    "exec solvenna-idle",
                    "autostart entry."},
        DesktopCase{"OtherCompositor",
                    {{"WAYLAND_DISPLAY", "wayland-0"}},
                    "compositor of its own), start it from the session's start-up file with: solvenna-idle &",
                    "every login from"},
        DesktopCase{"PlainWindowManager", {{"DISPLAY", ":0"}}, "window manager of its own", "every login from"}),
    [](const auto &info) { return std::string(info.param.name); });
