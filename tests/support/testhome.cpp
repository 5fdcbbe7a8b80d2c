/*
 * Builds a temporary home folder, points this process's environment at it and puts the old values
 * back at the end. Child processes get the same folders through environment(), plus a trace file
 * inside the home. Traces hold one JSON object per line; readTrace parses a whole file, while
 * TraceCapture notes the file's size when made and later parses only what was added after it.
 */
#include "testhome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <gtest/gtest.h>

TestHome::TestHome()
    : m_oldHome(qgetenv("SOLVENNA_HOME"))
    , m_oldRuntime(qgetenv("XDG_RUNTIME_DIR"))
{
    mkdir(QStringLiteral("c/windows"));
    mkdir(QStringLiteral("run"));
    // Access for the owner alone, as the XDG rules require of a runtime folder.
    QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("SOLVENNA_HOME", path().toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", runtimeDir().toLocal8Bit());
}

// Restores what was set when this object was made, so nested homes must end in reverse order.
TestHome::~TestHome()
{
    // QTemporaryDir removes the home, and only what it made itself.
    qputenv("SOLVENNA_HOME", m_oldHome);
    qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
}

QString TestHome::path() const
{
    return m_dir.path();
}

QString TestHome::file(const QString &relative) const
{
    return m_dir.filePath(relative);
}

void TestHome::write(const QString &relative, const QByteArray &bytes) const
{
    const QString target = file(relative);
    QDir().mkpath(QFileInfo(target).path());
    QFile f(target);
    // ASSERT_TRUE returns from write() only: the test counts as failed, but the caller carries on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << target.toStdString();
    f.write(bytes);
}

QByteArray TestHome::read(const QString &relative) const
{
    QFile f(file(relative));
    // A file that cannot be opened reads the same as an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TestHome::mkdir(const QString &relative) const
{
    QDir().mkpath(file(relative));
}

QString TestHome::runtimeDir() const
{
    return file(QStringLiteral("run"));
}

QString TestHome::traceFile() const
{
    return file(QStringLiteral("trace.jsonl"));
}

QProcessEnvironment TestHome::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SOLVENNA_HOME"), path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
    // Replaces the inherited value, which would mix the child's events into this process's own
    // trace.
    env.insert(QStringLiteral("SOLVENNA_TRACE"), traceFile());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // No user answers: every message box closes with OK (a test may insert another answer).
    env.insert(QStringLiteral("SOLVENNA_AUTOANSWER"), QStringLiteral("1"));
    return env;
}

namespace {

/** The events of a trace file from byte offset `from` on. */
QList<QJsonObject> readTraceFrom(const QString &path, qint64 from)
{
    QList<QJsonObject> events;
    QFile f(path);
    // A missing file yields no events, as after a program that ended before tracing.
    if (!f.open(QIODevice::ReadOnly) || !f.seek(from)) {
        return events;
    }
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (!line.isEmpty()) {
            // A line that is not a JSON object still adds an empty object, which a search by name
            // passes over.
            events.append(QJsonDocument::fromJson(line).object());
        }
    }
    return events;
}

} // namespace

QList<QJsonObject> readTrace(const QString &path)
{
    return readTraceFrom(path, 0);
}

QList<QJsonObject> traceEvents(const QList<QJsonObject> &events, const QString &name)
{
    QList<QJsonObject> result;
    for (const QJsonObject &e : events) {
        if (e.value(QStringLiteral("ev")).toString() == name) {
            result.append(e);
        }
    }
    return result;
}

namespace {
// Read anew at each call, so the variable must stay the same between a TraceCapture's construction
// and its events(); otherwise the offset would apply to another file.
QString processTraceFile()
{
    return qEnvironmentVariable("SOLVENNA_TRACE");
}
} // namespace

// With 300 bytes in the file now, events() starts at byte 300. A missing file has size 0, so
// everything written later counts.
TraceCapture::TraceCapture()
    : m_start(QFileInfo(processTraceFile()).size())
{
}

QList<QJsonObject> TraceCapture::events() const
{
    return readTraceFrom(processTraceFile(), m_start);
}

QList<QJsonObject> TraceCapture::events(const QString &name) const
{
    return traceEvents(events(), name);
}
