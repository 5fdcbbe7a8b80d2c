#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace imageman {

/** Which of libjpeg's warnings end a decoding. */
enum class JpegWarnings {
    AllFail,    ///< any warning at all
    DamageFails ///< only those about missing or corrupt picture data; not, say, padding before the end marker
};

/**
 * Decodes a JPEG at eighths / 8 of its size (1 to 8) with libjpeg's scaled
 * inverse DCT, straight into the display's pixel format: the first step of a
 * reduced picture, to be finished by a smooth scale. Corrupt or missing data,
 * which libjpeg only warns about and fills with grey, ends the decoding. The
 * EXIF orientation is not applied. With shrinkTo, smaller than the decoded
 * size, each row is averaged down to it as it is decoded (every output pixel
 * the mean of the area it covers), so the decode at full size is never held
 * whole. A large JPEG with restart markers at whole MCU rows decodes in strips
 * on up to 8 threads, to the same pixels. Safe to call from any thread.
 * @return RGB32, or a null image with *error set.
 */
QImage decodeJpegScaled(const QByteArray &jpeg, int eighths, QString *error,
                        JpegWarnings warnings = JpegWarnings::AllFail, QSize shrinkTo = {});

/**
 * The stored size of a JPEG that decodeJpegScaled() shows as Qt's own reader
 * would: colour (three components, decoded to RGB32) and not turned by an
 * EXIF orientation. @return an invalid size for any other file, which is left
 * to Qt's reader.
 */
QSize plainJpegSize(const QByteArray &jpeg);

/** The fewest of 1, 2, 4 or 8 eighths whose scaled size is at least target in both directions. */
int eighthsFor(QSize stored, QSize target);

} // namespace imageman
