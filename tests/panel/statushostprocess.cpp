/*
 * Runs the status helper on a given bus and keeps a strict exchange with it: one greeting line
 * read at construction, then one answer line for each command written.
 */
#include "statushostprocess.h"

#include <QProcessEnvironment>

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
    // Waits in steps of 5 s while the process runs; an exit without output gives an empty string,
    // which command() reports as false.
    while (!m_process.canReadLine() && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(5000);
    }
    return QString::fromUtf8(m_process.readLine()).trimmed();
}
