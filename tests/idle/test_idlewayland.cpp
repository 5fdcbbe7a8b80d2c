// The idle runner on a Wayland session without an X display, under a headless
// sway (wlroots, which offers org_kde_kwin_idle): it ends with the compositor.
// A small display server of the tests' own runs it against each idle protocol.
// The steps every kind of session shares are in test_idlesessions.cpp.
#include "idlerunnerfixture.h"
#include "support/swaysession.h"

#include "platform/host/inputidle.h"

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
        // The idle protocol the runner finds there.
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

    SwaySession m_sway;
    std::unique_ptr<platform::InputIdle> m_input;
};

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
