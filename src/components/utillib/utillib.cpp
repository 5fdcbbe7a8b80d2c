#include "utillib.h"

#include "platform/files/readfile.h"
#include "platform/files/savefile.h"
#include "platform/files/textfile.h"
#include "platform/process/faultpoint.h"
#include "platform/process/trace.h"
#include "platform/win16/dospath.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QListWidget>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace utillib {
namespace {

void traceWrite(const QString &path, int result)
{
    if (!platform::trace::enabled()) {
        return;
    }
    platform::trace::event("file", {{QStringLiteral("op"), QStringLiteral("write")},
                                    {QStringLiteral("path"), path},
                                    {QStringLiteral("result"), result}});
}

/** Old catalogues padded names with blanks; they are not part of the name. */
QStringView withoutTrailingBlanks(QStringView s)
{
    while (!s.isEmpty() && s.back() == u' ') {
        s.chop(1);
    }
    return s;
}

/**
 * The lines of a catalogue: CR LF or LF ends a line; a final line end adds no
 * empty line. At most CatalogueMaxLines lines of at most CatalogueMaxLineBytes
 * bytes each are kept. @return false on a read error.
 */
bool readCatalogue(int fd, QStringList &lines)
{
    // No catalogue within the limits is longer; a larger file is read no further.
    constexpr qint64 maxBytes = qint64(CatalogueMaxLines) * (CatalogueMaxLineBytes + 2);
    // One byte past the limit is kept, so that a CR right after a full line is seen as its line end.
    return platform::text::splitLines(fd, CatalogueMaxLineBytes + 1, maxBytes, [&](const platform::text::RawLine &raw) {
        QByteArray line = raw.bytes;
        // Only a CR right before the LF belongs to the line end: a last line
        // without LF keeps its CR, as a CR inside a line does.
        if (raw.lineFeed && !raw.cut && line.endsWith('\r')) {
            line.chop(1);
        }
        line.truncate(CatalogueMaxLineBytes);
        lines.append(platform::text::decode(line));
        return lines.size() < CatalogueMaxLines;
    });
}

// ---- file copy -------------------------------------------------------------

constexpr size_t CopyChunk = size_t{1} << 20;   // user-space buffer
constexpr size_t KernelChunk = size_t{1} << 30; // per copy_file_range call

/** Closes a descriptor when the scope ends. */
struct Fd {
    int fd = -1;
    explicit Fd(int f)
        : fd(f)
    {
    }
    ~Fd()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
};

/** Error number for a failure to write or create the copy. */
CopyError writeError(int err)
{
    switch (err) {
    case ENOSPC:
    case EDQUOT:
        return CopyNoRoom;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return CopyDestDenied;
    default:
        return CopyWriteFailed;
    }
}

qint64 freeBytes(int fd)
{
    struct statvfs fs { };
    if (::fstatvfs(fd, &fs) != 0) {
        return -1;
    }
    return static_cast<qint64>(fs.f_bavail) * static_cast<qint64>(fs.f_frsize);
}

QByteArray tempName(const QByteArray &folder, const QByteArray &base)
{
    return folder + "/." + base + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
}

/** Creates a fresh, uniquely named file in folder; the name goes to path. */
int createTemp(const QByteArray &folder, const QByteArray &base, mode_t mode, QByteArray &path)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = tempName(folder, base);
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

/** Gives an anonymous (O_TMPFILE) file a unique name in folder; the name goes to path. @return 0 or -1. */
int linkTemp(int fd, const QByteArray &folder, const QByteArray &base, QByteArray &path)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = tempName(folder, base);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, path.constData(), AT_SYMLINK_FOLLOW) == 0) {
            return 0;
        }
        if (errno != EEXIST) {
            path.clear();
            return -1;
        }
    }
    path.clear();
    errno = EEXIST;
    return -1;
}

/** Buffered copy of up to limit bytes (all when negative), for file systems that cannot copy in the kernel. */
CopyError copyByBuffer(int in, int out, qint64 limit)
{
    QByteArray buffer(static_cast<qsizetype>(CopyChunk), Qt::Uninitialized);
    for (qint64 left = limit; left != 0;) {
        const size_t want = left < 0 ? CopyChunk : static_cast<size_t>(std::min<qint64>(left, CopyChunk));
        const ssize_t got = ::read(in, buffer.data(), want);
        if (got == 0) {
            return CopyOk;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return CopySourceUnreadable;
        }
        if (left > 0) {
            left -= got;
        }
        const char *p = buffer.constData();
        ssize_t rest = got;
        while (rest > 0) {
            const ssize_t put = ::write(out, p, static_cast<size_t>(rest));
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return writeError(errno);
            }
            p += put;
            rest -= put;
        }
    }
    return CopyOk;
}

/**
 * Copies up to limit bytes (all when negative) of in to out, from and to their
 * current offsets: in the kernel where possible (no user-space buffer,
 * reflinks on CoW file systems).
 */
CopyError copyData(int in, int out, qint64 limit)
{
    bool copiedAny = false;
    for (qint64 left = limit; left != 0;) {
        const size_t want = left < 0 ? KernelChunk : static_cast<size_t>(std::min<qint64>(left, KernelChunk));
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, want, 0);
        if (n > 0) {
            copiedAny = true;
            if (left > 0) {
                left -= n;
            }
            continue;
        }
        if (n == 0) {
            // Pseudo files report no data to copy_file_range; read them instead.
            return copiedAny ? CopyOk : copyByBuffer(in, out, left);
        }
        if (errno == EINTR) {
            continue;
        }
        if (!copiedAny && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            return copyByBuffer(in, out, left);
        }
        return writeError(errno);
    }
    return CopyOk;
}

int copyFile(const QString &source, const QString &destination)
{
    const QString srcHost = platform::dos::toHost(source);
    // A linked destination is replaced at the link's target, like every other write,
    // where the link may be followed; else the link itself is replaced.
    const QString dstHost = platform::replacementTarget(platform::dos::toHost(destination));
    if (dstHost.isEmpty()) {
        return CopyDestDenied;
    }
    const QByteArray src = QFile::encodeName(srcHost);
    const QByteArray dst = QFile::encodeName(dstHost);

    // Without blocking: a FIFO would wait for a writer before fstat could refuse it.
    const Fd in(::open(src.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (in.fd < 0) {
        return errno == ENOENT || errno == ENOTDIR ? CopySourceMissing : CopySourceUnreadable;
    }
    struct stat srcStat { };
    if (::fstat(in.fd, &srcStat) != 0 || !S_ISREG(srcStat.st_mode)) {
        return CopySourceUnreadable;
    }

    const QFileInfo dstInfo(dstHost);
    const QByteArray folder = QFile::encodeName(dstInfo.absolutePath());
    struct stat folderStat { };
    if (::stat(folder.constData(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode)) {
        return CopyDestFolderMissing;
    }
    // Not stat: dst is a link only where that link is to be replaced itself, as a new file.
    struct stat oldStat { };
    const bool replacing = ::lstat(dst.constData(), &oldStat) == 0 && !S_ISLNK(oldStat.st_mode);
    // A read-only file stays as it is, for root too; so does one this user may not write.
    if (replacing
        && (!S_ISREG(oldStat.st_mode) || (oldStat.st_mode & 0222) == 0 || ::access(dst.constData(), W_OK) != 0)) {
        return CopyDestDenied;
    }
    // A replaced file keeps its permissions; a new one gets the usual ones (umask applies).
    const mode_t mode = replacing ? (oldStat.st_mode & 07777) : 0666;
    // The copy is written to a file without a name where the file system allows it,
    // so that a copy cut short, even by a crash, leaves nothing behind; else to a
    // hidden temporary file.
    const QByteArray base = QFile::encodeName(dstInfo.fileName()).left(platform::CopyTemporaryNameBytes);
    QByteArray temp;
    int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    const bool anonymous = fd >= 0;
    if (!anonymous) {
        fd = createTemp(folder, base, mode, temp);
    }
    const Fd out(fd);
    if (out.fd < 0) {
        return writeError(errno);
    }
    auto fail = [&](int error) {
        if (!temp.isEmpty()) {
            ::unlink(temp.constData());
        }
        return error;
    };
    // The old file stays until the rename, so the whole copy must fit beside it.
    const qint64 room = freeBytes(out.fd);
    if (room >= 0 && room < static_cast<qint64>(srcStat.st_size)) {
        return fail(CopyNoRoom);
    }
    // In two halves, with a point between them where tests kill the copy
    // (the program's one copy is the soundtrack's).
    const qint64 half = static_cast<qint64>(srcStat.st_size) / 2;
    CopyError copied = copyData(in.fd, out.fd, half);
    if (copied == CopyOk) {
        platform::faultPoint("soundtrack-half-copied");
        copied = copyData(in.fd, out.fd, -1);
    }
    if (copied != CopyOk) {
        return fail(copied);
    }
    if (replacing) {
        ::fchmod(out.fd, mode);
    }
    // Some file systems allocate only at write-back: a full disk may show here first.
    if (::fsync(out.fd) != 0) {
        return fail(writeError(errno));
    }
    if (anonymous && linkTemp(out.fd, folder, base, temp) != 0) {
        return fail(writeError(errno));
    }
    if (::rename(temp.constData(), dst.constData()) != 0) {
        return fail(writeError(errno));
    }
    // A copy killed between naming and renaming its file left that file behind.
    platform::removeLeftTemporaries(dstHost);
    return CopyOk;
}

} // namespace

QString WinDir()
{
    return platform::dos::windowsDir();
}

int fcount(const QString &wildcard)
{
    return static_cast<int>(platform::dos::matchNames(wildcard).size());
}

void ReadFile(QStringList &names)
{
    if (names.isEmpty()) {
        return;
    }
    const QStringList files = platform::dos::matchNames(names.first());
    const qsizetype n = std::min(files.size(), names.size() - 1);
    std::copy_n(files.cbegin(), n, names.begin() + 1);
}

void Array2List(QListWidget *list, const QStringList &array, int first, int count)
{
    if (!list || first < 0 || count <= 0 || first >= array.size()) {
        return;
    }
    // One batch: a sorted list places the whole batch at once.
    list->addItems(array.mid(first, count));
}

int List2File(QListWidget *list, const QString &path, int flag)
{
    Q_UNUSED(flag);
    if (!list) {
        return -1;
    }
    QByteArray bytes;
    const int lines = list->count();
    for (int i = 0; i < lines; ++i) {
        bytes += platform::text::encode(list->item(i)->text());
        bytes += "\r\n";
    }
    const int result = platform::saveFileAtomically(platform::dos::toHost(path), bytes) ? lines : -1;
    traceWrite(path, result);
    return result;
}

int File2List(QListWidget *list, const QString &path)
{
    if (!list) {
        return -1;
    }
    const Fd file(platform::file::openRegular(platform::dos::toHost(path)));
    if (file.fd < 0) {
        return -1;
    }
    QStringList lines;
    if (!readCatalogue(file.fd, lines)) {
        return -1;
    }
    list->clear();
    list->addItems(lines);
    return static_cast<int>(lines.size());
}

int LBFindString(QListWidget *list, int start, const QString &text, int flag)
{
    Q_UNUSED(flag);
    if (!list) {
        return -1;
    }
    const QStringView wanted = withoutTrailingBlanks(text);
    for (int i = std::max(start + 1, 0); i < list->count(); ++i) {
        if (withoutTrailingBlanks(list->item(i)->text()).compare(wanted, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

qint64 DiskRoom(const QString &drive)
{
    const QString given = QStringView(drive).trimmed().toString();
    if (given.isEmpty()) {
        return -1;
    }
    const QChar first = given.front();
    const bool hasLetter = first.isLetter() && first.unicode() < 128 && (given.size() == 1 || given[1] == u':');
    const QString driveFolder = hasLetter ? platform::dos::driveFolder(first) : QString();
    if (hasLetter && !QFileInfo(driveFolder).isDir()) {
        return -1;
    }
    QString folder = driveFolder;
    if (!hasLetter || given.size() > 2) {
        // The room of a path is that of the file system its deepest existing folder lies on:
        // an image folder may be a mount of its own, or lie below one.
        QFileInfo info(platform::dos::toHost(given));
        while (!info.isDir() && !info.isRoot()) {
            info = QFileInfo(info.absolutePath());
        }
        folder = info.absoluteFilePath();
    }
    // statvfs asks the file system itself; the mount table may not list it (containers, chroots).
    struct statvfs fs { };
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0) {
        return -1;
    }
    return static_cast<qint64>(fs.f_bavail) * static_cast<qint64>(fs.f_frsize);
}

int FCopy(const QString &source, const QString &destination, int &error)
{
    error = copyFile(source, destination);
    traceWrite(destination, error);
    return error;
}

} // namespace utillib
