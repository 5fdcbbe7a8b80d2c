#pragma once

#include <QByteArray>
#include <QtGlobal>

/** Small files that decode to huge pictures, for the fault tests and the soak. */
namespace bombs {

/**
 * A PNG of w x h black pixels in 8-bit grey, or only its header (no pixel
 * data) when withPixels is false. The rows compress to almost nothing: some
 * 50 kilobytes unpack to w * h bytes, and to four times that once decoded.
 */
QByteArray pngOf(quint32 w, quint32 h, bool withPixels);

/**
 * A GIF whose logical screen is screenW x screenH and whose one frame is
 * frameW x frameH, filled with colour 0 by an LZW stream in which every code
 * is one pixel longer than the one before: a few kilobytes for millions of
 * pixels.
 */
QByteArray gifBomb(quint16 screenW, quint16 screenH, quint16 frameW, quint16 frameH);

/**
 * A JPEG of 16 x 16 grey pixels, baseline or progressive, whose frame header
 * claims w x h: some 700 bytes that a decoder answers by allocating its
 * output (and, when progressive, every coefficient) at the claimed size.
 */
QByteArray jpegClaiming(quint16 w, quint16 h, bool progressive);

} // namespace bombs
