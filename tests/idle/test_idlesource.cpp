// Which idle source the runner takes, from what the session offers: GNOME's
// idle monitor on the session bus where there is no Wayland idle protocol
// (also beside Xwayland's X display, which sees only input to X programs).
#include "idlerunnerfixture.h"
#include "support/privatebus.h"

#include "support/xvfb.h"

#include <QAtomicInteger>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <string>

namespace {

/** GNOME's idle monitor as far as GetIdletime goes; answers from its own thread. */
class FakeIdleMonitor : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Mutter.IdleMonitor")
public:
    QAtomicInteger<quint64> idleMs = 0;
    QAtomicInteger<int> calls = 0;

public slots:
    quint64 GetIdletime()
    {
        ++calls;
        return idleMs.loadRelaxed();
    }
};

struct SourceCase {
    std::string name;
    bool xDisplay;       ///< DISPLAY names a working X server
    bool missingWayland; ///< WAYLAND_DISPLAY names a compositor that is not there
};

class IdleSource : public ::testing::TestWithParam<SourceCase>, public IdleRunnerFixture {
protected:
    void SetUp() override
    {
        if (!m_session.isRunning()) {
            GTEST_SKIP() << "dbus-daemon is not available";
        }
        m_monitor.moveToThread(&m_thread);
        m_thread.start();
        ASSERT_TRUE(m_session.connection().registerObject(QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
                                                          &m_monitor, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(m_session.connection().registerService(QStringLiteral("org.gnome.Mutter.IdleMonitor")));
    }

    void TearDown() override
    {
        m_thread.quit();
        m_thread.wait();
    }

    PrivateBus m_session{QStringLiteral("session")};
    FakeIdleMonitor m_monitor;
    QThread m_thread;
};

TEST_P(IdleSource, GnomesIdleMonitorWithoutAWaylandIdleProtocol)
{
    std::unique_ptr<XvfbServer> xvfb;
    QProcessEnvironment env = runnerEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_session.address());
    if (GetParam().xDisplay) {
        xvfb = std::make_unique<XvfbServer>(QStringLiteral("640x480x24"));
        if (!xvfb->isRunning()) {
            GTEST_SKIP() << "Xvfb is not available";
        }
        env.insert(QStringLiteral("DISPLAY"), xvfb->display());
    }
    if (GetParam().missingWayland) {
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_home.file(QStringLiteral("run/wayland-none")));
    }
    m_monitor.idleMs = 1500;
    startRunner(env);
    QTRY_COMPARE_WITH_TIMEOUT(trace(QStringLiteral("idle_runner")).size(), 1, 15000);
    EXPECT_EQ(trace(QStringLiteral("idle_runner")).first().value(QStringLiteral("source")).toString(),
              QStringLiteral("gnome"));
    // The monitor's idle time decides: short of the timeout nothing, past it the saver.
    const int callsAtStart = m_monitor.calls.loadRelaxed();
    QTRY_VERIFY_WITH_TIMEOUT(m_monitor.calls.loadRelaxed() >= callsAtStart + 2, 10000);
    EXPECT_TRUE(starts().isEmpty());
    m_monitor.idleMs = 2500;
    QTRY_COMPARE_WITH_TIMEOUT(starts().size(), 1, 15000);
    EXPECT_EQ(trace(QStringLiteral("idle")).first().value(QStringLiteral("idle")).toInteger(), 2500);
}

INSTANTIATE_TEST_SUITE_P(Sessions, IdleSource,
                         ::testing::Values(SourceCase{"NoDisplay", false, false},
                                           SourceCase{"WaylandWithoutItsProtocols", false, true},
                                           SourceCase{"WaylandBesideXwayland", true, true}),
                         [](const auto &param) { return param.param.name; });

TEST(IdleSourceNone, EndsAtOnceSayingWhy)
{
    IdleRunnerFixture home;
    QProcess runner;
    runner.setProcessEnvironment(home.runnerEnvironment());
    runner.start(QStringLiteral(SOLVENNA_IDLE), {});
    ASSERT_TRUE(runner.waitForFinished(15000));
    EXPECT_EQ(runner.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(runner.readAllStandardError());
    for (const QString &why : {QStringLiteral("DISPLAY is not set"), QStringLiteral("no session bus")}) {
        EXPECT_TRUE(said.contains(why)) << said.toStdString();
    }
}

} // namespace

#include "test_idlesource.moc"
