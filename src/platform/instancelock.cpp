#include "instancelock.h"

#include "runtimefolder.h"

#include <QFile>
#include <QHash>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform::app {
namespace {

/** By lock name, true: this process holds the lock; false: another one does, or none can be had. */
QHash<QString, bool> &locksTried()
{
    static QHash<QString, bool> tried;
    return tried;
}

} // namespace

bool previousInstance(const QString &name)
{
    const auto known = locksTried().constFind(name);
    if (known != locksTried().constEnd()) {
        return !*known;
    }
    const QString folder = runtimeFolder();
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/") + name + QStringLiteral(".lock"));
    // The descriptor stays open for the life of the process: the kernel drops
    // the lock when the process ends, however it ends.
    const int fd = folder.isEmpty() ? -1 : ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    bool held = false;
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        held = true;
    } else {
        // Held by another instance, or a lock that cannot be had: either way this one does not run.
        if (fd < 0 || errno != EWOULDBLOCK) {
            std::fprintf(stderr, "Solvenna: the single-instance lock cannot be taken; ending\n");
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    locksTried().insert(name, held);
    return !held;
}

} // namespace platform::app
