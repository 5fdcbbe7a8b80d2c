#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

namespace imageman {

/** Where a JPEG's entropy-coded data has restart markers. */
enum class JpegRestarts {
    None,     ///< one stream for the whole picture
    EveryRow, ///< at the end of every MCU row (16 pixel rows at 4:2:0), so that strips decode apart
};

/** How finely a colour JPEG keeps its colour (its two chroma components) against its brightness. */
enum class JpegChroma {
    Halved, ///< 4:2:0: a chroma sample for every 2 x 2 pixels, what photos and large pictures take
    Full,   ///< 4:4:4: a chroma sample for every pixel, for small pictures whose colour edges should stay sharp
};

/**
 * A baseline JPEG encoded row by row with libjpeg, as encodeJpeg() encodes a
 * whole image: rows of RGB32 (and ARGB32, its alpha ignored), RGB888 or
 * Grayscale8 go to the encoder as they are, so a picture that is made row by
 * row is never held whole.
 */
class JpegWriter {
public:
    /** Starts a JPEG of size (at most 65500 x 65500) from rows of format; error() says when it cannot. */
    JpegWriter(QSize size, QImage::Format format, int quality, JpegRestarts restarts = JpegRestarts::None,
               JpegChroma chroma = JpegChroma::Halved);
    ~JpegWriter();
    JpegWriter(const JpegWriter &) = delete;
    JpegWriter &operator=(const JpegWriter &) = delete;

    /** @return whether the rows of format go to the encoder as they are */
    static bool takesRowsOf(QImage::Format format);

    /** Encodes the next row, width pixels of the format. @return false, with error() set, on failure. */
    bool writeRow(const uchar *row);
    /** @return the JPEG once every row has been written; empty, with error() set, otherwise */
    QByteArray finish();
    /** @return why the encoding failed */
    QString error() const;

    /** The encoder and its error handling; libjpeg's callbacks reach it. */
    struct State;

private:
    std::unique_ptr<State> d;
};

/**
 * Encodes image as a baseline JPEG with libjpeg: chroma as asked, the standard
 * Huffman tables (no second pass to optimise them), the given quality (1 to
 * 100). RGB32, RGB888 and Grayscale8 rows go to the encoder as they are;
 * other formats are converted first (an alpha channel is dropped, not
 * composited). @return the JPEG, or empty bytes with *error set when the
 * image is null or the encoder refuses it (larger than 65500 pixels).
 */
QByteArray encodeJpeg(const QImage &image, int quality, JpegRestarts restarts = JpegRestarts::None,
                      JpegChroma chroma = JpegChroma::Halved, QString *error = nullptr);

} // namespace imageman
