/*
 * Stops or delays the process at points that environment variables name; each variable is read
 * once, at the first call that needs it.
 */
#include "platform/process/faultpoint.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <csignal>
#include <unistd.h>

namespace platform {

void faultPoint(const char *name)
{
    static const QByteArray armed = qgetenv("SOLVENNA_STOP_AT");
    if (!armed.isEmpty() && armed == name) {
        std::raise(SIGSTOP);
    }
}

void stallPoint(const QString &hostPath)
{
    static const QList<QByteArray> names = qgetenv("SOLVENNA_STALL_READ").split(',');
    static const QByteArray until = qgetenv("SOLVENNA_STALL_UNTIL");
    // Only the last part of the path is compared: "/a/b.bmp" matches the entry "b.bmp".
    if (until.isEmpty() || !names.contains(QFile::encodeName(hostPath.section(u'/', -1)))) {
        return;
    }
    while (::access(until.constData(), F_OK) == 0) {
        ::usleep(10'000);
    }
}

} // namespace platform
