#pragma once

#include "jpegmarkers.h"

#include <QByteArray>
#include <QIODevice>
#include <QSize>
#include <QString>

#include <array>
#include <memory>

namespace imageman {

/**
 * The bytes of a JPEG's markers up to its first scan that ProgressiveJpeg
 * keeps from a device, to hand back to libjpeg for a frame it leaves alone;
 * a longer header is left to libjpeg whatever its frame.
 */
constexpr qint64 ProgressiveHeaderBytes = 1 << 20;

/**
 * @return whether the own progressive decoder is in use at all: built with
 * the CMake option SOLVENNA_OWN_JPEG_DECODER (on by default) and not turned
 * off by SOLVENNA_LIBJPEG_ONLY=1 in the environment, either of which sends
 * every frame to libjpeg
 */
bool progressiveDecoderOn();

/**
 * @return whether ProgressiveJpeg decodes a JPEG with this frame at
 * eighths / 8: progressive Huffman, 8 bits, grey or YCbCr with luma sampled
 * 1x1, 2x1, 1x2 or 2x2 and chroma 1x1, at 1/8, 2/8 or 4/8
 */
bool progressiveHandles(const JpegFrameInfo &frame, int eighths);

/** @return the bytes ProgressiveJpeg holds while it decodes such a frame at eighths / 8; 0 when it does not */
qint64 progressiveHeldBytes(const JpegFrameInfo &frame, int eighths);

/**
 * A progressive JPEG decoded at 1/8, 2/8 or 4/8 of its size to RGB rows,
 * keeping of each block only the coefficients that scale's inverse DCT uses
 * (the top-left N x N of 8 x 8) and one bit for each of the others saying
 * whether it is nonzero, which refinement scans need. All scans are read
 * before the first row; rows then come an iMCU row at a time. Damage of any
 * kind fails the decoding. Not thread-safe; one picture per object.
 */
class ProgressiveJpeg {
public:
    /** The bytes must outlive the decoder. */
    ProgressiveJpeg(const QByteArray &jpeg, int eighths);
    /** Reads device from where it stands, a block at a time; it must outlive the decoder. */
    ProgressiveJpeg(QIODevice *device, int eighths);
    ~ProgressiveJpeg();
    ProgressiveJpeg(const ProgressiveJpeg &) = delete;
    ProgressiveJpeg &operator=(const ProgressiveJpeg &) = delete;

    /**
     * Reads the markers up to the first scan. @return true when this decoder
     * takes the picture; false when it is one to leave to libjpeg (another
     * kind of frame, a header it does not accept, or none at all).
     */
    bool readHeader();
    /** @return the frame read by readHeader(), as far as it got */
    const JpegFrameInfo &frame() const;
    /** @return the bytes readHeader() took from the device, for a decoder that starts again; empty for bytes */
    QByteArray headerBytes() const;

    /** Reads every scan up to the end of the picture, after readHeader() took it. @return false, with error() set, on failure */
    bool readScans();

    /** @return the size of the decoded picture; empty until readHeader() took it */
    QSize size() const;
    /** Decodes the next row into row (3 * width bytes), after readScans(). @return false, with error() set, on failure */
    bool readRow(uchar *row);
    /** @return why the decoding failed */
    QString error() const;

    /**
     * @return the quantised coefficient at row, column (both below the kept
     * side, eighths) of the component's block at blockX, blockY, after
     * readScans(): what the scans coded of it, for tests to hold against libjpeg's
     */
    int keptCoefficient(int component, int blockX, int blockY, int row, int column) const;

    struct State;

private:
    std::unique_ptr<State> d;
};

} // namespace imageman
