// The idle runner on a Wayland session without an X display, under a headless
// sway (wlroots, which offers org_kde_kwin_idle): the compositor tells the idle
// time, the saver starts after it and input holds it off. A small display
// server of the tests' own runs it against each idle protocol.
#include "idlerunnerfixture.h"
#include "support/swaysession.h"

#include "platform/inputidle.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace {

class IdleRunnerWayland : public ::testing::Test, public IdleRunnerFixture {
protected:
    void SetUp() override
    {
        if (!m_sway.failure().isEmpty()) {
            GTEST_SKIP() << m_sway.failure().toStdString();
        }
        // The test's own view of the compositor's idle time, as the runner gets it: the clock of these tests.
        qunsetenv("DISPLAY");
        qputenv("WAYLAND_DISPLAY", m_sway.socket().toLocal8Bit());
        QString why;
        m_input = platform::openInputIdle(&why);
        ASSERT_TRUE(m_input) << why.toStdString();
        ASSERT_EQ(m_input->name(), QStringLiteral("org_kde_kwin_idle"));
    }

    void TearDown() override { qunsetenv("WAYLAND_DISPLAY"); }

    void startRunner()
    {
        QProcessEnvironment env = runnerEnvironment();
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_sway.socket());
        IdleRunnerFixture::startRunner(env);
    }

    /** Keys and pointer by turns, as a user would. */
    void input()
    {
        ++m_step;
        if (m_step % 2 == 0) {
            ASSERT_EQ(m_sway.key(), 0) << "wtype failed";
        } else {
            ASSERT_EQ(m_sway.movePointer(100 + m_step % 7 * 10, 100), 0) << "swaymsg failed";
        }
    }

    qint64 idleMs()
    {
        // The notifications come through the event loop.
        QCoreApplication::processEvents();
        return m_input->idleMs();
    }

    SwaySession m_sway;
    std::unique_ptr<platform::InputIdle> m_input;
    int m_step = 0;
};

TEST_F(IdleRunnerWayland, StartsTheSaverAfterTheIdleTimeWithoutAnXDisplay)
{
    QElapsedTimer sinceInput;
    sinceInput.start();
    input();
    startRunner();

    QTRY_COMPARE_WITH_TIMEOUT(trace(QStringLiteral("idle_runner")).size(), 1, 15000);
    EXPECT_EQ(trace(QStringLiteral("idle_runner")).first().value(QStringLiteral("source")).toString(),
              QStringLiteral("org_kde_kwin_idle"));
    QTRY_COMPARE_WITH_TIMEOUT(starts().size(), 1, 15000);
    EXPECT_GE(sinceInput.elapsed(), 2000) << "started before the idle time";
    EXPECT_EQ(starts().first(), QStringLiteral("start /s"));
    const QJsonObject due = trace(QStringLiteral("idle")).value(0);
    EXPECT_GE(due.value(QStringLiteral("idle")).toInteger(), 2000);
    EXPECT_EQ(due.value(QStringLiteral("started")).toBool(), true);
    EXPECT_EQ(due.value(QStringLiteral("inhibited")).toInt(), 0);

    // Once per idle period; new input and a new idle period start it again.
    stopSaver();
    QTRY_COMPARE_WITH_TIMEOUT(trace(QStringLiteral("saver_exit")).size(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(idleMs() >= 4000, 15000);
    EXPECT_EQ(starts().size(), 1);
    sinceInput.restart();
    input();
    QTRY_COMPARE_WITH_TIMEOUT(starts().size(), 2, 15000);
    EXPECT_GE(sinceInput.elapsed(), 2000) << "started again before the idle time";
}

TEST_F(IdleRunnerWayland, KeysAndPointerResetTheIdleTime)
{
    setWinIni(1, 3);
    QElapsedTimer sinceStart;
    sinceStart.start();
    input();
    startRunner();
    // Input whenever the compositor has seen a second without it, for longer than the timeout.
    QElapsedTimer sinceInput;
    sinceInput.start();
    while (sinceStart.elapsed() < 7000) {
        QTRY_VERIFY_WITH_TIMEOUT(idleMs() >= 1000, 5000);
        sinceInput.restart();
        input();
    }
    EXPECT_TRUE(starts().isEmpty()) << "started although the user kept working";
    QTRY_COMPARE_WITH_TIMEOUT(starts().size(), 1, 15000);
    EXPECT_GE(sinceInput.elapsed(), 3000);
}

TEST_F(IdleRunnerWayland, EndsWithTheCompositorAndTheSaverItStarted)
{
    setWinIni(1, 1);
    startRunner();
    QTRY_COMPARE_WITH_TIMEOUT(starts().size(), 1, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_home.read(QStringLiteral("c/WINDOWS/pid")).trimmed().isEmpty(), 5000);
    const pid_t saver = m_home.read(QStringLiteral("c/WINDOWS/pid")).trimmed().toInt();
    ASSERT_GT(saver, 0);

    m_sway.stop();
    ASSERT_TRUE(m_runner.waitForFinished(15000)) << "the runner outlived the session";
    EXPECT_EQ(m_runner.exitCode(), 1);
    EXPECT_NE(::kill(saver, 0), 0) << "the saver still runs";
}

struct ProtocolCase {
    std::string name;
    QString offer;    ///< what the display server offers: ext, kde or both
    QString protocol; ///< the one the runner takes
};

/** A display server that offers the idle protocols and sends their events when told. */
class IdleRunnerProtocols : public ::testing::TestWithParam<ProtocolCase>, public IdleRunnerFixture {
protected:
    void SetUp() override
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        m_server.setProcessEnvironment(env);
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start(QStringLiteral(FAKE_IDLE_COMPOSITOR), {QStringLiteral("wayland-idle"), GetParam().offer});
        ASSERT_TRUE(m_server.waitForStarted());
        ASSERT_EQ(nextLine(), QStringLiteral("ready"));
    }

    void TearDown() override
    {
        stopRunner();
        m_server.closeWriteChannel();
        m_server.waitForFinished(10000);
    }

    QString nextLine()
    {
        while (!m_server.canReadLine() && m_server.state() == QProcess::Running) {
            m_server.waitForReadyRead(30000);
        }
        return QString::fromUtf8(m_server.readLine()).trimmed();
    }

    QTemporaryDir m_runtime;
    QProcess m_server;
};

TEST_P(IdleRunnerProtocols, CountsFromTheIdledEvent)
{
    QProcessEnvironment env = runnerEnvironment();
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_runtime.filePath(QStringLiteral("wayland-idle")));
    startRunner(env);
    // One notification of one second, the base the idle time counts on from.
    EXPECT_EQ(nextLine(), GetParam().protocol + QStringLiteral(" 1000"));
    QTRY_COMPARE_WITH_TIMEOUT(trace(QStringLiteral("idle_runner")).size(), 1, 15000);
    EXPECT_EQ(trace(QStringLiteral("idle_runner")).first().value(QStringLiteral("source")).toString(),
              GetParam().protocol);

    QElapsedTimer sinceIdled;
    sinceIdled.start();
    m_server.write("idled\n");
    QTRY_COMPARE_WITH_TIMEOUT(starts().size(), 1, 15000);
    EXPECT_GE(sinceIdled.elapsed(), 1000) << "the second before the event did not count";
    EXPECT_GE(trace(QStringLiteral("idle")).value(0).value(QStringLiteral("idle")).toInteger(), 2000);

    // Input ends the period; the next one starts a whole timeout later.
    stopSaver();
    QTRY_COMPARE_WITH_TIMEOUT(trace(QStringLiteral("saver_exit")).size(), 1, 10000);
    m_server.write("resumed\n");
    sinceIdled.restart();
    m_server.write("idled\n");
    QTRY_COMPARE_WITH_TIMEOUT(starts().size(), 2, 15000);
    EXPECT_GE(sinceIdled.elapsed(), 1000);
}

INSTANTIATE_TEST_SUITE_P(
    Offers, IdleRunnerProtocols,
    ::testing::Values(ProtocolCase{"ExtIdleNotify", QStringLiteral("ext"), QStringLiteral("ext-idle-notify-v1")},
                      ProtocolCase{"KdeIdle", QStringLiteral("kde"), QStringLiteral("org_kde_kwin_idle")},
                      ProtocolCase{"BothTakesExt", QStringLiteral("both"), QStringLiteral("ext-idle-notify-v1")}),
    [](const auto &param) { return param.param.name; });

} // namespace
