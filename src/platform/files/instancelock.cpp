#include "platform/files/instancelock.h"

#include "platform/files/runtimefolder.h"
#include "platform/win16/dospath.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::app {
namespace {

/** By lock name, true: this process holds the lock; false: another one does, or none can be had. */
QHash<QString, bool> &locksTried()
{
    static QHash<QString, bool> tried;
    return tried;
}

enum class Lock { Held, HeldElsewhere, Unavailable };

/**
 * The abstract socket of that name, bound and listening for the life of the
 * process: the kernel frees the name when the process ends, however it ends.
 * Anyone may bind any abstract name, so one already bound counts as another
 * instance only when its holder is this user.
 */
Lock socketLock(const QString &name)
{
    const QByteArray id = instanceSocketName(name);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A leading zero byte puts the name in the abstract namespace: nothing on disk to leave behind or to be kept from.
    std::memcpy(address.sun_path + 1, id.constData(), static_cast<size_t>(id.size()));
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + id.size());

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return Lock::Unavailable;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0) {
        // Listening lets a later instance ask the kernel who holds the name; nothing is ever accepted.
        if (::listen(fd, SOMAXCONN) == 0) {
            return Lock::Held; // the descriptor stays open
        }
        ::close(fd);
        return Lock::Unavailable;
    }
    const int bindError = errno;
    ::close(fd);
    if (bindError != EADDRINUSE) {
        return Lock::Unavailable;
    }
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) {
        return Lock::HeldElsewhere;
    }
    Lock result = Lock::HeldElsewhere;
    if (::connect(probe, reinterpret_cast<const sockaddr *>(&address), length) == 0) {
        ucred holder{};
        socklen_t size = sizeof holder;
        if (::getsockopt(probe, SOL_SOCKET, SO_PEERCRED, &holder, &size) == 0 && holder.uid != ::geteuid()) {
            std::fprintf(stderr, "Solvenna: the single-instance name is held by another user (%u)\n",
                         static_cast<unsigned>(holder.uid));
            result = Lock::Unavailable;
        }
    }
    // A holder that cannot be asked (its queue full, or it is just closing) is taken to be another instance.
    ::close(probe);
    return result;
}

/** The lock file in the runtime folder, for programs that do not share the abstract namespace (another network
 * namespace). */
Lock fileLock(const QString &name)
{
    const QString folder = runtimeFolder();
    if (folder.isEmpty()) {
        return Lock::Unavailable;
    }
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/") + name + QStringLiteral(".lock"));
    // The descriptor stays open for the life of the process: the kernel drops
    // the lock when the process ends, however it ends.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return Lock::Unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return Lock::Held;
    }
    const bool elsewhere = errno == EWOULDBLOCK;
    ::close(fd);
    return elsewhere ? Lock::HeldElsewhere : Lock::Unavailable;
}

} // namespace

/**
 * The name of the lock in the abstract socket namespace: the user's id and the
 * Solvenna home, not the runtime folder, so that programs started with
 * different environments (one without XDG_RUNTIME_DIR, say) still find each
 * other. Two homes are two separate setups and may each have their program.
 */
QByteArray instanceSocketName(const QString &name)
{
    const QString home = QFileInfo(dos::homeFolder()).absoluteFilePath();
    const QString canonical = QFileInfo(home).canonicalFilePath();
    const QByteArray digest = QCryptographicHash::hash(QFile::encodeName(canonical.isEmpty() ? home : canonical),
                                                       QCryptographicHash::Sha256)
                                  .toHex()
                                  .left(32);
    return "solvenna/" + QByteArray::number(::geteuid()) + '/' + name.toUtf8().left(40) + '/' + digest;
}

bool previousInstance(const QString &name)
{
    const auto known = locksTried().constFind(name);
    if (known != locksTried().constEnd()) {
        return !*known;
    }
    const Lock bySocket = socketLock(name);
    // Once another instance is known there is no file to take: it would only be dropped again.
    const Lock byFile = bySocket == Lock::HeldElsewhere ? Lock::Unavailable : fileLock(name);
    const bool elsewhere = bySocket == Lock::HeldElsewhere || byFile == Lock::HeldElsewhere;
    // Either lock alone keeps a second instance out; with neither the program does not run unlocked.
    const bool held = !elsewhere && (bySocket == Lock::Held || byFile == Lock::Held);
    if (!elsewhere && !held) {
        std::fprintf(stderr, "Solvenna: the single-instance lock cannot be taken; ending\n");
    }
    locksTried().insert(name, held);
    return !held;
}

} // namespace platform::app
