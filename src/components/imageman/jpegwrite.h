#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace imageman {

/** Where a JPEG's entropy-coded data has restart markers. */
enum class JpegRestarts {
    None,     ///< one stream for the whole picture
    EveryRow, ///< at the end of every MCU row (16 pixel rows at 4:2:0), so that strips decode apart
};

/**
 * Encodes image as a baseline JPEG with libjpeg: 4:2:0 chroma, the standard
 * Huffman tables (no second pass to optimise them), the given quality (1 to
 * 100). RGB32, RGB888 and Grayscale8 rows go to the encoder as they are;
 * other formats are converted first (an alpha channel is dropped, not
 * composited). @return the JPEG, or empty bytes with *error set when the
 * image is null or the encoder refuses it (larger than 65500 pixels).
 */
QByteArray encodeJpeg(const QImage &image, int quality, JpegRestarts restarts = JpegRestarts::None,
                      QString *error = nullptr);

} // namespace imageman
