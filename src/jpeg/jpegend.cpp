#include "jpegend.h"

#include "jpegwork.h"

#include <functional>

namespace imageman {
namespace {

constexpr unsigned char SOI = 0xD8;
constexpr unsigned char EOI = 0xD9;
constexpr unsigned char SOS = 0xDA;
constexpr unsigned char TEM = 0x01;

bool isRestart(unsigned char marker)
{
    return marker >= 0xD0 && marker <= 0xD7;
}

/** Called with each marker segment's code and body; false ends the walk. */
using SegmentVisit = std::function<bool(unsigned char marker, QByteArrayView body)>;

qsizetype walkJpeg(QByteArrayView jpeg, const SegmentVisit &visit)
{
    const auto at = [&jpeg](qsizetype i) { return static_cast<unsigned char>(jpeg[i]); };
    const qsizetype size = jpeg.size();
    if (size < 4 || at(0) != 0xFF || at(1) != SOI) {
        return -1;
    }
    qsizetype i = 2;
    while (i < size) {
        // A marker: 0xFF, any number of 0xFF fill bytes, then its code.
        if (at(i) != 0xFF) {
            return -1;
        }
        while (i < size && at(i) == 0xFF) {
            ++i;
        }
        if (i >= size) {
            return -1;
        }
        const unsigned char marker = at(i++);
        if (marker == EOI) {
            return i;
        }
        if (marker == SOI || marker == 0x00) {
            return -1;
        }
        if (marker == TEM || isRestart(marker)) {
            continue;
        }
        if (i + 2 > size) {
            return -1;
        }
        const qsizetype length = (qsizetype(at(i)) << 8) | at(i + 1);
        if (length < 2 || i + length > size) {
            return -1;
        }
        if (visit && !visit(marker, jpeg.sliced(i + 2, length - 2))) {
            return -1;
        }
        i += length;
        if (marker != SOS) {
            continue;
        }
        // Entropy-coded data: a 0xFF in it is followed by a stuffed 0x00 or a
        // restart marker; anything else starts the next marker segment.
        for (;;) {
            while (i < size && at(i) != 0xFF) {
                ++i;
            }
            if (i + 1 >= size) {
                return -1;
            }
            const unsigned char next = at(i + 1);
            if (next == 0x00 || isRestart(next)) {
                i += 2;
                continue;
            }
            break;
        }
    }
    return -1;
}

} // namespace

qsizetype jpegEnd(QByteArrayView jpeg)
{
    return walkJpeg(jpeg, {});
}

const char *jpegWorkRefusal(QByteArrayView jpeg)
{
    JpegScanWork work;
    bool framed = false;
    int ids[4]{};
    int components = 0;
    const char *refused = nullptr;
    walkJpeg(jpeg, [&](unsigned char marker, QByteArrayView body) {
        const auto at = [&body](qsizetype i) { return i < body.size() ? static_cast<unsigned char>(body[i]) : 0; };
        const bool frameMarker = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frameMarker && !framed) {
            components = qMin<int>(at(5), 4);
            int h[4]{};
            int v[4]{};
            for (int c = 0; c < components; ++c) {
                ids[c] = at(6 + 3 * c);
                h[c] = qBound(1, at(7 + 3 * c) >> 4, 4);
                v[c] = qBound(1, at(7 + 3 * c) & 15, 4);
            }
            // Progressive: Huffman or arithmetic coded.
            const bool progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            work.start((at(3) << 8) | at(4), (at(1) << 8) | at(2), components, h, v, progressive);
            framed = true;
            return true;
        }
        if (marker != SOS || !framed) {
            return true;
        }
        const int count = at(0);
        int indices[4]{};
        for (int i = 0; i < count && i < 4; ++i) {
            const int id = at(1 + 2 * i);
            indices[i] = -1;
            for (int c = 0; c < components; ++c) {
                if (ids[c] == id) {
                    indices[i] = c;
                }
            }
        }
        const qsizetype tail = 1 + 2 * qsizetype(count);
        refused = work.admit(qMin(count, 4) == count ? count : 0, indices, at(tail), at(tail + 1), at(tail + 2) >> 4,
                             at(tail + 2) & 15);
        return refused == nullptr;
    });
    return refused;
}

} // namespace imageman
