#include "instancelock.h"

#include "runtimefolder.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform::app {
namespace {

/** 1: this process holds the lock; 0: another one does, or none can be had; -1: not tried yet. */
int lockState = -1;

} // namespace

bool previousInstance()
{
    if (lockState < 0) {
        const QString folder = runtimeFolder();
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/solvenna.lock"));
        // The descriptor stays open for the life of the process: the kernel drops
        // the lock when the process ends, however it ends.
        const int fd = folder.isEmpty() ? -1 : ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Without a lock two instances could run at once: this one does not run.
            std::fprintf(stderr, "Solvenna: the single-instance lock cannot be taken; ending\n");
            lockState = 0;
        } else if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            lockState = 1;
        } else {
            // Held by another instance, or a lock that cannot be had: either way this one does not run.
            if (errno != EWOULDBLOCK) {
                std::fprintf(stderr, "Solvenna: the single-instance lock cannot be taken; ending\n");
            }
            lockState = 0;
            ::close(fd);
        }
    }
    return lockState == 0;
}

} // namespace platform::app
