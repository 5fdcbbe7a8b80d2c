/*
 * Converts text between bytes and QString, and cuts what a descriptor yields into raw lines.
 * decode and encode rest on the same two checks, isAscii and isValidUtf8, so a change to the rule
 * in one must be matched in the other. splitLines decodes nothing: its callback gets bytes, in
 * file order.
 */
#include "platform/files/textfile.h"

#include "platform/files/readfile.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace platform::text {
namespace {

bool isAscii(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

/** Strict UTF-8 check: overlong forms, surrogates and values past U+10FFFF are invalid. */
bool isValidUtf8(QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end an error too, instead of one that waits for
    // more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString unused = decoder.decode(bytes);
    return !decoder.hasError();
}

} // namespace

QString decode(QByteArrayView bytes)
{
    if (isAscii(bytes)) {
        return QString::fromLatin1(bytes);
    }
    if (isValidUtf8(bytes)) {
        return QString::fromUtf8(bytes);
    }
    return QString::fromLatin1(bytes);
}

QByteArray encode(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0xff) {
            return text.toUtf8();
        }
    }
    QByteArray latin1 = text.toLatin1();
    // é gives the single byte E9, which is not valid UTF-8, and stays Latin-1; Ã© gives C3 A9,
    // which decode would read as é.
    if (!isAscii(latin1) && isValidUtf8(latin1)) {
        return text.toUtf8();
    }
    return latin1;
}

bool splitLines(int fd, qsizetype keepBytes, qint64 maxBytes, const std::function<bool(const RawLine &)> &take)
{
    QByteArray block(64 * 1024, Qt::Uninitialized);
    RawLine line{{}, false, false};
    bool pending = false; // a line has begun since the last line end
    const auto endLine = [&](bool lineFeed) {
        line.lineFeed = lineFeed;
        // take sees a buffer that is emptied right after, so it must copy what it keeps.
        const bool more = take(line);
        line.bytes.clear();
        line.cut = false;
        pending = false;
        return more;
    };
    // Whole blocks are read until maxBytes is reached: the last one may take the total past it.
    qint64 total = 0;
    while (total < maxBytes) {
        const qint64 got = file::readBlock(fd, block.data(), block.size());
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        total += got;
        qsizetype start = 0;
        while (start < got) {
            const char *begin = block.constData() + start;
            const char *nl = static_cast<const char *>(std::memchr(begin, '\n', static_cast<size_t>(got - start)));
            const qsizetype len = nl ? nl - begin : got - start;
            // With keepBytes 5, a line arriving as 3 and then 5 bytes finds room 5, then 2: five
            // bytes are kept and cut is set.
            const qsizetype room = keepBytes - line.bytes.size();
            line.bytes.append(begin, std::min(len, std::max<qsizetype>(room, 0)));
            line.cut = line.cut || len > room;
            pending = true;
            start += len;
            if (nl) {
                ++start;
                if (!endLine(true)) {
                    return true;
                }
            }
        }
    }
    // Also reached when maxBytes ended the reading, so this line may be only the start of a longer
    // one.
    if (pending) {
        endLine(false);
    }
    return true;
}

} // namespace platform::text
