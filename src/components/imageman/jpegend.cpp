#include "jpegend.h"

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

} // namespace

qsizetype jpegEnd(QByteArrayView jpeg)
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

} // namespace imageman
