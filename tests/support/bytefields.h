#pragma once

#include <QByteArray>
#include <QtEndian>

// The integer fields of binary file formats (PNG, JPEG, BMP, RIFF wave), as their bytes.

/** A 32-bit big-endian field (PNG). */
inline QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

/** A 16-bit big-endian field (JPEG). */
inline QByteArray be16(quint16 v)
{
    QByteArray b(2, '\0');
    qToBigEndian(v, b.data());
    return b;
}

/** A 32-bit little-endian field (BMP, RIFF). */
inline QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

/** A 16-bit little-endian field (BMP, RIFF). */
inline QByteArray le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}
