/*
 * Runs a dbus-daemon as a child process, takes the bus address from the line it prints and opens a
 * named connection of this process to it. When any step before that fails, the address stays
 * empty. The destructor drops the connection first and then ends the daemon.
 */
#include "privatebus.h"

#include <QStandardPaths>

PrivateBus::PrivateBus(const QString &name)
    : m_name(name)
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
        return;
    }
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted()) {
        return;
    }
    // The address is complete only with its newline. The loop also ends when the daemon exits, and
    // readLine then gives nothing.
    while (!m_daemon.canReadLine() && m_daemon.state() == QProcess::Running) {
        m_daemon.waitForReadyRead(30000);
    }
    m_address = QString::fromLocal8Bit(m_daemon.readLine()).trimmed();
    if (!m_address.isEmpty()) {
        m_connection = QDBusConnection::connectToBus(m_address, m_name);
    }
}

PrivateBus::~PrivateBus()
{
    // Qt keeps connections in a process-wide table by name, so destroying m_connection alone would
    // leave this one open.
    QDBusConnection::disconnectFromBus(m_name);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }
}

QString PrivateBus::gdbusCall(const QString &destination, const QString &path, const QString &method,
                              const QStringList &arguments) const
{
    QProcess gdbus;
    gdbus.start(QStringLiteral("gdbus"),
                QStringList{QStringLiteral("call"), QStringLiteral("--address"), m_address, QStringLiteral("--dest"),
                            destination, QStringLiteral("--object-path"), path, QStringLiteral("--method"), method}
                    + arguments);
    // A gdbus that cannot be started also ends here, because waitForFinished returns false for it.
    if (!gdbus.waitForFinished(30000) || gdbus.exitStatus() != QProcess::NormalExit || gdbus.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(gdbus.readAllStandardOutput()).trimmed();
}
