/*
 * Reads a whole host file into memory, whatever its path turns out to name. readRegular gets a
 * descriptor from openRegular, which turns away all but regular files, sizes its buffer from fstat
 * and fills it through readBlock. Failures are told by the return value, with the cause in errno.
 */
#include "platform/files/readfile.h"

#include "platform/process/faultpoint.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::file {

int openRegular(const QString &hostPath)
{
    const int fd = ::open(QFile::encodeName(hostPath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    // The check is made on the open descriptor, so the file judged is the one read later, even if
    // the path is replaced meanwhile.
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

bool readRegular(const QString &hostPath, qint64 maxBytes, QByteArray *bytes, qint64 *fileSize)
{
    stallPoint(hostPath);
    const int fd = openRegular(hostPath);
    if (fd < 0) {
        return false;
    }
    struct stat st { };
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    if (fileSize) {
        *fileSize = st.st_size;
    }
    // One byte more than allowed tells a file that grew past the bound while it was read.
    QByteArray read(qMin<qint64>(st.st_size, maxBytes) + 1, Qt::Uninitialized);
    qint64 size = 0;
    qint64 got = 0;
    while (size <= maxBytes) {
        if (size == read.size()) {
            // The file grew since fstat. With maxBytes 10 and a size of 4 the buffer goes 5, 10,
            // 11, and an eleventh byte ends the loop as too large.
            read.resize(qMin<qint64>(read.size() * 2, maxBytes + 1));
        }
        got = readBlock(fd, read.data() + size, read.size() - size);
        if (got <= 0) {
            break;
        }
        size += got;
    }
    // close may overwrite errno, so the read's error is kept across it.
    const int error = errno;
    ::close(fd);
    if (got < 0) {
        errno = error;
        return false;
    }
    if (size > maxBytes || st.st_size > maxBytes) {
        if (fileSize) {
            *fileSize = qMax<qint64>(size, st.st_size);
        }
        errno = EFBIG;
        return false;
    }
    read.truncate(size);
    *bytes = std::move(read);
    return true;
}

qint64 readBlock(int fd, char *buffer, qint64 size)
{
    for (;;) {
        const ssize_t got = ::read(fd, buffer, static_cast<size_t>(size));
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

} // namespace platform::file
