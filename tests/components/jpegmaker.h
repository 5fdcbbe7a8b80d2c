// Test JPEGs made with libjpeg to order: sampling, scan script, restart
// interval, quantisation tables; and libjpeg's own reading of them.
#pragma once

#include <QByteArray>
#include <QImage>

#include <array>
#include <vector>

#include <cstdio>

#include <jpeglib.h>

namespace jpegmaker {

/** One scan: the components (indices in the frame), the band ss to se and the bits ah to al. */
struct Scan {
    std::vector<int> components;
    int ss = 0;
    int se = 0;
    int ah = 0;
    int al = 0;
};

struct Recipe {
    int components = 3;   ///< 1 grey, 3 YCbCr
    int h = 2;            ///< luma sampling; chroma 1x1
    int v = 2;
    int restartMcus = 0;  ///< restart interval in MCUs; 0 none
    int quality = 90;
    /** Quantisers of each table (luma 0, chroma 1) in natural order; empty: quality's. Values over 255 are 16-bit. */
    std::vector<std::array<unsigned, 64>> quant;
    /** The scan script; empty: jpeg_simple_progression. */
    std::vector<Scan> scans;
    bool progressive = true;
};

/** @return the JPEG of image (RGB888; grey pictures take its brightness) made by recipe; empty when libjpeg refuses */
QByteArray make(const QImage &image, const Recipe &recipe);

/** libjpeg's coefficients of each component, block by block of its own grid (width_in_blocks x height_in_blocks). */
struct Coefficients {
    struct Component {
        int blocksW = 0;
        int blocksH = 0;
        std::vector<std::array<short, 64>> blocks; ///< natural order
    };
    std::vector<Component> components;
    bool read = false;
};

/** @return what jpeg_read_coefficients gives of jpeg; read false when libjpeg fails */
Coefficients coefficients(const QByteArray &jpeg);

/**
 * @return jpeg's coefficients again as a sequential JPEG, with every one
 * outside the top-left kept x kept of each block zeroed: what a decoder that
 * keeps only those has to work from
 */
QByteArray truncated(const QByteArray &jpeg, int kept);

/**
 * The coefficients of a JPEG libjpeg can read, coded again as a progressive
 * JPEG by script (which may use bits up to 13, past what libjpeg's own
 * encoder writes for 8-bit samples), with a restart marker every restartMcus
 * MCUs; its own Huffman tables code every symbol. Empty when libjpeg cannot
 * read the source.
 */
QByteArray progressiveFrom(const QByteArray &jpeg, const std::vector<Scan> &script, int restartMcus);

/** libjpeg's decoding at eighths / 8 to RGB888 (ISLOW, as the project asks); null when it fails. */
QImage decode(const QByteArray &jpeg, int eighths);

/** A picture of shading, edges, patches of colour and grain; flat (one colour) when grain is negative. */
QImage photo(int w, int h, quint32 seed, int grain = 24);

/**
 * The JPEG with count scans appended before its end that each code the last
 * coefficient of its first component again, to zero, over every block in a
 * few bytes (end-of-band runs of 2^14 blocks, enough for
 * blocks of them): what libjpeg's rules of progression let through.
 */
QByteArray withRecodedScans(const QByteArray &jpeg, int count, int blocks = 1 << 14);

} // namespace jpegmaker
