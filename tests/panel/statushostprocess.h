#pragma once

#include "support/privatebus.h"

#include <QProcess>
#include <QString>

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
