#pragma once

#include "jpegscaled.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <vector>

namespace imageman {

/**
 * Where a sequential JPEG's entropy-coded data restarts: a single scan of
 * every component with a restart interval of whole MCU rows, so that each
 * interval decodes on its own.
 */
struct RestartLayout {
    qsizetype scanStart = 0; ///< the first byte of entropy-coded data, just past the scan header
    qsizetype heightAt = 0;  ///< the frame header's height field
    int height = 0;          ///< the picture's height in pixels
    int mcuHeight = 0;       ///< pixel rows of one MCU row
    int rowsPerInterval = 0; ///< MCU rows of one restart interval
    /**
     * [start, end) of each interval's data, with any fill bytes after it; end is
     * the marker after it (a restart or the end of image), its two bytes.
     */
    std::vector<std::pair<qsizetype, qsizetype>> intervals;
};

/**
 * Follows the JPEG's markers and its scan's restart markers. @return nothing
 * for a picture that is not one baseline or extended sequential Huffman scan
 * with intervals of whole MCU rows, each ended by the restart marker in turn,
 * the last by the end of image; or for anything malformed on the way.
 */
std::optional<RestartLayout> restartLayout(QByteArrayView jpeg);

/**
 * A JPEG of the intervals [first, end) alone: the same headers, the frame's
 * height cut to those rows, their restart markers numbered from 0 again.
 * What follows its end of image keeps each byte of the intervals as far
 * from the end of the data as in the picture (up to some kilobytes): libjpeg
 * decodes the last few kilobytes of its input another way, which differs
 * on damaged data in the warnings it gives.
 */
QByteArray restartStrip(QByteArrayView jpeg, const RestartLayout &layout, int first, int end);

/**
 * decodeJpegScaled() on at most maxStrips threads, each decoding a strip of
 * restart intervals; one thread for a picture that has none to cut at or
 * is too small to pay, unless anySize (then any two intervals make two
 * strips). With used, says how many strips it took.
 */
QImage decodeJpegStrips(const QByteArray &jpeg, int eighths, QString *error, JpegWarnings warnings, QSize shrinkTo,
                        int maxStrips, int *used = nullptr, bool anySize = false);

} // namespace imageman
