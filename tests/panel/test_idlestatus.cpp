// The idle runner's state on the session bus: StatusExport served by a
// process of its own on a private bus, read by the panel's IdleState.
#include "panel/idlestate.h"
#include "statushostprocess.h"
#include "support/testhome.h"

#include "idlestatus/statusexport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Gives each test a private bus and its own client connection to it, so a runner published in one
// test can't be seen by another. Members are destroyed in reverse order, so the connection handle
// goes before the bus it talks to.
class IdleStatus : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip returns before connection is set, and the test body does not run, but TearDown
        // still does and has to cope with the null pointer.
        if (bus.address().isEmpty()) {
            GTEST_SKIP() << "needs dbus-daemon";
        }
        // Qt keeps connections in a process-wide table by name and hands back an existing one for
        // a name in use. TearDown therefore has to free "panel-test", or the next test would get
        // the previous test's bus.
        connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("panel-test")));
        ASSERT_TRUE(connection->isConnected());
    }
    void TearDown() override
    {
        // Drops this handle first, because Qt closes a named connection only once no
        // QDBusConnection refers to it.
        connection.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("panel-test"));
    }

    PrivateBus bus;
    std::unique_ptr<QDBusConnection> connection;
};

TEST_F(IdleStatus, PanelFollowsTheRunnerAppearingChangingAndLeaving)
{
    // Created before the host, so the runner has to be noticed when it appears later.
    IdleState state(*connection);
    EXPECT_FALSE(state.snapshot().present) << "no runner on the bus yet";

    StatusHost host(bus);
    ASSERT_EQ(host.answer(), QStringLiteral("published"));
    // Polls while running the event loop: the host's answer only shows that it has published, not
    // that the panel has heard of it.
    QTRY_VERIFY(state.snapshot().present);
    EXPECT_FALSE(state.snapshot().running) << "published before start";

    ASSERT_TRUE(host.command(QStringLiteral("running 1")));
    QTRY_VERIFY(state.snapshot().running);
    EXPECT_TRUE(state.snapshot().inhibitors.isEmpty());

    // The second item ends in a tab, so the host splits it into "org.gnome.Totem" and an empty
    // reason, which the text below shows without parentheses.
    ASSERT_TRUE(host.command(QStringLiteral("inhibitors Firefox\tPlaying video;org.gnome.Totem\t")));
    const idle::status::Inhibitors held{{QStringLiteral("Firefox"), QStringLiteral("Playing video")},
                                        {QStringLiteral("org.gnome.Totem"), QString()}};
    QTRY_COMPARE(state.snapshot().inhibitors, held);
    EXPECT_EQ(IdleState::describe(state.snapshot()),
              QStringLiteral("Idle runner: running, held off by Firefox (Playing video), org.gnome.Totem"));

    // With no argument the host's split yields no items, so it sets an empty list and clears both
    // holders.
    ASSERT_TRUE(host.command(QStringLiteral("inhibitors")));
    QTRY_VERIFY(state.snapshot().inhibitors.isEmpty());

    host.end();
    QTRY_VERIFY(!state.snapshot().present);
    EXPECT_EQ(IdleState::describe(state.snapshot()), QStringLiteral("Idle runner: not running"));
}

TEST_F(IdleStatus, ASecondRunnerIsRefusedAndTheFirstStaysReadable)
{
    StatusHost first(bus);
    ASSERT_EQ(first.answer(), QStringLiteral("published"));
    ASSERT_TRUE(first.command(QStringLiteral("running 1")));
    StatusHost second(bus);
    EXPECT_EQ(second.answer(), QStringLiteral("refused"));

    // Created after the runner was set up and checked without polling, so the snapshot must be
    // filled by the time the constructor returns.
    IdleState state(*connection);
    EXPECT_TRUE(state.snapshot().present && state.snapshot().running);
}

TEST_F(IdleStatus, ExportUnderTheDocumentedNames)
{
    // What a reader without the panel's code sees: the names and signatures of the interface.
    StatusHost host(bus);
    ASSERT_EQ(host.answer(), QStringLiteral("published"));
    ASSERT_TRUE(host.command(QStringLiteral("inhibitors mpv\tFull screen")));
    QDBusMessage introspect = QDBusMessage::createMethodCall(
        QStringLiteral("org.solvenna.Idle"), QStringLiteral("/org/solvenna/Idle"),
        QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    const QString xml = connection->call(introspect).arguments().value(0).toString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<interface name=\"org.solvenna.Idle\">"))) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<property name=\"Running\" type=\"b\" access=\"read\"/>")))
        << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<method name=\"Inhibitors\">"))) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<arg type=\"a(ss)\" direction=\"out\"/>"))) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<signal name=\"Changed\">"))) << xml.toStdString();

    // The introspection XML only declares the type; this call checks what is really sent, an array
    // of string pairs.
    QDBusMessage call
        = QDBusMessage::createMethodCall(QStringLiteral("org.solvenna.Idle"), QStringLiteral("/org/solvenna/Idle"),
                                         QStringLiteral("org.solvenna.Idle"), QStringLiteral("Inhibitors"));
    const QDBusMessage reply = connection->call(call);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(reply.signature(), QStringLiteral("a(ss)"));
}

struct DescribeCase {
    IdleState::Snapshot snapshot;
    const char *text;
};

class Describe : public ::testing::TestWithParam<DescribeCase> { };

TEST_P(Describe, SaysWhatTheRunnerDoes)
{
    EXPECT_EQ(IdleState::describe(GetParam().snapshot), QString::fromUtf8(GetParam().text));
}

// The second case has a holder but only one flag set, so the holder goes unmentioned. In the last,
// an empty name becomes "a program".
INSTANTIATE_TEST_SUITE_P(
    States, Describe,
    ::testing::Values(
        DescribeCase{{false, false, {}}, "Idle runner: not running"},
        DescribeCase{{true, false, {{QStringLiteral("x"), QStringLiteral("y")}}}, "Idle runner: not running"},
        DescribeCase{{true, true, {}}, "Idle runner: running"},
        DescribeCase{{true, true, {{QStringLiteral("Firefox"), QStringLiteral("Playing video")}}},
                     "Idle runner: running, held off by Firefox (Playing video)"},
        DescribeCase{{true, true, {{QString(), QString()}}}, "Idle runner: running, held off by a program"}));

} // namespace
