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

/**
 * A process that serves the idle runner's state (StatusExport) on a bus, as
 * the idle runner does, and changes it on command.
 */
class StatusHost {
public:
    explicit StatusHost(const PrivateBus &bus);
    ~StatusHost();
    StatusHost(const StatusHost &) = delete;
    StatusHost &operator=(const StatusHost &) = delete;

    /** "published" or "refused"; empty when the process did not start. */
    QString answer() const { return m_answer; }

    /** Sends one command ("running 1", "inhibitors APP\tREASON;...") and waits until it has been carried out. */
    bool command(const QString &line);

    /** Ends the process: the state leaves the bus. */
    void end();

private:
    QString readLine();

    QProcess m_process;
    QString m_answer;
};
