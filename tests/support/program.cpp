/*
 * Runs the built program as a child process with its output forwarded, waits for its end and reads
 * back the trace file it wrote, so that a test can look up events by name.
 */
#include "program.h"

#include "testhome.h"

#include <QFile>
#include <QProcess>

QList<QJsonObject> ProgramRun::events(const QString &name) const
{
    return traceEvents(trace, name);
}

QJsonObject ProgramRun::first(const QString &name) const
{
    const auto found = events(name);
    return found.isEmpty() ? QJsonObject() : found.first();
}

ProgramRun runProgram(const QStringList &arguments, const QProcessEnvironment &env, int timeoutMs)
{
    const QString traceFile = env.value(QStringLiteral("SOLVENNA_TRACE"));
    // Otherwise a run that writes no trace would return the events of an earlier run.
    QFile::remove(traceFile);

    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral(SOLVENNA_PROGRAM), arguments);

    ProgramRun run;
    run.finished = process.waitForFinished(timeoutMs);
    if (!run.finished) {
        process.kill();
        // The trace is read only after the killed process is gone; exitCode keeps its -1.
        process.waitForFinished();
    } else if (process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    }
    run.trace = readTrace(traceFile);
    return run;
}
