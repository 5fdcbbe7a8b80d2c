#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcessEnvironment>
#include <QStringList>

/** One finished run of the built program. */
struct ProgramRun {
    bool finished = false; ///< ended by itself within the time limit
    int exitCode = -1;
    QList<QJsonObject> trace; ///< the run's trace events, in order

    QList<QJsonObject> events(const QString &name) const;
    /** The first event named `name`, or an empty object. */
    QJsonObject first(const QString &name) const;
};

/**
 * Runs the program with arguments in env (see TestHome::environment()); its
 * trace goes to env's SOLVENNA_TRACE, which is emptied first. Killed after
 * timeoutMs.
 */
ProgramRun runProgram(const QStringList &arguments, const QProcessEnvironment &env, int timeoutMs = 30000);
