#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

/** A private message bus for one test (dbus-daemon with the session configuration), and this process's connection to
 * it. */
class PrivateBus {
public:
    /** name: the connection's name in this process, unique among the test's buses. */
    explicit PrivateBus(const QString &name = QStringLiteral("private-bus"));
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    bool isRunning() const { return !m_address.isEmpty() && m_connection.isConnected(); }
    /** The bus address, for DBUS_SESSION_BUS_ADDRESS and friends. */
    QString address() const { return m_address; }
    QDBusConnection connection() const { return m_connection; }

    /** Runs `gdbus call` on this bus. @return its output; empty when it failed. */
    QString gdbusCall(const QString &destination, const QString &path, const QString &method,
                      const QStringList &arguments = {}) const;

private:
    QProcess m_daemon;
    QString m_address;
    QString m_name;
    QDBusConnection m_connection{QString()};
};

/** Another connection of this process to a bus, as a separate program would have: it leaves the bus when destroyed. */
class BusClient {
public:
    BusClient(const QString &address, const QString &name)
        : m_name(name)
        , m_connection(QDBusConnection::connectToBus(address, name))
    {
    }
    ~BusClient() { QDBusConnection::disconnectFromBus(m_name); }
    BusClient(const BusClient &) = delete;
    BusClient &operator=(const BusClient &) = delete;

    QDBusConnection connection() const { return m_connection; }

private:
    QString m_name;
    QDBusConnection m_connection;
};
