// The real setup dialog killed (SIGKILL) at each step of its save: before
// anything is written, after the catalogue, halfway through the soundtrack
// copy and after it, after the settings rewrite and after the desktop's saver
// entry. The program stops itself at the step a test names (SOLVENNA_STOP_AT),
// so each kill falls where it is meant to on any machine. Afterwards every
// file is whole, old or new, and the program starts again and works.
#include "support/bytefields.h"
#include "support/imagebytes.h"
#include "support/testhome.h"
#include "support/xvfb.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

namespace {

const QString Images = QStringLiteral("c/solvenna/images/");
const QString IniFile = QStringLiteral("c/windows/Solvenna.ini");
const QString SystemIni = QStringLiteral("c/windows/system.ini");
const QString Catalogue = Images + QStringLiteral("Solvenna.dat");
const QString Track = Images + QStringLiteral("SndTrack.Wav");

/** A mono 16-bit wave file of `bytes` bytes of samples, all `level`. */
QByteArray wave(qint32 bytes, qint16 level)
{
    QByteArray samples(bytes, '\0');
    for (qsizetype i = 0; i + 1 < samples.size(); i += 2) {
        qToLittleEndian(level, samples.data() + i);
    }
    return "RIFF" + le32(36 + bytes) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(22050) + le32(44100) + le16(2)
           + le16(16) + "data" + le32(bytes) + samples;
}

/** The process is stopped (state T in /proc/PID/stat), as it stops itself at a named point. */
bool stopped(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    // "PID (NAME) STATE ...": the name may hold blanks and parentheses.
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.size() > close + 2 && line[close + 2] == 'T';
}

/**
 * The sizes of the files that process pid holds open in folder and that have
 * no name of their own yet: a copy in progress (O_TMPFILE, or a hidden .tmp).
 */
QList<qint64> unnamedFilesOpen(qint64 pid, const QString &folder)
{
    QList<qint64> sizes;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        // Read by hand: QFileInfo drops a target that no longer exists.
        QByteArray link(4096, '\0');
        const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), link.data(), link.size());
        const QString target = QFile::decodeName(link.left(n < 0 ? 0 : n));
        if (target.startsWith(folder + u'/')
            && (target.endsWith(QStringLiteral(" (deleted)")) || target.endsWith(QStringLiteral(".tmp")))) {
            sizes.append(QFileInfo(fds.filePath(fd)).size());
        }
    }
    return sizes;
}

/** Where a save is killed, and what it has written by then. */
struct KillPoint {
    const char *name;
    const char *state; ///< catalogue, soundtrack, settings, system.ini: N new, o old
    int stage;         ///< see stageReached()
    bool midCopy;      ///< half of the soundtrack copy is written
};

// clang-format off
const KillPoint KillPoints[] = {
    {"save-begun",             "oooo", 0, false},
    {"catalogue-written",      "Nooo", 1, false},
    {"soundtrack-half-copied", "Nooo", 1, true},
    {"soundtrack-copied",      "NNoo", 2, false},
    {"settings-written",       "NNNo", 3, false},
    {"saver-entry-written",    "NNNN", 4, false},
};
// clang-format on

struct Files {
    QByteArray ini, systemIni, catalogue, track;
};

class KilledWhileSaving : public ::testing::Test {
protected:
    KilledWhileSaving()
        : xvfb(QStringLiteral("800x600x24"))
    {
    }

    void SetUp() override
    {
        if (!xvfb.isRunning() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            GTEST_SKIP() << "needs Xvfb and xdotool";
        }
        oldFiles.ini = "[Solvenna]\r\nIMG_DIR=C:\\SOLVENNA\\IMAGES\\\r\nMAIN_DIR=C:\\SOLVENNA\\\r\nCD_DIR=C:\\CD\\\r\n"
                       "STYLE=2\r\nSPEED=15\r\nSOUND=0\r\nKEEP=a line the program leaves as it is\r\n";
        oldFiles.systemIni = "[boot]\r\nshell=progman.exe\r\n\r\n[386Enh]\r\ndevice=*vpicd\r\n";
        oldFiles.catalogue = "SLV0002\r\n";
        oldFiles.track = wave(1 << 20, 100);
        home.write(QStringLiteral("c/cd/sound/Track1.wav"), wave(4 << 20, -300));
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        const QByteArray jpeg = imageBytes(picture, "jpeg");
        for (const char *name : {"SLV0001", "SLV0002", "SLV0003"}) {
            home.write(Images + QString::fromLatin1(name) + QStringLiteral(".SVB"), jpeg);
        }
        restore(oldFiles);
    }

    void restore(const Files &files) const
    {
        home.write(IniFile, files.ini);
        home.write(SystemIni, files.systemIni);
        home.write(Catalogue, files.catalogue);
        home.write(Track, files.track);
    }

    Files current() const { return {home.read(IniFile), home.read(SystemIni), home.read(Catalogue), home.read(Track)}; }

    /**
     * Starts the dialog and waits until it takes input; with stopAt, it stops
     * itself at that point of its save. @return false when it did not come up.
     */
    bool startDialog(QProcess &program, const char *stopAt = nullptr) const
    {
        QFile::remove(home.traceFile());
        QProcessEnvironment env = home.environment();
        if (stopAt) {
            env.insert(QStringLiteral("SOLVENNA_STOP_AT"), QString::fromLatin1(stopAt));
        }
        env.insert(QStringLiteral("DISPLAY"), xvfb.display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(SOLVENNA_PROGRAM), {QStringLiteral("/c")});
        return program.waitForStarted()
               && QTest::qWaitFor(
                   [this] {
                       for (const QJsonObject &e : traceEvents(readTrace(home.traceFile()), QStringLiteral("window"))) {
                           if (e[QStringLiteral("event")].toString() == QStringLiteral("ready")) {
                               return true;
                           }
                       }
                       return false;
                   },
                   20000);
    }

    /** Clicks at a point given in twips from the dialog's top-left corner (15 twips a pixel). */
    void click(int leftTwips, int topTwips) const
    {
        const QString id = xvfb.xdotool({QStringLiteral("search"), QStringLiteral("--name"),
                                         QStringLiteral("Solvenna Screen Saver Setup")})
                               .split(u'\n', Qt::SkipEmptyParts)
                               .value(0);
        const QPoint p = xvfb.windowOrigin(id) + QPoint(leftTwips / 15, topTwips / 15);
        xvfb.xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
                      QStringLiteral("click"), QStringLiteral("1")});
    }

    /** Adds the first picture on disk and chooses soundtrack 1: Ok then writes all four files. */
    void choose() const
    {
        click(3240 + 135 + 300, 75 + 330 + 100);    // SLV0001, the first entry of lstAvail
        click(3240 + 1620 + 500, 75 + 330 + 180);   // Add
        click(3240 + 120 + 1000, 4335 + 270 + 150); // opens the soundtrack list
        xvfb.xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("Down"),
                      QStringLiteral("Return")});
    }

    void confirm() const { click(1275 + 500, 5685 + 180); }

    /**
     * How far the killed run got by its trace: 0 before the catalogue was
     * written, 1 copying the soundtrack, 2 rewriting the settings, 3 writing
     * the saver entry, 4 done.
     */
    int stageReached() const
    {
        const QList<QJsonObject> trace = readTrace(home.traceFile());
        int stage = 0;
        for (const QJsonObject &e : trace) {
            const QString ev = e[QStringLiteral("ev")].toString();
            if (ev == QLatin1String("file")
                || (ev == QLatin1String("profile") && e[QStringLiteral("op")] == QLatin1String("write"))) {
                ++stage;
            }
        }
        return stage;
    }

    /**
     * Runs the saver on what is there until its first reveal has ended.
     * @return the result of opening the soundtrack ("ok"), or "no sound" when
     * the settings choose none; empty when no picture was shown.
     */
    QString saverStarts() const
    {
        QFile::remove(home.traceFile());
        QProcess saver;
        QProcessEnvironment env = home.environment();
        env.insert(QStringLiteral("DISPLAY"), xvfb.display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        saver.setProcessEnvironment(env);
        saver.setProcessChannelMode(QProcess::ForwardedChannels);
        saver.start(QStringLiteral(SOLVENNA_PROGRAM), {});
        const bool sound = !home.read(IniFile).contains("SOUND=0");
        // The track is opened after the first reveal.
        const auto opened = [this] {
            for (const QJsonObject &e : traceEvents(readTrace(home.traceFile()), QStringLiteral("mci"))) {
                if (e[QStringLiteral("command")].toString() == QLatin1String("Open")) {
                    return e;
                }
            }
            return QJsonObject();
        };
        const auto ready = [&] {
            return !traceEvents(readTrace(home.traceFile()), QStringLiteral("transition")).isEmpty()
                   && (!sound || !opened().isEmpty());
        };
        const bool shown = QTest::qWaitFor(ready, 20000);
        saver.kill();
        saver.waitForFinished();
        if (!shown) {
            return {};
        }
        if (!sound) {
            return QStringLiteral("no sound");
        }
        return opened()[QStringLiteral("result")].toString();
    }

    /** Hidden files beside the program's files: what a write cut short may leave. */
    QStringList leftovers() const
    {
        QStringList found;
        for (const QString &folder : {QStringLiteral("c/windows"), Images}) {
            for (const QString &name : QDir(home.file(folder)).entryList(QDir::Files | QDir::Hidden)) {
                if (name.startsWith(u'.')) {
                    found.append(folder + u'/' + name);
                }
            }
        }
        return found;
    }

    TestHome home;
    XvfbServer xvfb;
    Files oldFiles;
};

TEST_F(KilledWhileSaving, EveryFileIsOldOrNewAndTheNextStartWorks)
{
    // One save to its end: the new files.
    QProcess first;
    ASSERT_TRUE(startDialog(first));
    choose();
    confirm();
    ASSERT_TRUE(first.waitForFinished(60000));
    ASSERT_EQ(first.exitCode(), 0);
    const Files newFiles = current();
    ASSERT_NE(newFiles.catalogue, oldFiles.catalogue);
    ASSERT_NE(newFiles.track, oldFiles.track);
    ASSERT_NE(newFiles.ini, oldFiles.ini);
    ASSERT_NE(newFiles.systemIni, oldFiles.systemIni);
    ASSERT_TRUE(leftovers().isEmpty());

    // Killed at each point: every file is whole, old or new, as far as the save
    // got, and the saver starts on that mix and plays what it finds.
    for (const KillPoint &point : KillPoints) {
        SCOPED_TRACE(point.name);
        restore(oldFiles);
        QProcess program;
        ASSERT_TRUE(startDialog(program, point.name)) << "the program did not start again after a kill";
        choose();
        confirm();
        const qint64 pid = program.processId();
        ASSERT_TRUE(QTest::qWaitFor([&] { return stopped(pid) || program.state() == QProcess::NotRunning; }, 60000));
        ASSERT_TRUE(stopped(pid)) << "the save ended without reaching the point";
        const QList<qint64> copies = unnamedFilesOpen(pid, QDir(home.file(Images)).canonicalPath());
        EXPECT_EQ(copies, point.midCopy ? QList<qint64>{newFiles.track.size() / 2} : QList<qint64>());
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(stageReached(), point.stage);

        const Files after = current();
        QString state;
        for (const auto &[now, was, will, name] :
             {std::tuple{after.catalogue, oldFiles.catalogue, newFiles.catalogue, "catalogue"},
              std::tuple{after.track, oldFiles.track, newFiles.track, "soundtrack"},
              std::tuple{after.ini, oldFiles.ini, newFiles.ini, "settings"},
              std::tuple{after.systemIni, oldFiles.systemIni, newFiles.systemIni, "system.ini"}}) {
            EXPECT_TRUE(now == was || now == will) << name << " is neither the old nor the new file";
            state += now == will ? u'N' : u'o';
        }
        EXPECT_EQ(state, QString::fromLatin1(point.state));
        const QString started = saverStarts();
        EXPECT_TRUE(started == QLatin1String("ok") || started == QLatin1String("no sound"))
            << "state " << state.toStdString() << ": " << started.toStdString();
    }

    // With whatever the kills left, the dialog still saves to the end.
    restore(oldFiles);
    QProcess last;
    ASSERT_TRUE(startDialog(last));
    choose();
    confirm();
    ASSERT_TRUE(last.waitForFinished(60000));
    EXPECT_EQ(last.exitCode(), 0);
    const Files final = current();
    EXPECT_EQ(final.catalogue, newFiles.catalogue);
    EXPECT_EQ(final.track, newFiles.track);
    EXPECT_EQ(final.ini, newFiles.ini);
    EXPECT_EQ(final.systemIni, newFiles.systemIni);
    EXPECT_TRUE(leftovers().isEmpty()) << "a complete save clears what the kills left: "
                                       << leftovers().join(u' ').toStdString();
}

} // namespace
