#pragma once

#include <QString>
#include <QtGlobal>

/** Reading host files that may be anything: a FIFO, a device, a folder. */
namespace platform::file {

/**
 * Opens a host file for reading without blocking on a FIFO, and keeps it only
 * when it is a regular file (a link to one is followed): a FIFO, a device such
 * as /dev/zero or a folder would hang a read or never end. @return the
 * descriptor, or -1 with errno set.
 */
int openRegular(const QString &hostPath);

/**
 * The whole of a regular file (opened as openRegular opens it) of at most
 * maxBytes. @return false with errno set: EINVAL when it is no regular file,
 * EFBIG when it is larger (*fileSize, when given, then tells its size).
 */
bool readRegular(const QString &hostPath, qint64 maxBytes, QByteArray *bytes, qint64 *fileSize = nullptr);

/** read(2) of up to size bytes, again when a signal interrupts it. @return the bytes read, 0 at the end, -1 on an error. */
qint64 readBlock(int fd, char *buffer, qint64 size);

} // namespace platform::file
