#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <ostream>

/** Readable QString values in GoogleTest messages. */
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

/**
 * A throw-away Solvenna home for one test: drive C with its Windows folder, a
 * private runtime folder (instance lock, live desktop state) and a trace file.
 * The environment of this process points at it while the object lives.
 */
class TestHome {
public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome &) = delete;
    TestHome &operator=(const TestHome &) = delete;

    /** The home folder (holds c/). */
    QString path() const;
    /** Host path of a DOS-relative file below the home, e.g. "c/windows/Solvenna.ini". */
    QString file(const QString &relative) const;
    /** Writes bytes to a file below the home, creating folders. */
    void write(const QString &relative, const QByteArray &bytes) const;
    QByteArray read(const QString &relative) const;
    void mkdir(const QString &relative) const;

    QString runtimeDir() const;
    QString traceFile() const;

    /**
     * Environment for a child process of the program that uses this home and
     * traces to traceFile(), on the offscreen platform, with message boxes
     * answered OK.
     */
    QProcessEnvironment environment() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
    QByteArray m_oldRuntime;
};

/** Trace events of one file, parsed. */
QList<QJsonObject> readTrace(const QString &path);
/** The events named `name`. */
QList<QJsonObject> traceEvents(const QList<QJsonObject> &events, const QString &name);

/**
 * The trace of this test process (the shared test main points SOLVENNA_TRACE
 * at a temporary file): events() returns what was traced since construction.
 */
class TraceCapture {
public:
    TraceCapture();
    QList<QJsonObject> events() const;
    QList<QJsonObject> events(const QString &name) const;

private:
    qint64 m_start = 0;
};
