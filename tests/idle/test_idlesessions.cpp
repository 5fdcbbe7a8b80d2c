// The idle runner's common steps on each kind of session: an X11 one (a
// private Xvfb, input by xdotool) and a Wayland one without an X display (a
// headless sway, which offers org_kde_kwin_idle; input by wtype and swaymsg).
// The saver starts after the idle time, once per idle period, and input holds
// it off.
#include "idlerunnerfixture.h"
#include "platform/host/inputidle.h"
#include "support/swaysession.h"
#include "support/xvfb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

/** A display server of one kind, and the input a user gives it. */
class Session {
public:
    virtual ~Session() = default;
    /** Empty when the server runs and input can be given; else why not. */
    virtual QString failure() const = 0;
    /** The variable that names the display to a client, and its value. */
    virtual const char *variable() const = 0;
    virtual QString display() const = 0;
    /** The idle source the runner finds here. */
    virtual QString source() const = 0;
    /** One step of a user's input. @return false when it could not be given. */
    virtual bool input() = 0;

protected:
    static QString missing(std::initializer_list<const char *> tools)
    {
        for (const char *tool : tools) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                return QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool));
            }
        }
        return {};
    }
};

class X11Session : public Session {
public:
    QString failure() const override
    {
        if (const QString tool = missing({"Xvfb", "xdotool"}); !tool.isEmpty()) {
            return tool;
        }
        return m_xvfb.isRunning() ? QString() : QStringLiteral("Xvfb did not start");
    }
    const char *variable() const override { return "DISPLAY"; }
    QString display() const override { return m_xvfb.display(); }
    QString source() const override { return QStringLiteral("x11"); }

    /** Moves the pointer to and fro. */
    bool input() override
    {
        m_step = (m_step + 1) % 2;
        const QString at = QString::number(100 + 50 * m_step);
        return m_xvfb.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), at, at}) == 0;
    }

private:
    XvfbServer m_xvfb{QStringLiteral("640x480x24")};
    int m_step = 0;
};

class WaylandSession : public Session {
public:
    QString failure() const override
    {
        if (!m_sway.failure().isEmpty()) {
            return m_sway.failure();
        }
        return missing({"wtype", "swaymsg"});
    }
    const char *variable() const override { return "WAYLAND_DISPLAY"; }
    QString display() const override { return m_sway.socket(); }
    QString source() const override { return QStringLiteral("org_kde_kwin_idle"); }

    /** Keys and pointer by turns. */
    bool input() override
    {
        ++m_step;
        return m_step % 2 == 0 ? m_sway.key() == 0 : m_sway.movePointer(100 + m_step % 7 * 10, 100) == 0;
    }

private:
    SwaySession m_sway;
    int m_step = 0;
};

enum class SessionKind { X11, Wayland };

class IdleRunnerSessions : public ::testing::TestWithParam<SessionKind>, public IdleRunnerFixture {
protected:
    void SetUp() override
    {
        if (GetParam() == SessionKind::X11) {
            m_session = std::make_unique<X11Session>();
        } else {
            m_session = std::make_unique<WaylandSession>();
        }
        if (!m_session->failure().isEmpty()) {
            GTEST_SKIP() << m_session->failure().toStdString();
        }
        // The test's own view of the idle time, as the runner gets it: the clock of these tests.
        qunsetenv("DISPLAY");
        qunsetenv("WAYLAND_DISPLAY");
        qputenv(m_session->variable(), m_session->display().toLocal8Bit());
        QString why;
        m_input = platform::openInputIdle(&why);
        ASSERT_TRUE(m_input) << why.toStdString();
        ASSERT_EQ(m_input->name(), m_session->source());
    }

    void TearDown() override
    {
        stopRunner();
        m_input.reset();
        qunsetenv("DISPLAY");
        qunsetenv("WAYLAND_DISPLAY");
    }

    void startRunner()
    {
        QProcessEnvironment env = runnerEnvironment();
        env.insert(QString::fromLatin1(m_session->variable()), m_session->display());
        IdleRunnerFixture::startRunner(env);
    }

    void input() { ASSERT_TRUE(m_session->input()) << "the input tool failed"; }

    qint64 idleMs()
    {
        // A compositor's idle notifications come through the event loop.
        QCoreApplication::processEvents();
        return m_input->idleMs();
    }

    std::unique_ptr<Session> m_session;
    std::unique_ptr<platform::InputIdle> m_input;
};

TEST_P(IdleRunnerSessions, StartsTheSaverAfterTheIdleTimeOncePerIdlePeriod)
{
    QElapsedTimer sinceInput;
    sinceInput.start();
    input();
    startRunner();

    QTRY_COMPARE_WITH_TIMEOUT(trace(QStringLiteral("idle_runner")).size(), 1, 15000);
    EXPECT_EQ(trace(QStringLiteral("idle_runner")).first().value(QStringLiteral("source")).toString(),
              m_session->source());
    QTRY_COMPARE_WITH_TIMEOUT(starts().size(), 1, 15000);
    EXPECT_GE(sinceInput.elapsed(), 2000) << "started before the idle time";
    EXPECT_EQ(starts().first(), QStringLiteral("start /s"));
    const QJsonObject due = trace(QStringLiteral("idle")).value(0);
    EXPECT_GE(due.value(QStringLiteral("idle")).toInteger(), 2000);
    EXPECT_EQ(due.value(QStringLiteral("started")).toBool(), true);
    EXPECT_EQ(due.value(QStringLiteral("inhibited")).toInt(), 0);

    // Idle for two more timeouts while it runs: no second saver.
    QTRY_VERIFY_WITH_TIMEOUT(idleMs() >= 6000, 15000);
    EXPECT_EQ(starts().size(), 1);

    // It ends by itself, without input: the user has not come back, so it is not started again.
    stopSaver();
    QTRY_COMPARE_WITH_TIMEOUT(trace(QStringLiteral("saver_exit")).size(), 1, 10000);
    const qint64 idleAtExit = idleMs();
    QTRY_VERIFY_WITH_TIMEOUT(idleMs() >= idleAtExit + 3000, 10000);
    EXPECT_EQ(starts().size(), 1);

    // New input, then a new idle period: started again, not before the idle time.
    sinceInput.restart();
    input();
    QTRY_COMPARE_WITH_TIMEOUT(starts().size(), 2, 15000);
    EXPECT_GE(sinceInput.elapsed(), 2000) << "started again before the idle time";
}

TEST_P(IdleRunnerSessions, InputResetsTheIdleTime)
{
    setWinIni(1, 3);
    QElapsedTimer sinceStart;
    sinceStart.start();
    input();
    startRunner();
    // Input whenever a second has passed without it, for longer than the timeout, keeps the saver away.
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

INSTANTIATE_TEST_SUITE_P(Kinds, IdleRunnerSessions, ::testing::Values(SessionKind::X11, SessionKind::Wayland),
                         [](const auto &param) {
                             return std::string(param.param == SessionKind::X11 ? "X11" : "Wayland");
                         });

} // namespace
