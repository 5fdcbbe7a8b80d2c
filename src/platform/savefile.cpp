#include "savefile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

/** Follows must stop somewhere: the kernel's own limit for a chain of links. */
constexpr int maxLinkHops = 40;

QString describe(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

bool fail(QString *error, const QString &why)
{
    if (error) {
        *error = why;
    }
    return false;
}

/**
 * The file a write to path really replaces: links followed one by one, so a
 * link to a file that does not yet exist names where that file will be made.
 */
bool resolveLinks(const QString &path, QString *target, QString *error)
{
    QString current = path;
    for (int hop = 0; hop <= maxLinkHops; ++hop) {
        struct stat st { };
        if (::lstat(QFile::encodeName(current).constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *target = current;
            return true;
        }
        QByteArray link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(QFile::encodeName(current).constData(), link.data(), link.size());
        if (n < 0) {
            return fail(error, current + QStringLiteral(": ") + describe(errno));
        }
        link.truncate(n);
        const QString next = QFile::decodeName(link);
        current = next.startsWith(u'/') ? next : QFileInfo(current).absolutePath() + u'/' + next;
    }
    return fail(error, path + QStringLiteral(": ") + describe(ELOOP));
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

/** Makes the rename itself durable; a folder that cannot be synced costs nothing but that. */
void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

QString replacementTarget(const QString &hostPath)
{
    QString target;
    return resolveLinks(QFileInfo(hostPath).absoluteFilePath(), &target, nullptr) ? target : QString();
}

bool saveFileAtomically(const QString &hostPath, const QByteArray &bytes, QString *error)
{
    QString path;
    if (!resolveLinks(QFileInfo(hostPath).absoluteFilePath(), &path, error)) {
        return false;
    }
    const QByteArray encoded = QFile::encodeName(path);

    struct stat old { };
    const bool exists = ::stat(encoded.constData(), &old) == 0;
    if (exists) {
        if (!S_ISREG(old.st_mode)) {
            return fail(error, path + QStringLiteral(": not a regular file"));
        }
        // The mode bits count even for root: a read-only file stays read-only.
        if ((old.st_mode & 0222) == 0 || ::access(encoded.constData(), W_OK) != 0) {
            return fail(error, path + QStringLiteral(": ") + describe(EACCES));
        }
    }

    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    QString temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // Shortened, so that the temporary name stays within the file system's limit.
        temp = folder + QStringLiteral("/.") + info.fileName().left(100) + u'.'
               + QString::number(QRandomGenerator::global()->generate(), 36) + QStringLiteral(".tmp");
        // 0666 lets the umask decide a new file's permissions, as for any file the user makes.
        fd = ::open(QFile::encodeName(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            return fail(error, temp + QStringLiteral(": ") + describe(errno));
        }
    }
    if (fd < 0) {
        return fail(error, temp + QStringLiteral(": ") + describe(EEXIST));
    }

    int err = 0;
    if (exists) {
        // Only root may give the file back to its owner; for anyone else it is theirs already.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            [[maybe_unused]] const int ignored = ::fchown(fd, old.st_uid, old.st_gid);
        }
        if (::fchmod(fd, old.st_mode & 07777) != 0) {
            err = errno;
        }
    }
    if (!err && !writeAll(fd, bytes)) {
        err = errno;
    }
    // A file system may report a full disk or a failed write-back only here.
    if (!err && ::fsync(fd) != 0) {
        err = errno;
    }
    if (::close(fd) != 0 && !err) {
        err = errno;
    }
    if (!err && ::rename(QFile::encodeName(temp).constData(), encoded.constData()) != 0) {
        err = errno;
    }
    if (err) {
        ::unlink(QFile::encodeName(temp).constData());
        return fail(error, path + QStringLiteral(": ") + describe(err));
    }
    syncFolder(folder);
    return true;
}

} // namespace platform
