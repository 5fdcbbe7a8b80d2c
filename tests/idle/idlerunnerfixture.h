#pragma once

#include "support/testhome.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

/**
 * The built solvenna-idle with a throw-away home that names a stand-in saver:
 * a script that logs each start to started.log and runs until the file "stop"
 * appears beside it.
 */
class IdleRunnerFixture {
public:
    IdleRunnerFixture()
    {
        m_home.write(QStringLiteral("c/WINDOWS/STANDIN.SCR"), standIn);
        QFile::setPermissions(m_home.file(QStringLiteral("c/WINDOWS/STANDIN.SCR")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setEntry("C:\\WINDOWS\\STANDIN.SCR");
        setWinIni(1, 2);
    }

    ~IdleRunnerFixture() { stopRunner(); }

    void setEntry(const QByteArray &value)
    {
        m_home.write(QStringLiteral("c/WINDOWS/system.ini"), "[boot]\r\nscrnsave.exe=" + value + "\r\n");
    }

    void setWinIni(int active, int timeoutSeconds)
    {
        m_home.write(QStringLiteral("c/WINDOWS/win.ini"),
                     "[windows]\r\nScreenSaveActive=" + QByteArray::number(active)
                         + "\r\nScreenSaveTimeOut=" + QByteArray::number(timeoutSeconds) + "\r\n");
    }

    /** The environment for the runner: the home, no display and no bus unless a test adds them. */
    QProcessEnvironment runnerEnvironment() const
    {
        QProcessEnvironment env = m_home.environment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS"}) {
            env.remove(QString::fromLatin1(name));
        }
        // Qt falls back to the well-known system bus socket; a test gives its own or none that works.
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/system_bus"));
        return env;
    }

    void startRunner(const QProcessEnvironment &env)
    {
        QFile::remove(m_home.traceFile());
        m_runner.setProcessEnvironment(env);
        m_runner.setProcessChannelMode(QProcess::ForwardedChannels);
        m_runner.start(QStringLiteral(SOLVENNA_IDLE), {});
        ASSERT_TRUE(m_runner.waitForStarted());
    }

    void stopRunner()
    {
        if (m_runner.state() != QProcess::NotRunning) {
            m_runner.terminate();
            m_runner.waitForFinished(10000);
        }
    }

    /** Ends the stand-in saver. */
    void stopSaver() const { m_home.write(QStringLiteral("c/WINDOWS/stop"), {}); }

    QStringList starts() const
    {
        const QByteArray log = m_home.read(QStringLiteral("c/WINDOWS/started.log"));
        return QString::fromUtf8(log).split(u'\n', Qt::SkipEmptyParts);
    }

    QList<QJsonObject> trace(const QString &name) const { return traceEvents(readTrace(m_home.traceFile()), name); }

    TestHome m_home;
    QProcess m_runner;

private:
    static constexpr const char *standIn = "#!/bin/sh\n"
                                           "here=$(dirname \"$0\")\n"
                                           "echo \"start $*\" >>\"$here/started.log\"\n"
                                           "echo $$ >\"$here/pid\"\n"
                                           "while [ ! -e \"$here/stop\" ]; do sleep 0.05; done\n"
                                           "rm -f \"$here/stop\"\n";
};
