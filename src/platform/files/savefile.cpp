#include "platform/files/savefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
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

/** How many characters of its file's name a temporary file keeps: its name stays within the file system's limit. */
constexpr int temporaryNameChars = 100;

/** Random temporary names to try before giving up: each one taken already is another process's. */
constexpr int temporaryNameAttempts = 100;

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
 * Whether the link at linkPath (lstat in st) may be followed: only a link this
 * user made, in a folder no one else may change. Whoever may write to the
 * folder (a group-writable shared folder, a sticky one like /tmp) could have
 * put the link there, pointing at this user's own files; following it would
 * overwrite them with this user's rights.
 */
bool mayFollow(const QString &linkPath, const struct stat &st)
{
    const uid_t self = ::geteuid();
    if (st.st_uid != self) {
        return false;
    }
    struct stat folder { };
    if (::stat(QFile::encodeName(QFileInfo(linkPath).absolutePath()).constData(), &folder) != 0) {
        return false;
    }
    return (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0 && (folder.st_uid == self || folder.st_uid == 0);
}

/**
 * The file a write to path really replaces: links followed one by one, so a
 * link to a file that does not yet exist names where that file will be made.
 * A link that may not be followed (mayFollow) is itself what is replaced.
 */
bool resolveLinks(const QString &path, QString *target, QString *error)
{
    QString current = path;
    for (int hop = 0; hop <= maxLinkHops; ++hop) {
        struct stat st { };
        const QByteArray encoded = QFile::encodeName(current);
        if (::lstat(encoded.constData(), &st) != 0 || !S_ISLNK(st.st_mode) || !mayFollow(current, st)) {
            *target = current;
            return true;
        }
        QByteArray link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(encoded.constData(), link.data(), link.size());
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

/** The name of a temporary file for fileName: hidden, shortened, a random part, ".tmp". */
QString temporaryName(const QString &fileName)
{
    return QStringLiteral(".") + fileName.left(temporaryNameChars) + u'.'
           + QString::number(QRandomGenerator::global()->generate(), 36) + QStringLiteral(".tmp");
}

/** Gives an anonymous (O_TMPFILE) file a temporary name in folder. @return false, errno set, when it cannot. */
bool linkAnonymous(int fd, const QString &folder, const QString &fileName, QString *temp)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt) {
        *temp = folder + u'/' + temporaryName(fileName);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, QFile::encodeName(*temp).constData(), AT_SYMLINK_FOLLOW)
            == 0) {
            return true;
        }
        if (errno != EEXIST) {
            temp->clear();
            return false;
        }
    }
    temp->clear();
    errno = EEXIST;
    return false;
}

} // namespace

void removeLeftTemporaries(const QString &hostPath)
{
    const QFileInfo info(hostPath);
    const QString name = info.fileName();
    // The writers here and the soundtrack copy shorten long names differently.
    const QStringList prefixes{QStringLiteral(".") + name.left(temporaryNameChars) + u'.',
                               QStringLiteral(".")
                                   + QFile::decodeName(QFile::encodeName(name).left(CopyTemporaryNameBytes)) + u'.'};
    const QDir folder = info.absoluteDir();
    const QStringList hidden = folder.entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &candidate : hidden) {
        for (const QString &prefix : prefixes) {
            if (!candidate.startsWith(prefix) || candidate.size() <= prefix.size() + 4) {
                continue;
            }
            const QStringView middle = QStringView(candidate).mid(prefix.size(), candidate.size() - prefix.size() - 4);
            const bool random = std::all_of(middle.begin(), middle.end(), [](QChar c) {
                return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z');
            });
            if (random) {
                ::unlink(QFile::encodeName(folder.filePath(candidate)).constData());
                break;
            }
        }
    }
}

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

    // Not stat: path is a link only where that link may not be followed, and then
    // the link itself is replaced, as a new file.
    struct stat old { };
    const bool exists = ::lstat(encoded.constData(), &old) == 0 && !S_ISLNK(old.st_mode);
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
    // A file without a name where the file system allows it, named only once
    // it is complete: a process killed while writing leaves nothing behind.
    // 0666 lets the umask decide a new file's permissions, as for any file the user makes.
    int fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    const bool anonymous = fd >= 0;
    for (int attempt = 0; attempt < temporaryNameAttempts && fd < 0; ++attempt) {
        temp = folder + u'/' + temporaryName(info.fileName());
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
    if (!err && anonymous && !linkAnonymous(fd, folder, info.fileName(), &temp)) {
        err = errno;
    }
    if (::close(fd) != 0 && !err) {
        err = errno;
    }
    if (!err && ::rename(QFile::encodeName(temp).constData(), encoded.constData()) != 0) {
        err = errno;
    }
    if (err) {
        if (!temp.isEmpty()) {
            ::unlink(QFile::encodeName(temp).constData());
        }
        return fail(error, path + QStringLiteral(": ") + describe(err));
    }
    syncFolder(folder);
    // Between naming and renaming a killed process still leaves its temporary file.
    removeLeftTemporaries(path);
    return true;
}

} // namespace platform
