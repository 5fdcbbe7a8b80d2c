#pragma once

#include <QByteArray>
#include <QtEndian>

// The integer fields of binary file formats (PNG, JPEG, BMP, RIFF wave), as their bytes.

/** v as a field of its own size, most significant byte first. */
template <typename T> QByteArray bigEndianField(T v)
{
    QByteArray b(sizeof(T), '\0');
    qToBigEndian(v, b.data());
    return b;
}

/** v as a field of its own size, least significant byte first. */
template <typename T> QByteArray littleEndianField(T v)
{
    QByteArray b(sizeof(T), '\0');
    qToLittleEndian(v, b.data());
    return b;
}

/** JPEG's fields. */
inline QByteArray be16(quint16 v)
{
    return bigEndianField(v);
}

/** PNG's fields. */
inline QByteArray be32(quint32 v)
{
    return bigEndianField(v);
}

/** BMP's, GIF's and RIFF's fields. */
inline QByteArray le16(quint16 v)
{
    return littleEndianField(v);
}

inline QByteArray le32(quint32 v)
{
    return littleEndianField(v);
}
