// SIGTERM, SIGINT and SIGHUP end the program cleanly in both modes, also while
// a wave file or a message box is open: screen-saver managers end their savers
// this way, and a closed terminal or session hangs them up. SIGPIPE never ends it.
#include "platform/process/termination.h"
#include "support/imagebytes.h"
#include "support/program.h"
#include "support/testhome.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray basicIni = "[Solvenna]\r\nIMG_DIR=C:\\SOLVENNA\\IMAGES\r\nMAIN_DIR=c:\\solvenna\r\nSPEED=9\r\n";

/** A picture in the image folder and the catalogue naming it: the show shows it, setup lists it. */
void onePicture(const TestHome &home)
{
    QImage picture(768, 512, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    home.write(QStringLiteral("c/solvenna/images/SLV0001.SVB"), imageBytes(picture, "JPEG"));
    home.write(QStringLiteral("c/solvenna/images/Solvenna.dat"), "SLV0001\r\n");
}

struct SignalCase {
    const char *name;
    QStringList arguments;
    int signal;
    bool realWave; ///< false: a file that is not a wave file, whose open fails
    /** The built program with its real windows instead of the probe: the show plays its soundtrack, the dialog is open. */
    bool realProgram = false;
};

void PrintTo(const SignalCase &c, std::ostream *os)
{
    *os << c.name;
}

class Termination : public ::testing::TestWithParam<SignalCase> { };

TEST_P(Termination, EndsCleanlyWithTheWaveOpen)
{
    const SignalCase &c = GetParam();
    TestHome home;
    home.write(QStringLiteral("c/windows/Solvenna.ini"), basicIni);
    home.write(QStringLiteral("c/windows/win.ini"), "[windows]\r\nScreenSaveActive=1\r\n");
    QString wave = home.file(QStringLiteral("long.wav"));
    if (c.realWave) {
        // A minute long: it plays on through the whole test.
        ASSERT_EQ(QProcess::execute(QStringLiteral("sox"),
                                    {QStringLiteral("-n"), wave, QStringLiteral("synth"), QStringLiteral("60"),
                                     QStringLiteral("sine"), QStringLiteral("440")}),
                  0);
    } else {
        wave = home.file(QStringLiteral("notes.txt"));
        home.write(QStringLiteral("notes.txt"), "not a wave file");
    }

    const bool setup = c.arguments == QStringList{QStringLiteral("/c")};
    if (c.realProgram) {
        // A picture to show or list, and the soundtrack the show plays.
        onePicture(home);
        home.write(QStringLiteral("c/windows/Solvenna.ini"), basicIni + "SOUND=1\r\n");
        QFile::rename(wave, home.file(QStringLiteral("c/solvenna/images/SndTrack.Wav")));
    }

    QProcessEnvironment env = home.environment();
    env.insert(QStringLiteral("SOLVENNA_PROBE_WAV"), wave);
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    // Hang-ups come through even when this test runs with them ignored.
    program.setChildProcessModifier([] { std::signal(SIGHUP, SIG_DFL); });
    program.start(QString::fromUtf8(c.realProgram ? SOLVENNA_PROGRAM : SOLVENNA_TERMPROBE), c.arguments);
    ASSERT_TRUE(program.waitForStarted());

    // The signal comes while the wave plays, or while the real dialog is open.
    const bool waitForDialog = c.realProgram && setup;
    const QString expected = c.realWave ? QStringLiteral("Play") : QStringLiteral("Open");
    const auto ready = [&] {
        // The show's play checks send "Play" before the track is open too: wait for one after "Open".
        bool opened = !c.realProgram;
        for (const QJsonObject &e : readTrace(home.traceFile())) {
            const bool mci = e[QStringLiteral("ev")] == QStringLiteral("mci");
            opened = opened || (mci && e[QStringLiteral("command")] == QStringLiteral("Open"));
            if (waitForDialog ? e[QStringLiteral("ev")] == QStringLiteral("window")
                                    && e[QStringLiteral("event")] == QStringLiteral("ready")
                              : opened && mci && e[QStringLiteral("command")] == expected
                                    && (!c.realProgram || e[QStringLiteral("mode")] == QStringLiteral("Play"))) {
                return true;
            }
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(ready(), 20000);
    ::kill(static_cast<pid_t>(program.processId()), c.signal);

    const bool ended = program.waitForFinished(20000);
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    ASSERT_TRUE(ended) << "the program survived signal " << c.signal;
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 128 + c.signal);

    const QList<QJsonObject> trace = readTrace(home.traceFile());
    const QList<QJsonObject> terminate = traceEvents(trace, QStringLiteral("terminate"));
    ASSERT_EQ(terminate.size(), 1);
    EXPECT_EQ(terminate[0][QStringLiteral("signal")].toInt(), c.signal);
    const QList<QJsonObject> exits = traceEvents(trace, QStringLiteral("exit"));
    ASSERT_EQ(exits.size(), 1);
    EXPECT_EQ(exits[0][QStringLiteral("code")].toInt(), 128 + c.signal);

    // The pointer ends shown and plain, whatever the windows did with it.
    const QList<QJsonObject> cursor = traceEvents(trace, QStringLiteral("cursor"));
    if (!cursor.isEmpty()) {
        EXPECT_GE(cursor.last()[QStringLiteral("count")].toInt(), 0);
    }
    const QList<QJsonObject> pointer = traceEvents(trace, QStringLiteral("pointer"));
    ASSERT_FALSE(pointer.isEmpty());
    EXPECT_EQ(pointer.last()[QStringLiteral("value")].toInt(), 0);

    // Setup switched the desktop's saver off while open: it is on again, in the live state.
    const QList<QJsonObject> spi = traceEvents(trace, QStringLiteral("spi"));
    if (setup) {
        ASSERT_EQ(spi.size(), 3);
        EXPECT_EQ(spi[1][QStringLiteral("value")].toInt(), 0);
        EXPECT_EQ(spi[2][QStringLiteral("action")].toInt(), 17);
        EXPECT_EQ(spi[2][QStringLiteral("value")].toInt(), 1);
        EXPECT_EQ(home.read(QStringLiteral("run/solvenna-saveractive")), "1");
    } else {
        EXPECT_TRUE(spi.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Termination,
                         ::testing::Values(SignalCase{"SaverTerm", {}, SIGTERM, true},
                                           SignalCase{"SaverInt", {}, SIGINT, true},
                                           SignalCase{"SaverTermAfterFailedOpen", {}, SIGTERM, false},
                                           SignalCase{"SetupTerm", {QStringLiteral("/c")}, SIGTERM, true},
                                           SignalCase{"ShowTermWhileItsSoundtrackPlays", {}, SIGTERM, true, true},
                                           SignalCase{"SetupDialogTerm", {QStringLiteral("/c")}, SIGTERM, true, true},
                                           SignalCase{"SaverHup", {}, SIGHUP, true},
                                           SignalCase{"ShowHupWhileItsSoundtrackPlays", {}, SIGHUP, true, true},
                                           SignalCase{"SetupDialogHup", {QStringLiteral("/c")}, SIGHUP, true, true}),
                         [](const auto &row) { return std::string(row.param.name); });

struct BoxCase {
    const char *name;
    QStringList arguments;
    int signal;
    const char *title; ///< of the box open when the signal comes
};

void PrintTo(const BoxCase &c, std::ostream *os)
{
    *os << c.name;
}

class MessageBoxTermination : public ::testing::TestWithParam<BoxCase> { };

TEST_P(MessageBoxTermination, EndsWithTheSignalsCode)
{
    // No picture at all: the show, or setup as it opens, says so in a box and waits for OK.
    const BoxCase &c = GetParam();
    const bool setup = c.arguments == QStringList{QStringLiteral("/c")};
    TestHome home;
    home.write(QStringLiteral("c/windows/Solvenna.ini"), basicIni);
    home.write(QStringLiteral("c/windows/win.ini"), "[windows]\r\nScreenSaveActive=1\r\n");
    home.write(QStringLiteral("c/solvenna/images/Solvenna.dat"), "");
    QProcessEnvironment env = home.environment();
    env.remove(QStringLiteral("SOLVENNA_AUTOANSWER"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.setChildProcessModifier([] { std::signal(SIGHUP, SIG_DFL); });
    program.start(QStringLiteral(SOLVENNA_PROGRAM), c.arguments);
    ASSERT_TRUE(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!traceEvents(readTrace(home.traceFile()), QStringLiteral("msgbox_open")).isEmpty(), 20000);
    ::kill(static_cast<pid_t>(program.processId()), c.signal);

    const bool ended = program.waitForFinished(20000);
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    ASSERT_TRUE(ended) << "the box stayed open after signal " << c.signal;
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 128 + c.signal);
    const QList<QJsonObject> trace = readTrace(home.traceFile());
    const QList<QJsonObject> boxes = traceEvents(trace, QStringLiteral("msgbox"));
    ASSERT_EQ(boxes.size(), 1) << "another box opened after the signal";
    EXPECT_EQ(boxes[0][QStringLiteral("title")].toString(), QString::fromLatin1(c.title));
    const QList<QJsonObject> exits = traceEvents(trace, QStringLiteral("exit"));
    ASSERT_EQ(exits.size(), 1);
    EXPECT_EQ(exits[0][QStringLiteral("code")].toInt(), 128 + c.signal);
    const QList<QJsonObject> cursor = traceEvents(trace, QStringLiteral("cursor"));
    if (!cursor.isEmpty()) {
        EXPECT_GE(cursor.last()[QStringLiteral("count")].toInt(), 0);
    }
    if (setup) {
        EXPECT_EQ(home.read(QStringLiteral("run/solvenna-saveractive")), "1") << "the desktop's saver stayed off";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MessageBoxTermination,
                         ::testing::Values(BoxCase{"ShowTerm", {}, SIGTERM, "No Solvenna Screen Saver Images Selected"},
                                           BoxCase{"ShowHup", {}, SIGHUP, "No Solvenna Screen Saver Images Selected"},
                                           BoxCase{"SetupTerm", {QStringLiteral("/c")}, SIGTERM, "No Available Images"},
                                           BoxCase{"SetupHup", {QStringLiteral("/c")}, SIGHUP, "No Available Images"}),
                         [](const auto &row) { return std::string(row.param.name); });

/** The read end of a named pipe, read line by line without waiting. */
class PipeReader {
public:
    explicit PipeReader(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
    }
    ~PipeReader() { close(); }
    bool isOpen() const { return m_fd >= 0; }
    void close()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    /** @return true once a line holding `text` has come */
    bool seen(const QByteArray &text)
    {
        char chunk[4096];
        ssize_t n = 0;
        while (m_fd >= 0 && (n = ::read(m_fd, chunk, sizeof chunk)) > 0) {
            m_read.append(chunk, n);
        }
        return m_read.contains(text);
    }
    QByteArray read() const { return m_read; }

private:
    int m_fd;
    QByteArray m_read;
};

TEST(IgnoredSignals, AClosedPipeAndAHangUpUnderNohupLeaveTheSetupDialogOpen)
{
    TestHome home;
    home.write(QStringLiteral("c/windows/Solvenna.ini"), basicIni);
    home.write(QStringLiteral("c/windows/win.ini"), "[windows]\r\nScreenSaveActive=1\r\n");
    onePicture(home);
    // The trace goes into a pipe, as with SOLVENNA_TRACE=/dev/stdout | head.
    const QString fifo = home.file(QStringLiteral("trace.fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    PipeReader reader(fifo);
    ASSERT_TRUE(reader.isOpen());
    QProcessEnvironment env = home.environment();
    env.insert(QStringLiteral("SOLVENNA_TRACE"), fifo);
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.setChildProcessModifier([] { std::signal(SIGHUP, SIG_IGN); });
    program.start(QStringLiteral(SOLVENNA_PROGRAM), {QStringLiteral("/c")});
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return reader.seen(R"("event":"ready")"); }, 20000))
        << reader.read().toStdString();
    EXPECT_EQ(home.read(QStringLiteral("run/solvenna-saveractive")), "0") << "the dialog switched the saver off";

    // Nobody reads the trace any more; every line written from now on meets a closed pipe.
    reader.close();
    const auto pid = static_cast<pid_t>(program.processId());
    ::kill(pid, SIGHUP);
    ::kill(pid, SIGTERM);
    const bool ended = program.waitForFinished(20000);
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "a write into the closed pipe ended the program";
    EXPECT_EQ(program.exitCode(), 128 + SIGTERM) << "the ignored hang-up ended the program";
    EXPECT_EQ(home.read(QStringLiteral("run/solvenna-saveractive")), "1");
}

TEST(TerminationHooks, RunNewestFirstAndOnlyWhileTheirOwnerLives)
{
    platform::app::handleTermination();
    QStringList ran;
    platform::app::onTerminate([&] { ran << QStringLiteral("first"); });
    {
        QObject gone;
        platform::app::onTerminate([&] { ran << QStringLiteral("gone"); }, &gone);
    }
    QObject kept;
    platform::app::onTerminate([&] { ran << QStringLiteral("owned"); }, &kept);
    platform::app::onTerminate([&] { ran << QStringLiteral("last"); });
    EXPECT_FALSE(platform::app::terminating());

    std::raise(SIGTERM);
    QTRY_VERIFY(platform::app::terminating());
    EXPECT_EQ(ran, (QStringList{"last", "owned", "first"}));
    EXPECT_EQ(platform::app::terminationExitCode(), 128 + SIGTERM);
}

} // namespace
