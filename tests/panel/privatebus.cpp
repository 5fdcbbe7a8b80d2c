/*
 * Starts a private dbus-daemon and a helper process that joins it, then talks to the helper line
 * by line over its standard streams. The bus has to be up before a StatusHost is built, since the
 * address is copied into the helper's environment at that moment.
 */
#include "privatebus.h"

#include <QStandardPaths>

PrivateBus::PrivateBus()
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
        return;
    }
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // With --nofork the daemon stays the direct child, so state() and terminate() act on the
    // daemon itself; --print-address=1 sends the address to the standard output read below.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted()) {
        return;
    }
    // Ends with a complete line or with the daemon's exit; an exit without output leaves the
    // address empty.
    while (!m_daemon.canReadLine() && m_daemon.state() == QProcess::Running) {
        m_daemon.waitForReadyRead(5000);
    }
    m_address = QString::fromLocal8Bit(m_daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }
}

StatusHost::StatusHost(const PrivateBus &bus)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(SOLVENNA_STATUSHOST), {});
    if (m_process.waitForStarted()) {
        m_answer = readLine();
    }
}

StatusHost::~StatusHost()
{
    end();
}

bool StatusHost::command(const QString &line)
{
    m_process.write((line + u'\n').toUtf8());
    return readLine() == QLatin1String("ok");
}

void StatusHost::end()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
}

QString StatusHost::readLine()
{
    while (!m_process.canReadLine() && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(5000);
    }
    return QString::fromUtf8(m_process.readLine()).trimmed();
}
