#pragma once

#include <QProcess>
#include <QString>

/** A session bus of one test's own (dbus-daemon --session), so that nothing reaches the user's bus. */
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    /** The bus address for DBUS_SESSION_BUS_ADDRESS; empty when the daemon could not be started. */
    QString address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};
