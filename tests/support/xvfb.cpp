#include "xvfb.h"

#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

XvfbServer::XvfbServer(const QString &screen)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        return;
    }
    // -displayfd makes the server pick a free display and write its number to the pipe.
    int fds[2];
    if (::pipe(fds) != 0) {
        return;
    }
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setChildProcessModifier([fds] { ::close(fds[0]); });
    m_process.start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-screen"),
                     QStringLiteral("0"), screen, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ::close(fds[1]);
    if (!m_process.waitForStarted()) {
        ::close(fds[0]);
        return;
    }
    QByteArray number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') {
        number.append(c);
    }
    ::close(fds[0]);
    if (!number.isEmpty()) {
        m_display = QStringLiteral(":") + QString::fromLatin1(number);
    }
}

XvfbServer::~XvfbServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
}

bool XvfbServer::isRunning() const
{
    return !m_display.isEmpty() && m_process.state() == QProcess::Running;
}

QString XvfbServer::display() const
{
    return m_display;
}
