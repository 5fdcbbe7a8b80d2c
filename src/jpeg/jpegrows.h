#pragma once

#include "jpegscaled.h"

#include <QByteArray>
#include <QIODevice>
#include <QSize>
#include <QString>

#include <memory>

namespace imageman {

class ProgressiveJpeg;

/**
 * A JPEG decoded row by row at eighths / 8 of its size (1 to 8) with
 * libjpeg's scaled inverse DCT, as RGB (three bytes a pixel, grey ones too):
 * only the rows being read are held, not the whole picture. A progressive
 * JPEG at 1/8, 2/8 or 4/8 with DamageFails goes to ProgressiveJpeg when it
 * handles the frame, which holds a fraction of the coefficients libjpeg
 * holds; any other one holds all of them. Corrupt or missing data ends the
 * decoding as JpegWarnings says. The EXIF orientation is not applied. The
 * bytes must outlive the reader.
 */
class JpegRows {
public:
    JpegRows(const QByteArray &jpeg, int eighths, JpegWarnings warnings = JpegWarnings::DamageFails);
    /**
     * Reads the JPEG from device, from where it stands, a block at a time as
     * the decoder asks for it: none of the file is held but that block. The
     * device must outlive the reader; data that ends early is damage.
     */
    JpegRows(QIODevice *device, int eighths, JpegWarnings warnings = JpegWarnings::DamageFails);
    ~JpegRows();
    JpegRows(const JpegRows &) = delete;
    JpegRows &operator=(const JpegRows &) = delete;

    /** @return the size of the decoded picture; empty when its header could not be read */
    QSize size() const;
    /** Decodes the next row into row (3 * width bytes). @return false, with error() set, on failure. */
    bool readRow(uchar *row);
    /** @return why the decoding failed */
    QString error() const;

    /** The decoder and its error handling; libjpeg's callbacks reach it. */
    struct State;

private:
    void start(int eighths);
    /** @return whether decoder took the picture from libjpeg; it is then the one in use */
    bool takenByProgressive(std::unique_ptr<ProgressiveJpeg> &decoder);

    std::unique_ptr<State> d;
};

} // namespace imageman
