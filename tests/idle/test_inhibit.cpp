// Requests not to start a screen saver, as video players, presentations and
// browsers make them: org.freedesktop.ScreenSaver on a private session bus,
// logind's idle inhibitors on a private system bus, and xdg-screensaver on a
// plain X session. The runner never starts the saver while one is held, and
// tells the screen-saver panel who holds it off.
#include "idlerunnerfixture.h"
#include "support/privatebus.h"

#include "idlestatus/statusexport.h"
#include "panel/idlestate.h"

#include "platform/host/inputidle.h"
#include "support/xvfb.h"

#include <QAtomicInteger>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QMutex>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <string>

namespace {

// The bus name the requests go to. interfaceName below holds the same text but fills another slot
// of a D-Bus call, so the two stay apart.
const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
const QString interfaceName = QStringLiteral("org.freedesktop.ScreenSaver");

// Each test gets an X server and a session bus of its own. The timeout stays at 0 until the test
// has set its scene, then setWinIni lets the idle time count. What the runner did is read back
// from its trace records and from the saver's starts, which appear some time later and are
// therefore mostly polled for.
class InhibitTest : public ::testing::Test, public IdleRunnerFixture {
protected:
    // Skips where a server program is missing, but fails where the idle time cannot be read
    // although the X server runs.
    void SetUp() override
    {
        if (!m_xvfb.isRunning()) {
            GTEST_SKIP() << "Xvfb is not available";
        }
        if (!m_session.isRunning()) {
            GTEST_SKIP() << "dbus-daemon is not available";
        }
        // Set in the test's own process, since openInputIdle looks for its display there. A
        // Wayland display left over from the surrounding desktop could be picked up instead, so
        // that variable goes.
        qputenv("DISPLAY", m_xvfb.display().toLocal8Bit());
        qunsetenv("WAYLAND_DISPLAY");
        QString why;
        m_input = platform::openInputIdle(&why);
        ASSERT_TRUE(m_input) << why.toStdString();
        // No saver until a test has its request in place: a timeout of 0 is never.
        setWinIni(1, 0);
    }

    /** Starts the runner and waits until it has settled on the session bus. */
    void startRunner(const QProcessEnvironment &extra = {})
    {
        // The extra variables go in last and so win over the ones set here, as the logind test
        // needs for its system bus address. The base class's startRunner is called by its full
        // name because this method hides it; the bare name would call this one again.
        QProcessEnvironment env = runnerEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_xvfb.display());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_session.address());
        env.insert(extra);
        IdleRunnerFixture::startRunner(env);
        // The runner writes this record once it has settled, so serviceOffered and the status
        // check can read it afterwards without waiting.
        QTRY_COMPARE_WITH_TIMEOUT(trace(QStringLiteral("idle_runner")).size(), 1, 15000);
    }

    // Gives 1 when the runner took the screen saver service itself and 0 when it did not. A
    // missing record also reads as 0, so the check for 1 proves more than the check for 0.
    int serviceOffered() const
    {
        return trace(QStringLiteral("idle_runner")).value(0).value(QStringLiteral("service")).toInt();
    }

    /** The runner's state as org.solvenna.Idle's Inhibitors answers it to gdbus; empty when it does not answer. */
    QString statusInhibitors() const
    {
        return m_session.gdbusCall(idle::status::Service, idle::status::Path,
                                   idle::status::Interface + QStringLiteral(".Inhibitors"));
    }

    // Asks over the given connection, which makes that connection the holder: the request lasts
    // until it is released by its cookie or the connection leaves the bus. A refused call fails
    // the test without stopping it and gives 0, so callers that go on to use the cookie check for
    // that first.
    uint inhibit(const QDBusConnection &bus, const QString &path = QStringLiteral("/org/freedesktop/ScreenSaver"))
    {
        const QDBusReply<uint> cookie
            = bus.call(QDBusMessage::createMethodCall(service, path, interfaceName, QStringLiteral("Inhibit"))
                       << QStringLiteral("Film Player") << QStringLiteral("Playing a film"));
        EXPECT_TRUE(cookie.isValid()) << cookie.error().message().toStdString();
        return cookie.value();
    }

    /** The runner reached the timeout and held off, for the reason given. */
    void expectHeldOff(const QString &by)
    {
        // Looks at the first record of an idle period, so a test calls this before the runner has
        // reached any other timeout. That is why setWinIni(1, 1) comes just before the call and
        // not earlier.
        QTRY_VERIFY_WITH_TIMEOUT(!trace(QStringLiteral("idle")).isEmpty(), 15000);
        const QJsonObject held = trace(QStringLiteral("idle")).first();
        EXPECT_EQ(held.value(QStringLiteral("inhibited")).toInt(), 1);
        EXPECT_EQ(held.value(QStringLiteral("by")).toString(), by);
        EXPECT_FALSE(held.value(QStringLiteral("started")).toBool());
        // Idle for several timeouts more while held: still no saver.
        const qint64 idleAtHold = m_input->idleMs();
        // The idle time is read from the X server and not from a clock, so input during the wait
        // would show. Held at about 1000 ms, for example, the wait lasts until about 4000 ms,
        // three timeouts of one second later.
        QTRY_VERIFY_WITH_TIMEOUT(m_input->idleMs() >= idleAtHold + 3000, 15000);
        EXPECT_TRUE(starts().isEmpty()) << "started while a program asked not to";
    }

    // Asked by gdbus, which prints the answer as a tuple, so the boolean arrives as (true,) or
    // (false,).
    QString getActive() const
    {
        return m_session.gdbusCall(service, QStringLiteral("/ScreenSaver"),
                                   QStringLiteral("org.freedesktop.ScreenSaver.GetActive"));
    }

    // Members are built before SetUp runs, which lets it ask whether the servers came up. They are
    // destroyed in reverse, so m_input lets go of the display while the X server still exists.
    XvfbServer m_xvfb{QStringLiteral("640x480x24")};
    PrivateBus m_session{QStringLiteral("session")};
    std::unique_ptr<platform::InputIdle> m_input;
};

// Takes its parameter through WithParamInterface because InhibitTest is already a test;
// TestWithParam would bring in a second Test base. The parameter is the object path that the
// requests are sent to.
class InhibitPaths : public InhibitTest, public ::testing::WithParamInterface<QString> { };

// Follows one request through its life: recorded, holding off the saver, released by its cookie,
// and then followed by a full timeout before the saver starts.
TEST_P(InhibitPaths, HeldUntilUnInhibitThenAWholeTimeoutMore)
{
    startRunner();
    ASSERT_EQ(serviceOffered(), 1);
    const uint cookie = inhibit(m_session.connection(), GetParam());
    ASSERT_NE(cookie, 0u);
    // Read without waiting, since the call has already been answered. This relies on the runner
    // writing the record before it replies.
    const QJsonObject request = trace(QStringLiteral("inhibit")).value(0);
    EXPECT_EQ(request.value(QStringLiteral("application")).toString(), QStringLiteral("Film Player"));
    EXPECT_EQ(request.value(QStringLiteral("reason")).toString(), QStringLiteral("Playing a film"));
    EXPECT_EQ(request.value(QStringLiteral("held")).toInt(), 1);

    // The timeout becomes one second only now that the request is held, so the saver has no chance
    // to start before it.
    setWinIni(1, 1);
    expectHeldOff(QStringLiteral("screensaver"));
    EXPECT_EQ(getActive(), QStringLiteral("(false,)"));

    // Another process ends it by the cookie, as xdg-screensaver's resume does.
    QElapsedTimer sinceRelease;
    // Started before the call, so the time the call takes is part of what is measured and the
    // release itself cannot fall before the start.
    sinceRelease.start();
    ASSERT_FALSE(m_session
                     .gdbusCall(service, GetParam(), QStringLiteral("org.freedesktop.ScreenSaver.UnInhibit"),
                                {QString::number(cookie)})
                     .isNull());
    QTRY_COMPARE_WITH_TIMEOUT(starts().size(), 1, 15000);
    // The X idle time is already more than 3000 ms here, far beyond the timeout. A runner going by
    // that alone would start the saver at once, so a second's wait shows that the release began a
    // new count.
    EXPECT_GE(sinceRelease.elapsed(), 1000) << "the end of the request did not count as input";
    const QJsonObject release = trace(QStringLiteral("uninhibit")).value(0);
    EXPECT_EQ(release.value(QStringLiteral("cookie")).toInteger(), cookie);
    EXPECT_EQ(release.value(QStringLiteral("cause")).toString(), QStringLiteral("request"));
    EXPECT_EQ(release.value(QStringLiteral("held")).toInt(), 0);
    // The same question that gave false while the request was held now gives true, because the
    // saver is running.
    QTRY_COMPARE_WITH_TIMEOUT(getActive(), QStringLiteral("(true,)"), 10000);
}

// The names come from the index because a test name may hold only letters and digits, and the
// paths contain slashes.
INSTANTIATE_TEST_SUITE_P(Paths, InhibitPaths,
                         ::testing::Values(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                           QStringLiteral("/ScreenSaver")),
                         [](const auto &param) { return param.index == 0 ? "Freedesktop" : "Short"; });

// Nobody calls UnInhibit in this test: the releases come from the holder's connection going away,
// first with one request and then with two.
TEST_F(InhibitTest, AHolderLeavingTheBusReleasesItsInhibitions)
{
    startRunner();
    ASSERT_EQ(serviceOffered(), 1);
    // gdbus leaves the bus as soon as it has its answer: held no longer than that.
    const QString answer = m_session.gdbusCall(service, QStringLiteral("/ScreenSaver"),
                                               QStringLiteral("org.freedesktop.ScreenSaver.Inhibit"),
                                               {QStringLiteral("gdbus"), QStringLiteral("a moment")});
    // The cookie's value is not fixed, so only the type that gdbus prints in front of it is
    // checked. A refused call would not begin this way.
    ASSERT_TRUE(answer.startsWith(QStringLiteral("(uint32 "))) << answer.toStdString();
    QTRY_COMPARE_WITH_TIMEOUT(trace(QStringLiteral("uninhibit")).size(), 1, 10000);
    EXPECT_EQ(trace(QStringLiteral("uninhibit")).first().value(QStringLiteral("cause")).toString(),
              QStringLiteral("holder left"));

    // A player holding two, then leaving without a word.
    {
        // A connection apart from the test's own, so the end of this block takes the player off
        // the bus while m_session stays connected.
        BusClient player(m_session.address(), QStringLiteral("player"));
        ASSERT_TRUE(player.connection().isConnected());
        inhibit(player.connection());
        inhibit(player.connection(), QStringLiteral("/ScreenSaver"));
        setWinIni(1, 1);
        expectHeldOff(QStringLiteral("screensaver"));
    }
    // One release from gdbus and two from the player. Its departure has to end both requests, or
    // held would stay above 0 and the saver would not start.
    QTRY_COMPARE_WITH_TIMEOUT(trace(QStringLiteral("uninhibit")).size(), 3, 10000);
    EXPECT_EQ(trace(QStringLiteral("uninhibit")).last().value(QStringLiteral("held")).toInt(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(starts().size(), 1, 15000);
}

// Compares two views of the same state at each step: the line the panel shows and the raw list
// that the runner's status service answers. The timeout stays at 0 throughout, so the holders are
// reported even though no saver is due.
TEST_F(InhibitTest, ThePanelSeesWhoHoldsTheSaverOffUntilTheRunnerEnds)
{
    startRunner();
    ASSERT_EQ(trace(QStringLiteral("idle_runner")).value(0).value(QStringLiteral("status")).toInt(), 1);
    const IdleState panel(m_session.connection());
    // Takes a new snapshot at each call. The polling macros evaluate it again and run the event
    // loop in between, which lets the panel's state catch up with the bus.
    const auto shown = [&panel] { return IdleState::describe(panel.snapshot()).toStdString(); };
    QTRY_COMPARE_WITH_TIMEOUT(shown(), "Idle runner: running", 10000);
    // gdbus writes the element type before an empty array, since there are no elements to tell it
    // from; the filled list further down has no such prefix.
    EXPECT_EQ(statusInhibitors(), QStringLiteral("(@a(ss) [],)"));

    // A request made by gdbus ends as gdbus leaves the bus; the holders here stay until they are done.
    BusClient browser(m_session.address(), QStringLiteral("browser"));
    {
        BusClient player(m_session.address(), QStringLiteral("player"));
        const uint film = inhibit(player.connection());
        ASSERT_NE(film, 0u);
        const QDBusReply<uint> call
            = browser.connection().call(QDBusMessage::createMethodCall(service, QStringLiteral("/ScreenSaver"),
                                                                       interfaceName, QStringLiteral("Inhibit"))
                                        << QStringLiteral("Browser") << QStringLiteral("WebRTC call"));
        ASSERT_TRUE(call.isValid()) << call.error().message().toStdString();
        // The holders appear in the order in which they asked, the film before the call.
        QTRY_COMPARE_WITH_TIMEOUT(shown(),
                                  "Idle runner: running, held off by Film Player (Playing a film), "
                                  "Browser (WebRTC call)",
                                  10000);
        EXPECT_EQ(statusInhibitors(),
                  QStringLiteral("([('Film Player', 'Playing a film'), ('Browser', 'WebRTC call')],)"));

        // The player is still on the bus here, so its entry can vanish only through the cookie.
        // The browser's entry has to stay, which shows that one release does not clear the others.
        ASSERT_FALSE(m_session
                         .gdbusCall(service, QStringLiteral("/ScreenSaver"),
                                    QStringLiteral("org.freedesktop.ScreenSaver.UnInhibit"), {QString::number(film)})
                         .isNull());
        QTRY_COMPARE_WITH_TIMEOUT(shown(), "Idle runner: running, held off by Browser (WebRTC call)", 10000);
        ASSERT_FALSE(m_session
                         .gdbusCall(service, QStringLiteral("/ScreenSaver"),
                                    QStringLiteral("org.freedesktop.ScreenSaver.UnInhibit"),
                                    {QString::number(call.value())})
                         .isNull());
        QTRY_COMPARE_WITH_TIMEOUT(shown(), "Idle runner: running", 10000);
        EXPECT_EQ(statusInhibitors(), QStringLiteral("(@a(ss) [],)"));

        // The player asks again and leaves the bus without a word.
        inhibit(player.connection());
        // Asked again without keeping the cookie: the end of this block drops the player's
        // connection, and that alone has to clear the line.
        QTRY_COMPARE_WITH_TIMEOUT(shown(), "Idle runner: running, held off by Film Player (Playing a film)", 10000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(shown(), "Idle runner: running", 10000);

    stopRunner();
    ASSERT_EQ(m_runner.exitStatus(), QProcess::NormalExit);
    // Polled, because the runner's departure reaches the panel through the bus. After that the
    // other checks hold at once: not running, the service name free, and the panel's line to
    // match.
    QTRY_VERIFY_WITH_TIMEOUT(!panel.snapshot().present, 10000);
    EXPECT_FALSE(panel.snapshot().running);
    EXPECT_FALSE(m_session.connection().interface()->isServiceRegistered(idle::status::Service).value());
    EXPECT_EQ(shown(), "Idle runner: not running");
}

// Checks both limits at their edges: 256 characters pass and 257 do not, and the sixteenth request
// passes while the seventeenth does not.
TEST_F(InhibitTest, LongNamesAndTooManyRequestsOfOneHolderAreRefused)
{
    startRunner();
    ASSERT_EQ(serviceOffered(), 1);
    BusClient flood(m_session.address(), QStringLiteral("flood"));
    BusClient player(m_session.address(), QStringLiteral("player"));
    // Returns the whole reply and not just the cookie, because a refusal is told by the name of
    // its error.
    const auto ask = [](const BusClient &client, const QString &application, const QString &reason) {
        return QDBusReply<uint>(
            client.connection().call(QDBusMessage::createMethodCall(service, QStringLiteral("/ScreenSaver"),
                                                                    interfaceName, QStringLiteral("Inhibit"))
                                     << application << reason));
    };
    const QString atBound(256, u'x');
    const QString beyond(257, u'x');
    const struct {
        const char *what;
        QString application, reason;
        bool accepted;
    } cases[] = {
        {"both at the bound", atBound, atBound, true},
        {"application too long", beyond, QStringLiteral("Playing"), false},
        {"reason too long", QStringLiteral("Player"), QString(10000, u'r'), false},
    };
    // Counts the accepted requests of flood alone. The table leaves it at 1, and the loop below
    // adds fifteen more to reach 16.
    int held = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QDBusReply<uint> reply = ask(flood, c.application, c.reason);
        EXPECT_EQ(reply.isValid(), c.accepted) << reply.error().message().toStdString();
        if (c.accepted) {
            ++held;
        } else {
            EXPECT_EQ(reply.error().name(), QStringLiteral("org.freedesktop.DBus.Error.LimitsExceeded"));
        }
    }
    // Sixteen requests of one holder at once; the next is refused, another holder still asks.
    while (held < 16) {
        ASSERT_TRUE(ask(flood, QStringLiteral("Flood"), QString::number(held)).isValid());
        ++held;
    }
    const QDBusReply<uint> seventeenth = ask(flood, QStringLiteral("Flood"), QStringLiteral("one more"));
    ASSERT_FALSE(seventeenth.isValid());
    EXPECT_EQ(seventeenth.error().name(), QStringLiteral("org.freedesktop.DBus.Error.LimitsExceeded"));
    const QDBusReply<uint> film = ask(player, QStringLiteral("Film Player"), QStringLiteral("Playing a film"));
    ASSERT_TRUE(film.isValid()) << film.error().message().toStdString();
    // Sixteen requests of flood and one of player make 17, both as records and as the number held,
    // so the limit of sixteen is for each holder and not for the sum. The three refusals are the
    // two long texts and the seventeenth request.
    EXPECT_EQ(trace(QStringLiteral("inhibit")).size(), 17);
    EXPECT_EQ(trace(QStringLiteral("inhibit")).last().value(QStringLiteral("held")).toInt(), 17);
    EXPECT_EQ(trace(QStringLiteral("inhibit_refused")).size(), 3);

    // One released makes room for one more of the same holder.
    const uint first = trace(QStringLiteral("inhibit")).first().value(QStringLiteral("cookie")).toInteger();
    // The first record belongs to flood, whose request at the bound came before the others.
    // Releasing it takes flood from 16 to 15, so the request below is its sixteenth again.
    ASSERT_FALSE(m_session
                     .gdbusCall(service, QStringLiteral("/ScreenSaver"),
                                QStringLiteral("org.freedesktop.ScreenSaver.UnInhibit"), {QString::number(first)})
                     .isNull());
    QTRY_COMPARE_WITH_TIMEOUT(trace(QStringLiteral("uninhibit")).size(), 1, 10000);
    EXPECT_TRUE(ask(flood, QStringLiteral("Flood"), QStringLiteral("again")).isValid());
}

TEST_F(InhibitTest, LeavesTheNameToTheDesktopsOwnService)
{
    // The test takes the name before the runner starts, standing in for a desktop that already
    // offers the service. The runner must then leave the owner as it is, which is compared by the
    // connection's unique name.
    ASSERT_TRUE(m_session.connection().registerService(service));
    setWinIni(1, 1);
    startRunner();
    EXPECT_EQ(serviceOffered(), 0);
    EXPECT_EQ(m_session.connection().interface()->serviceOwner(service).value(), m_session.connection().baseService());
    // What it cannot know of it does not wait for: the saver starts.
    QTRY_COMPARE_WITH_TIMEOUT(starts().size(), 1, 15000);
}

TEST_F(InhibitTest, SimulatedUserActivityCountsAsInput)
{
    startRunner();
    // Lets real idle time build up first; otherwise the X idle time and the simulated activity
    // would begin together and the test could not tell them apart.
    QTRY_VERIFY_WITH_TIMEOUT(m_input->idleMs() >= 1000, 10000);
    QElapsedTimer sinceActivity;
    sinceActivity.start();
    ASSERT_FALSE(m_session
                     .gdbusCall(service, QStringLiteral("/org/freedesktop/ScreenSaver"),
                                QStringLiteral("org.freedesktop.ScreenSaver.SimulateUserActivity"))
                     .isNull());
    setWinIni(1, 2);
    QTRY_COMPARE_WITH_TIMEOUT(starts().size(), 1, 15000);
    // With 1000 ms already idle, the X idle time alone would reach the two second timeout about
    // 1000 ms after the activity. A full 2000 ms shows that the count began anew at the call.
    EXPECT_GE(sinceActivity.elapsed(), 2000) << "started by the input idle time alone";
}

/** logind's manager as far as ListInhibitors goes. */
struct Inhibitor {
    // what is a list separated by colons, such as shutdown:sleep, and mode is block or delay. An
    // entry concerns the saver when idle is in the list and the mode is block.
    QString what, who, why, mode;
    uint uid = 0, pid = 0;
};

// The order of the fields is the wire format, four strings and two unsigned numbers. It has to
// match what logind sends, and the reading operator below has to follow the same order.
QDBusArgument &operator<<(QDBusArgument &argument, const Inhibitor &i)
{
    argument.beginStructure();
    argument << i.what << i.who << i.why << i.mode << i.uid << i.pid;
    argument.endStructure();
    return argument;
}

// The test sends these structures and does not read them, but qDBusRegisterMetaType needs both
// directions to compile.
const QDBusArgument &operator>>(const QDBusArgument &argument, Inhibitor &i)
{
    argument.beginStructure();
    argument >> i.what >> i.who >> i.why >> i.mode >> i.uid >> i.pid;
    argument.endStructure();
    return argument;
}

} // namespace

// Has to stand outside any namespace because it specialises a Qt template, which is why the
// unnamed namespace is closed above and opened again below.
Q_DECLARE_METATYPE(Inhibitor)

namespace {

/** Answers from a thread of its own: the runner's calls must not wait for the test's event loop. */
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    // Called from the test's thread while ListInhibitors may be answering in the other one, so
    // both take the mutex. The object sends no signal about the change.
    void set(const QList<Inhibitor> &inhibitors)
    {
        const QMutexLocker lock(&m_mutex);
        m_inhibitors = inhibitors;
    }

public slots:
    // Exported as a slot, so its name and return type are what a caller sees on the bus. The list
    // is copied under the lock, and the reply is built from the copy.
    QList<Inhibitor> ListInhibitors()
    {
        const QMutexLocker lock(&m_mutex);
        return m_inhibitors;
    }

private:
    QMutex m_mutex;
    QList<Inhibitor> m_inhibitors;
};

TEST_F(InhibitTest, LogindIdleBlocksHoldItOff)
{
    PrivateBus system(QStringLiteral("system"));
    ASSERT_TRUE(system.isRunning());
    // Both the structure and its list must be known to Qt D-Bus before the object is registered; a
    // slot with an unknown return type is not offered on the bus.
    qDBusRegisterMetaType<Inhibitor>();
    qDBusRegisterMetaType<QList<Inhibitor>>();
    FakeLogind logind;
    QThread thread;
    logind.moveToThread(&thread);
    thread.start();
    // Declared after the thread and the object, so it runs before either is destroyed, also when
    // an assertion leaves the test early. Destroying a QThread that still runs ends the program.
    const auto stopThread = qScopeGuard([&thread] {
        thread.quit();
        thread.wait();
    });
    // Those that do not block idleness, and one (as systemd-inhibit --what=idle makes) that does.
    const QList<Inhibitor> others = {{"sleep", "NetworkManager", "Disconnecting first", "delay", 0, 1},
                                     {"shutdown:sleep", "Updater", "Installing", "block", 0, 2},
                                     {"idle", "Shell", "Dimming first", "delay", 1000, 3}};
    // The added entry names idle second in its list, so comparing the whole text with idle would
    // miss it.
    logind.set(others
               + QList<Inhibitor>{{"handle-lid-switch:idle", "Film Player", "Playing a film", "block", 1000, 4}});
    // The object goes up before the name, so whoever finds the name on the bus also finds the
    // object behind it.
    ASSERT_TRUE(system.connection().registerObject(QStringLiteral("/org/freedesktop/login1"), &logind,
                                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(system.connection().registerService(QStringLiteral("org.freedesktop.login1")));

    QProcessEnvironment env;
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), system.address());
    startRunner(env);
    const IdleState panel(m_session.connection());
    setWinIni(1, 1);
    expectHeldOff(QStringLiteral("logind"));
    QTRY_COMPARE_WITH_TIMEOUT(IdleState::describe(panel.snapshot()).toStdString(),
                              "Idle runner: running, held off by logind: Film Player (Playing a film)", 10000);

    // Takes away the one blocking entry and leaves the other three. The saver's start then shows
    // that neither a delay for idle nor a block for something else holds it off, and that the
    // runner asks again without being told of a change.
    logind.set(others);
    QTRY_COMPARE_WITH_TIMEOUT(starts().size(), 1, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(IdleState::describe(panel.snapshot()).toStdString(), "Idle runner: running", 10000);
}

/** GNOME's session manager as far as IsInhibited goes, answering from its own thread. */
class FakeGnomeSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.SessionManager")
public:
    // Written by the test and read in the object's own thread, hence atomic.
    QAtomicInteger<uint> inhibited = 0; ///< the flags held

public slots:
    // True when at least one of the flags asked about is held. With 1 and 8 held, asking for 8
    // gives true; with 1 alone it gives false.
    bool IsInhibited(uint flags) { return (inhibited.loadRelaxed() & flags) != 0; }
};

TEST_F(InhibitTest, GnomesSessionManagerHoldsItOffWhereGnomeServesTheRequests)
{
    // GNOME owns org.freedesktop.ScreenSaver and hands its requests to the session manager.
    BusClient shell(m_session.address(), QStringLiteral("shell"));
    // Taken before the runner starts, so the runner finds the service in other hands and has to
    // ask the session manager instead.
    ASSERT_TRUE(shell.connection().registerService(service));
    FakeGnomeSession gnome;
    QThread thread;
    gnome.moveToThread(&thread);
    thread.start();
    const auto stopThread = qScopeGuard([&thread] {
        thread.quit();
        thread.wait();
    });
    constexpr uint logout = 1;
    constexpr uint idle = 8;
    gnome.inhibited = logout | idle;
    ASSERT_TRUE(shell.connection().registerObject(QStringLiteral("/org/gnome/SessionManager"), &gnome,
                                                  QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(shell.connection().registerService(QStringLiteral("org.gnome.SessionManager")));

    startRunner();
    EXPECT_EQ(serviceOffered(), 0);
    setWinIni(1, 1);
    expectHeldOff(QStringLiteral("gnome-session"));
    // An inhibitor of logging out alone is none of the saver's business.
    gnome.inhibited = logout;
    // Only the flag for logging out is left, so the answer for idle turns false and the saver may
    // start.
    QTRY_COMPARE_WITH_TIMEOUT(starts().size(), 1, 15000);
}

TEST_F(InhibitTest, XdgScreensaverSuspendOnAPlainXSession)
{
    // xdg-screensaver is a script that calls the other tools, so the test is skipped unless they
    // are all there.
    for (const char *tool : {"xdg-screensaver", "xprop", "xset", "xwininfo"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    startRunner();
    // No desktop that xdg-screensaver knows, and no session bus: it switches the X server's saver off.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                             "MATE_DESKTOP_SESSION_ID", "DBUS_SESSION_BUS_ADDRESS"}) {
        env.remove(QString::fromLatin1(name));
    }
    env.insert(QStringLiteral("DISPLAY"), m_xvfb.display());
    const auto xdgScreensaver = [&env](const QString &command, const QString &window) {
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.setStandardOutputFile(QProcess::nullDevice());
        tool.start(QStringLiteral("xdg-screensaver"), {command, window});
        // A tool that hangs or crashes gives -1, which the checks for 0 below cannot mistake for
        // success.
        return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    };
    // xdg-screensaver wants the id of a window to tie the suspension to. The root window serves,
    // as it lasts as long as the X server.
    QProcess xwininfo;
    xwininfo.setProcessEnvironment(env);
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-root")});
    ASSERT_TRUE(xwininfo.waitForFinished(30000));
    const QString info = QString::fromLocal8Bit(xwininfo.readAllStandardOutput());
    const qsizetype at = info.indexOf(QStringLiteral("Window id: "));
    ASSERT_GE(at, 0) << info.toStdString();
    // The label is 11 characters long, so the text from there begins with the id, and the first
    // word is cut out: "Window id: 0x50 (the root window)" gives 0x50.
    const QString window = info.mid(at + 11).section(u' ', 0, 0);

    ASSERT_EQ(xdgScreensaver(QStringLiteral("suspend"), window), 0);
    setWinIni(1, 1);
    expectHeldOff(QStringLiteral("xset"));
    ASSERT_EQ(xdgScreensaver(QStringLiteral("resume"), window), 0);
    QTRY_COMPARE_WITH_TIMEOUT(starts().size(), 1, 15000);
}

} // namespace

#include "test_inhibit.moc"
