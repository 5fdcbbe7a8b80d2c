// The idle runner as the session starts it, on a private X server: one runner
// per user, its end on a signal with the saver it started, a standard error
// nobody reads, the settings under which it starts nothing, the real saver.
// The steps every kind of session shares are in test_idlesessions.cpp.
#include "idlerunnerfixture.h"
#include "platform/host/inputidle.h"
#include "support/testhome.h"
#include "support/xvfb.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

class IdleRunnerTest : public ::testing::Test, public IdleRunnerFixture {
protected:
    void SetUp() override
    {
        if (!m_xvfb.isRunning()) {
            GTEST_SKIP() << "Xvfb is not available";
        }
        qputenv("DISPLAY", m_xvfb.display().toLocal8Bit());
        qunsetenv("WAYLAND_DISPLAY");
        QString why;
        m_input = platform::openInputIdle(&why);
        ASSERT_TRUE(m_input) << why.toStdString();
        ASSERT_EQ(m_input->name(), QStringLiteral("x11"));
    }

    /** Moves the pointer, as a user would. */
    void input()
    {
        m_step = (m_step + 1) % 2;
        const QString x = QString::number(100 + 50 * m_step);
        ASSERT_EQ(m_xvfb.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), x, x}), 0);
    }

    void startRunner(QProcessEnvironment env = {})
    {
        if (env.isEmpty()) {
            env = runnerEnvironment();
        }
        env.insert(QStringLiteral("DISPLAY"), m_xvfb.display());
        IdleRunnerFixture::startRunner(env);
    }

    XvfbServer m_xvfb{QStringLiteral("640x480x24")};
    std::unique_ptr<platform::InputIdle> m_input;
    int m_step = 0;
};

TEST_F(IdleRunnerTest, ASecondRunnerEndsAtOnceAndTheFirstGoesOn)
{
    input();
    startRunner();
    QTRY_VERIFY_WITH_TIMEOUT(!trace(QStringLiteral("idle_runner")).isEmpty(), 10000);
    QProcessEnvironment env = runnerEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_xvfb.display());
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(SOLVENNA_IDLE), {});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.readAllStandardError(), QByteArray("solvenna-idle: already running for this user\n"));
    EXPECT_EQ(m_runner.state(), QProcess::Running);
    // The first one still starts the saver, once.
    QTRY_COMPARE_WITH_TIMEOUT(starts().size(), 1, 15000);

    // Once the first has ended, a runner starts again.
    stopSaver();
    stopRunner();
    QFile::remove(m_home.traceFile());
    second.start(QStringLiteral(SOLVENNA_IDLE), {});
    ASSERT_TRUE(second.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!trace(QStringLiteral("idle_runner")).isEmpty(), 10000);
    EXPECT_EQ(second.state(), QProcess::Running);
    second.terminate();
    second.waitForFinished(10000);
}

TEST_F(IdleRunnerTest, ASecondRunnerEndsWhateverItsEnvironment)
{
    input();
    startRunner();
    QTRY_VERIFY_WITH_TIMEOUT(!trace(QStringLiteral("idle_runner")).isEmpty(), 10000);
    m_home.mkdir(QStringLiteral("tmp"));
    m_home.mkdir(QStringLiteral("other-run"));
    QFile::setPermissions(m_home.file(QStringLiteral("other-run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Sessions started from cron, ssh or su often lack the runtime folder, or have another one.
    const struct {
        const char *what;
        const char *runtime; ///< below the home; nullptr: unset
    } cases[] = {
        {"without XDG_RUNTIME_DIR", nullptr},
        {"with another runtime folder", "other-run"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment env = runnerEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_xvfb.display());
        env.insert(QStringLiteral("TMPDIR"), m_home.file(QStringLiteral("tmp")));
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        if (c.runtime) {
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.file(QString::fromLatin1(c.runtime)));
        }
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(SOLVENNA_IDLE), {});
        ASSERT_TRUE(second.waitForFinished(10000)) << "the second runner went on";
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_TRUE(second.readAllStandardError().endsWith("solvenna-idle: already running for this user\n"));
        EXPECT_EQ(m_runner.state(), QProcess::Running);
    }
    QTRY_COMPARE_WITH_TIMEOUT(starts().size(), 1, 15000);
}

struct EndSignalCase {
    std::string name;
    std::vector<int> sent; ///< the signals sent, one after the other
    bool hangUpsIgnored;   ///< started with SIGHUP ignored, as nohup starts it
    int endedBy;           ///< the signal it ends with
};

class IdleRunnerEnds : public IdleRunnerTest, public ::testing::WithParamInterface<EndSignalCase> { };

TEST_P(IdleRunnerEnds, OnASignalWithTheSaverItStarted)
{
    if (GetParam().hangUpsIgnored) {
        m_runner.setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); });
    }
    setWinIni(1, 1);
    startRunner();
    QTRY_COMPARE_WITH_TIMEOUT(starts().size(), 1, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_home.read(QStringLiteral("c/WINDOWS/pid")).trimmed().isEmpty(), 5000);
    const pid_t saver = m_home.read(QStringLiteral("c/WINDOWS/pid")).trimmed().toInt();
    ASSERT_GT(saver, 0);

    // Signals sent together are handled in the order of their numbers: a SIGHUP that counted would end it first.
    for (const int number : GetParam().sent) {
        ASSERT_EQ(::kill(static_cast<pid_t>(m_runner.processId()), number), 0);
    }
    ASSERT_TRUE(m_runner.waitForFinished(15000));
    EXPECT_EQ(m_runner.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_runner.exitCode(), 128 + GetParam().endedBy);
    EXPECT_NE(::kill(saver, 0), 0) << "the saver still runs";
}

INSTANTIATE_TEST_SUITE_P(Signals, IdleRunnerEnds,
                         ::testing::Values(EndSignalCase{"Sigterm", {SIGTERM}, false, SIGTERM},
                                           EndSignalCase{"Sighup", {SIGHUP}, false, SIGHUP},
                                           EndSignalCase{"SighupUnderNohup", {SIGHUP, SIGTERM}, true, SIGTERM}),
                         [](const auto &param) { return param.param.name; });

TEST_F(IdleRunnerTest, AStandardErrorNobodyReadsDoesNotEndIt)
{
    // The runner says on standard error that the entry names no program, into a pipe whose reader has gone.
    setWinIni(1, 1);
    setEntry("C:\\WINDOWS\\GONE.SCR");
    int pipeEnds[2] = {-1, -1};
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    ::close(pipeEnds[0]);
    const int writeEnd = pipeEnds[1];
    m_runner.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDERR_FILENO); });
    startRunner();
    ::close(writeEnd);
    QTRY_COMPARE_WITH_TIMEOUT(trace(QStringLiteral("idle")).size(), 1, 15000);
    ASSERT_EQ(trace(QStringLiteral("idle")).first().value(QStringLiteral("program")).toString(), QString());

    // Ended by SIGPIPE already, or still running and ended now.
    if (m_runner.state() != QProcess::NotRunning) {
        m_runner.terminate();
        ASSERT_TRUE(m_runner.waitForFinished(15000));
    }
    EXPECT_EQ(m_runner.exitStatus(), QProcess::NormalExit) << "ended by SIGPIPE";
    EXPECT_EQ(m_runner.exitCode(), 128 + SIGTERM);
}

struct NoStartCase {
    std::string name;
    int active;
    QByteArray entry;
};

class IdleRunnerNoStart : public IdleRunnerTest, public ::testing::WithParamInterface<NoStartCase> { };

TEST_P(IdleRunnerNoStart, StartsNothing)
{
    setWinIni(GetParam().active, 1);
    setEntry(GetParam().entry);
    startRunner();
    // The runner traces its decision once the idle period reaches the timeout.
    QTRY_COMPARE_WITH_TIMEOUT(trace(QStringLiteral("idle")).size(), 1, 15000);
    const QJsonObject due = trace(QStringLiteral("idle")).first();
    EXPECT_EQ(due.value(QStringLiteral("started")).toBool(), false);
    EXPECT_EQ(due.value(QStringLiteral("active")).toInt(), GetParam().active);
    EXPECT_EQ(due.value(QStringLiteral("entry")).toString(), QString::fromLatin1(GetParam().entry));
    EXPECT_TRUE(starts().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, IdleRunnerNoStart,
                         ::testing::Values(NoStartCase{"SaverInactive", 0, "C:\\WINDOWS\\STANDIN.SCR"},
                                           NoStartCase{"EmptyEntry", 1, ""},
                                           NoStartCase{"EntryNamesNoFile", 1, "C:\\WINDOWS\\GONE.SCR"}),
                         [](const auto &param) { return param.param.name; });

TEST_F(IdleRunnerTest, StartsTheRealSaver)
{
    // The saver as the setup dialog names it, with a picture folder that holds nothing to show.
    ASSERT_TRUE(QFile::link(QStringLiteral(SOLVENNA_PROGRAM), m_home.file(QStringLiteral("c/WINDOWS/SSSOLVEN.SCR"))));
    m_home.write(QStringLiteral("c/WINDOWS/Solvenna.ini"),
                 "[Solvenna]\r\nIMG_DIR=C:\\SOLVENNA\\IMAGES\\\r\nMAIN_DIR=C:\\SOLVENNA\\\r\nCD_DIR=D:\\\r\n");
    m_home.mkdir(QStringLiteral("c/SOLVENNA/IMAGES"));
    setEntry("C:\\WINDOWS\\SSSOLVEN.SCR");
    setWinIni(1, 1);
    QProcessEnvironment env = runnerEnvironment();
    env.insert(QStringLiteral("SOLVENNA_AUTOANSWER"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    startRunner(env);

    QTRY_COMPARE_WITH_TIMEOUT(trace(QStringLiteral("saver_exit")).size(), 1, 30000);
    EXPECT_EQ(traceEvents(readTrace(m_home.traceFile()), QStringLiteral("mode")).value(0).value(QStringLiteral("mode")),
              QStringLiteral("saver"));
    // With nothing to show, the saver switched itself off: the entry is empty now.
    EXPECT_EQ(m_home.read(QStringLiteral("c/WINDOWS/system.ini")), QByteArray("[boot]\r\nscrnsave.exe=\r\n"));
}

} // namespace
