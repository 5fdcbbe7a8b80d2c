#include "application.h"

#include "trace.h"

#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform::app {
namespace {

QStringList &argumentsValue()
{
    static QStringList value;
    return value;
}

QString &helpFileValue()
{
    static QString value;
    return value;
}

/** 1: this process holds the lock; 0: another one does; -1: not tried yet. */
int lockState = -1;

} // namespace

QString runtimeFolder()
{
    const QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!dir.isEmpty() && QDir(dir).exists()) {
        return dir;
    }
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

bool previousInstance()
{
    if (lockState < 0) {
        const QByteArray path = QFile::encodeName(runtimeFolder() + QStringLiteral("/solvenna.lock"));
        // The descriptor stays open for the life of the process: the kernel drops
        // the lock when the process ends, however it ends.
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            lockState = 1; // no runtime folder to lock in: behave as the only instance
        } else if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            lockState = 1;
        } else {
            lockState = errno == EWOULDBLOCK ? 0 : 1;
            ::close(fd);
        }
    }
    return lockState == 0;
}

void setArguments(const QStringList &arguments)
{
    argumentsValue() = arguments;
}

QString commandLine()
{
    return argumentsValue().join(u' ');
}

void setHelpFile(const QString &path)
{
    helpFileValue() = path;
}

QString helpFile()
{
    return helpFileValue();
}

void recordExit(int code)
{
    trace::event("exit", {{QStringLiteral("code"), code}});
}

} // namespace platform::app
