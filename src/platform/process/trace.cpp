/*
 * Appends JSON lines to the file that the environment names, or does nothing when there is none.
 * The first call to enabled or event opens it, and the descriptor then serves the rest of the
 * process; a failed open leaves it at -1, which turns tracing off.
 */
#include "platform/process/trace.h"

#include <QJsonDocument>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace platform::trace {
namespace {

// A steady clock, so setting the system time does not bend the recorded times.
const auto startTime = std::chrono::steady_clock::now();

struct TraceFile {
    int fd = -1;
    TraceFile()
    {
        const char *path = std::getenv("SOLVENNA_TRACE");
        if (path && *path) {
            fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        }
    }
};

TraceFile &traceFile()
{
    static TraceFile file;
    return file;
}

} // namespace

bool enabled()
{
    return traceFile().fd >= 0;
}

qint64 elapsedMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now() - startTime).count();
}

void event(const char *name, const QJsonObject &fields)
{
    const int fd = traceFile().fd;
    if (fd < 0) {
        return;
    }
    // Checked only in builds with Qt's assertions on; elsewhere the inserts below silently replace
    // the caller's value.
    Q_ASSERT_X(!fields.contains(QStringLiteral("t")) && !fields.contains(QStringLiteral("ev")), "trace::event",
               "a field named t or ev would be overwritten");
    QJsonObject line = fields;
    line.insert(QStringLiteral("t"), elapsedMs());
    line.insert(QStringLiteral("ev"), QString::fromUtf8(name));
    QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact);
    bytes.append('\n');
    // One write per line: with O_APPEND, lines of concurrent processes never interleave.
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n <= 0) {
            return;
        }
        p += n;
        left -= n;
    }
}

} // namespace platform::trace
