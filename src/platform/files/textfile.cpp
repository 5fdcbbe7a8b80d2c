#include "platform/files/textfile.h"

#include <QStringDecoder>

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
    if (!isAscii(latin1) && isValidUtf8(latin1)) {
        return text.toUtf8();
    }
    return latin1;
}

} // namespace platform::text
