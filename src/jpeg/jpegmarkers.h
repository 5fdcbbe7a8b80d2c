#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <array>

namespace imageman {

/** A JPEG's marker codes (the byte after 0xFF) and what kind of segment each starts. */
namespace jpegmarker {

constexpr int TEM = 0x01;
constexpr int SOF0 = 0xC0; ///< baseline
constexpr int SOF1 = 0xC1; ///< extended sequential, Huffman
constexpr int SOF2 = 0xC2; ///< progressive, Huffman
constexpr int DHT = 0xC4;
constexpr int JPG = 0xC8;
constexpr int DAC = 0xCC;
constexpr int RST0 = 0xD0;
constexpr int RST7 = 0xD7;
constexpr int SOI = 0xD8;
constexpr int EOI = 0xD9;
constexpr int SOS = 0xDA;
constexpr int DQT = 0xDB;
constexpr int DNL = 0xDC;
constexpr int DRI = 0xDD;
constexpr int APP0 = 0xE0;
constexpr int APP2 = 0xE2;
constexpr int APP14 = 0xEE;
constexpr int APP15 = 0xEF;
constexpr int COM = 0xFE;

constexpr bool isRestart(int code)
{
    return code >= RST0 && code <= RST7;
}

/** @return whether code starts a frame header: SOF0 to SOF15, which share their range with DHT, JPG and DAC */
constexpr bool isFrame(int code)
{
    return code >= 0xC0 && code <= 0xCF && code != DHT && code != JPG && code != DAC;
}

/** @return whether a frame of this code is progressive, Huffman or arithmetic coded */
constexpr bool isProgressive(int code)
{
    return code == 0xC2 || code == 0xC6 || code == 0xCA || code == 0xCE;
}

/** @return whether the marker stands alone, no length after it (inside a stream: SOI and EOI are its ends) */
constexpr bool standsAlone(int code)
{
    return code == TEM || isRestart(code);
}

/** @return whether libjpeg passes over the segment unread, taking a length below 2 as no body at all */
constexpr bool passedOver(int code)
{
    return (code >= APP0 && code <= APP15) || code == COM || code == DNL;
}

/**
 * Reads a marker's code from source (next() gives a byte, -1 at the end of
 * the data): 0xFF, any number of 0xFF fill bytes, the code. strict: the next
 * byte must be the 0xFF; else other bytes before the marker are passed over
 * as libjpeg does, a stuffed 0xFF 0x00 among them. @return the code (0 for
 * 0xFF 0x00 when strict), -1 at the end of the data, -2 for a stray byte when strict
 */
template <typename Source>
int readCode(Source &source, bool strict)
{
    for (;;) {
        int b = source.next();
        if (b != 0xFF) {
            if (b < 0 || strict) {
                return b < 0 ? -1 : -2;
            }
            continue;
        }
        do {
            b = source.next();
        } while (b == 0xFF);
        if (b != 0 || strict) {
            return b;
        }
    }
}

} // namespace jpegmarker

/**
 * What a JPEG's frame header (and an Adobe marker before it) says about how
 * its picture is coded: the one reading of a frame header, which each
 * decoder then judges by its own rules. Bytes the header is too short for
 * read as 0.
 */
struct JpegFrameInfo {
    int marker = 0; ///< the frame marker's code: 0xC0 baseline, 0xC2 progressive Huffman, ...
    int precision = 0;
    int width = 0;
    int height = 0;
    int components = 0; ///< as the header counts them, up to 255
    std::array<int, 4> h{}; ///< horizontal sampling of each of the first four components
    std::array<int, 4> v{}; ///< vertical sampling of each of the first four components
    std::array<int, 4> ids{};
    std::array<int, 4> quantTables{}; ///< each of the first four components' quantisation table
    int adobeTransform = -1; ///< the Adobe marker's colour transform; -1 without one
    /** The header's own bytes, after its length field. */
    int headerBytes = 0;
    /** The largest sampling of all the components, at least 1. */
    int maxH = 1;
    int maxV = 1;
    /** Whether every component is sampled 1 to 4 each way, as libjpeg requires. */
    bool samplingInRange = true;
    /** The samples of every component, each at its own sampling (0 read as 1). */
    qint64 samples = 0;

    /** @return whether the header is as long as its components make it */
    bool exact() const { return headerBytes == 6 + 3 * components; }
    /** @return whether the header holds every component it counts, and one at least */
    bool holdsComponents() const { return components > 0 && headerBytes >= 6 + 3 * components; }
};

/** Reads the frame header of marker code from its segment's bytes (after the length field). */
JpegFrameInfo readFrame(int code, QByteArrayView header);

/** One marker and its segment in a byte range. */
struct JpegSegment {
    int code = -1;         ///< -1 before the code was read
    qsizetype at = 0;      ///< offset of the code byte
    int length = 0;        ///< the length field, itself included; 0 for a marker that stands alone
    QByteArrayView payload; ///< the segment's bytes after its length field; when cut short, those there are
    qsizetype end = 0;     ///< offset just past the segment
};

/** A marker met in a scan's entropy-coded data. */
struct JpegScanMarker {
    int code = 0;
    qsizetype ff = 0; ///< offset of the 0xFF just before the code (the last of any fill bytes)
};

/**
 * Walks the marker segments of a JPEG held in memory, strictly: each
 * segment starts right where the one before it ends, with 0xFF and any
 * fill bytes, and lies whole inside the bytes. Stops cleanly where it
 * cannot go on: the data cut short, or a byte where a marker must be.
 */
class JpegMarkers {
public:
    enum class Stop {
        None,
        Truncated, ///< the data ends inside a marker, its length or its segment
        Malformed, ///< a byte other than 0xFF where a marker must start, 0xFF 0x00, or a length below 2
    };

    /** Starts at from, where a marker must start; just past the start-of-image marker by default. */
    explicit JpegMarkers(QByteArrayView bytes, qsizetype from = 2);

    /** @return whether bytes begin with a start-of-image marker and hold a marker more */
    static bool startsJpeg(QByteArrayView bytes);

    /**
     * Reads the marker at the position and its segment, and moves past them.
     * SOI and EOI stand alone too. @return false when it stops (stop() says
     * why; segment then holds what was read of it)
     */
    bool next(JpegSegment &segment);

    /**
     * After a start of scan's segment: passes over entropy-coded data to the
     * next marker in it, restart markers and stuffed bytes (0xFF 0x00, after
     * any fill bytes, as libjpeg reads it) included, and moves past that
     * marker. A marker that is no restart ends the data: seek() to its ff
     * to read it with next(). @return false when the data ends first
     */
    bool nextInScan(JpegScanMarker &marker);

    qsizetype position() const { return m_at; }
    void seek(qsizetype at) { m_at = at; }
    Stop stop() const { return m_stop; }

private:
    QByteArrayView m_bytes;
    qsizetype m_at = 0;
    Stop m_stop = Stop::None;
};

} // namespace imageman
