#pragma once

#include <QByteArray>

#include <cstdio> // jpeglib.h needs FILE
#include <vector>

#include <jpeglib.h>

class QImage;

/**
 * How libjpeg is told to write a test JPEG. Each default leaves libjpeg's own
 * choice: YCbCr (or grey) at quality 75, luma sampled 2 x 2 (4:2:0), one
 * sequential scan, no restart markers, Huffman coding.
 */
struct LibjpegWriting {
    int quality = 75;
    bool grey = false;                 ///< one component, the image's grey
    J_COLOR_SPACE space = JCS_UNKNOWN; ///< the stored colours; JCS_RGB: RGB, by Adobe's marker
    int lumaH = 0;                     ///< the first component's sampling factors; 0: libjpeg's
    int lumaV = 0;
    int restartRows = 0;                 ///< a restart marker every so many MCU rows
    unsigned restartMcus = 0;            ///< or every so many MCUs
    bool progressive = false;            ///< libjpeg's simple progression
    std::vector<jpeg_scan_info> scans{}; ///< a scan script of one's own, when not empty
    bool arithmetic = false;
    int commentBytes = 0; ///< comments before the frame, in segments of up to 65533 bytes
};

/**
 * The image as libjpeg itself writes it, with no image plugin of Qt involved.
 * An error of libjpeg fails the running test and gives empty bytes.
 */
QByteArray libjpegBytes(const QImage &image, const LibjpegWriting &writing = {});
