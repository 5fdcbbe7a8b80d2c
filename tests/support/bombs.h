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

} // namespace bombs
