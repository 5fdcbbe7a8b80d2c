// The real setup dialog killed (SIGKILL) at many moments while it saves:
// the catalogue, the soundtrack copy, the settings rewrite and the desktop's
// saver entry. Afterwards every file is whole, old or new, and the program
// starts again and works.
#include "support/testhome.h"
#include "support/xvfb.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <iostream>

#include <csignal>

namespace {

const QString Images = QStringLiteral("c/solvenna/images/");
const QString IniFile = QStringLiteral("c/windows/Solvenna.ini");
const QString SystemIni = QStringLiteral("c/windows/system.ini");
const QString Catalogue = Images + QStringLiteral("Solvenna.dat");
const QString Track = Images + QStringLiteral("SndTrack.Wav");

/** A mono 16-bit wave file of `bytes` bytes of samples, all `level`: large enough that copying it takes a while. */
QByteArray wave(qint32 bytes, qint16 level)
{
    const auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    const auto le16 = [](quint16 v) {
        QByteArray b(2, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    QByteArray samples(bytes, '\0');
    for (qsizetype i = 0; i + 1 < samples.size(); i += 2) {
        qToLittleEndian(level, samples.data() + i);
    }
    return "RIFF" + le32(36 + bytes) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(22050) + le32(44100) + le16(2)
           + le16(16) + "data" + le32(bytes) + samples;
}

/** Lines the program does not own make the rewrites long enough to be caught in the middle. */
QByteArray padding(const char *prefix, int lines)
{
    QByteArray text;
    for (int i = 0; i < lines; ++i) {
        text += prefix + QByteArray::number(i) + "=a line the program leaves as it is\r\n";
    }
    return text;
}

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
                       "STYLE=2\r\nSPEED=15\r\nSOUND=0\r\n"
                       + padding("KEEP", 20000);
        oldFiles.systemIni = "[boot]\r\nshell=progman.exe\r\n\r\n[386Enh]\r\n" + padding("device", 20000);
        oldFiles.catalogue = "SLV0002\r\n";
        oldFiles.track = wave(8 << 20, 100);
        home.write(QStringLiteral("c/cd/sound/Track1.wav"), wave(40 << 20, -300));
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "jpeg");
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

    QString xdotool(const QStringList &arguments) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), xvfb.display());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xdotool"), arguments);
        p.waitForFinished(10000);
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }

    /** Starts the dialog and waits until it takes input. @return false when it did not come up. */
    bool startDialog(QProcess &program) const
    {
        QFile::remove(home.traceFile());
        QProcessEnvironment env = home.environment();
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
        const QString id = xdotool({QStringLiteral("search"), QStringLiteral("--name"),
                                    QStringLiteral("Solvenna Screen Saver Setup")})
                               .split(u'\n', Qt::SkipEmptyParts)
                               .value(0);
        QPoint origin;
        for (const QString &line : xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id})
                                       .split(u'\n', Qt::SkipEmptyParts)) {
            if (line.startsWith(QStringLiteral("X="))) {
                origin.setX(line.mid(2).toInt());
            } else if (line.startsWith(QStringLiteral("Y="))) {
                origin.setY(line.mid(2).toInt());
            }
        }
        const QPoint p = origin + QPoint(leftTwips / 15, topTwips / 15);
        xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()), QStringLiteral("click"),
                 QStringLiteral("1")});
    }

    /** Adds the first picture on disk and chooses soundtrack 1: Ok then writes all four files. */
    void choose() const
    {
        click(3240 + 135 + 300, 75 + 330 + 100);    // SLV0001, the first entry of lstAvail
        click(3240 + 1620 + 500, 75 + 330 + 180);   // Add
        click(3240 + 120 + 1000, 4335 + 270 + 150); // opens the soundtrack list
        xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("Down"),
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

    /** Watches the trace closely (the copy that follows takes some tens of milliseconds). */
    bool untilCatalogueWritten() const
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000) {
            if (!traceEvents(readTrace(home.traceFile()), QStringLiteral("file")).isEmpty()) {
                return true;
            }
            QThread::usleep(200);
        }
        return false;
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
    // One save to its end: the new files, and how long saving takes.
    QProcess first;
    ASSERT_TRUE(startDialog(first));
    choose();
    confirm();
    ASSERT_TRUE(first.waitForFinished(60000));
    ASSERT_EQ(first.exitCode(), 0);
    // From the catalogue written to the end: the copy, the settings and the saver entry.
    const QList<QJsonObject> full = readTrace(home.traceFile());
    const auto at = [&full](const char *ev) {
        for (const QJsonObject &e : full) {
            if (e[QStringLiteral("ev")].toString() == QLatin1String(ev)) {
                return e[QStringLiteral("t")].toInteger();
            }
        }
        return qint64(-1);
    };
    const qint64 restMs = at("exit") - at("file");
    ASSERT_GT(restMs, 0);
    const Files newFiles = current();
    ASSERT_NE(newFiles.catalogue, oldFiles.catalogue);
    ASSERT_NE(newFiles.track, oldFiles.track);
    ASSERT_NE(newFiles.ini, oldFiles.ini);
    ASSERT_NE(newFiles.systemIni, oldFiles.systemIni);
    ASSERT_TRUE(leftovers().isEmpty());

    // Killed at ever later moments: the first runs within a few milliseconds of
    // Ok, while the catalogue is written; the others once it has been, after
    // delays up to the rest of the save. Each file is checked whole, old or
    // new, and the next start must come up.
    QSet<QString> states;
    QSet<int> stages;
    const int early = 4;
    const int runs = 30;
    for (int run = 0; run <= runs; ++run) {
        SCOPED_TRACE(run);
        restore(oldFiles);
        QProcess program;
        ASSERT_TRUE(startDialog(program)) << "the program did not start again after a kill";
        choose();
        confirm();
        qint64 delayMs = 2 * run;
        if (run >= early) {
            ASSERT_TRUE(untilCatalogueWritten());
            delayMs = restMs * (run - early) / (runs - early);
        }
        // The kill falls after a set delay on purpose: that is the moment under test.
        QThread::msleep(static_cast<unsigned long>(delayMs));
        ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
        ASSERT_TRUE(program.waitForFinished(20000));
        stages.insert(stageReached());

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
        // The saver, too, starts on each new mix of old and new files and plays what it finds.
        if (!states.contains(state)) {
            const QString started = saverStarts();
            EXPECT_TRUE(started == QLatin1String("ok") || started == QLatin1String("no sound"))
                << "state " << state.toStdString() << ": " << started.toStdString();
        }
        states.insert(state);
    }
    // The kills fell later in the save and after it. Whether one also fell
    // inside the copy depends on how fast this machine copies against how fast
    // the test sees the catalogue written (on a fast disk the copy can be over
    // first), so that is told, not required.
    const std::string seen = QStringList(states.begin(), states.end()).join(u' ').toStdString();
    if (!stages.contains(1)) {
        std::cout << "note: no kill fell inside the soundtrack copy this time; states " << seen << std::endl;
    }
    EXPECT_TRUE(stages.contains(4)) << seen;
    EXPECT_GE(states.size(), 3) << seen;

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
