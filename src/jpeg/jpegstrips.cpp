#include "jpegstrips.h"

#include <algorithm>

namespace imageman {
namespace {

constexpr unsigned char SOF0 = 0xC0; // baseline
constexpr unsigned char SOF1 = 0xC1; // extended sequential, Huffman
constexpr unsigned char DHT = 0xC4;
constexpr unsigned char RST0 = 0xD0;
constexpr unsigned char SOI = 0xD8;
constexpr unsigned char EOI = 0xD9;
constexpr unsigned char SOS = 0xDA;
constexpr unsigned char DQT = 0xDB;
constexpr unsigned char DRI = 0xDD;
constexpr unsigned char APP0 = 0xE0;
constexpr unsigned char APP15 = 0xEF;
constexpr unsigned char COM = 0xFE;

/** The frame header's facts that the layout needs. */
struct Frame {
    int width = 0;
    int height = 0;
    int components = 0;
    int maxH = 0;
    int maxV = 0;
};

} // namespace

std::optional<RestartLayout> restartLayout(QByteArrayView jpeg)
{
    const auto at = [&jpeg](qsizetype i) { return static_cast<unsigned char>(jpeg[i]); };
    const auto word = [&at](qsizetype i) { return int(at(i)) << 8 | at(i + 1); };
    const qsizetype size = jpeg.size();
    if (size < 4 || at(0) != 0xFF || at(1) != SOI) {
        return std::nullopt;
    }
    RestartLayout layout;
    std::optional<Frame> frame;
    int restartInterval = 0;
    qsizetype i = 2;
    // The headers, up to the scan's.
    for (;;) {
        if (i >= size || at(i) != 0xFF) {
            return std::nullopt;
        }
        while (i < size && at(i) == 0xFF) {
            ++i;
        }
        if (i + 3 > size) {
            return std::nullopt;
        }
        const unsigned char marker = at(i);
        const qsizetype segment = i + 1; // its length field
        const int length = word(segment);
        if (length < 2 || segment + length > size) {
            return std::nullopt;
        }
        i = segment + length;
        if (marker == SOF0 || marker == SOF1) {
            if (frame || length < 8) {
                return std::nullopt;
            }
            Frame f;
            f.height = word(segment + 3);
            f.width = word(segment + 5);
            f.components = at(segment + 7);
            if (at(segment + 2) != 8 || f.height == 0 || f.width == 0 || f.components == 0
                || length != 8 + 3 * f.components) {
                return std::nullopt;
            }
            for (int c = 0; c < f.components; ++c) {
                const int h = at(segment + 9 + 3 * c) >> 4;
                const int v = at(segment + 9 + 3 * c) & 15;
                if (h < 1 || h > 4 || v < 1 || v > 4) {
                    return std::nullopt;
                }
                f.maxH = std::max(f.maxH, h);
                f.maxV = std::max(f.maxV, v);
            }
            frame = f;
            layout.heightAt = segment + 3;
            layout.height = f.height;
        } else if (marker == DRI) {
            if (length != 4) {
                return std::nullopt;
            }
            restartInterval = word(segment + 2);
        } else if (marker == SOS) {
            // All components in one scan, the whole spectrum at once: a sequential picture of one scan.
            if (!frame || length < 3 || length != 6 + 2 * at(segment + 2) || at(segment + 2) != frame->components) {
                return std::nullopt;
            }
            const qsizetype tail = segment + length - 3;
            if (at(tail) != 0 || at(tail + 1) != 63 || at(tail + 2) != 0) {
                return std::nullopt;
            }
            layout.scanStart = i;
            break;
        } else if (marker != DHT && marker != DQT && marker != COM && (marker < APP0 || marker > APP15)) {
            // Arithmetic coding, progressive or lossless frames, a height given later, markers out of place.
            return std::nullopt;
        }
    }
    // A scan of one component is never interleaved: its MCU is one block.
    const int mcuWidth = frame->components == 1 ? 8 : 8 * frame->maxH;
    layout.mcuHeight = frame->components == 1 ? 8 : 8 * frame->maxV;
    const int mcusPerRow = (frame->width + mcuWidth - 1) / mcuWidth;
    const int mcuRows = (frame->height + layout.mcuHeight - 1) / layout.mcuHeight;
    if (restartInterval == 0 || restartInterval % mcusPerRow != 0) {
        return std::nullopt;
    }
    layout.rowsPerInterval = restartInterval / mcusPerRow;
    const int intervals = (mcuRows + layout.rowsPerInterval - 1) / layout.rowsPerInterval;
    layout.intervals.reserve(size_t(intervals));

    // The entropy-coded data: a 0xFF in it is a stuffed data byte (0xFF 0x00) or
    // starts a marker, after any number of 0xFF fill bytes.
    qsizetype start = layout.scanStart;
    qsizetype from = start;
    for (;;) {
        const qsizetype ff = jpeg.sliced(from).indexOf('\xFF');
        if (ff < 0) {
            return std::nullopt;
        }
        qsizetype code = from + ff + 1;
        while (code < size && at(code) == 0xFF) {
            ++code;
        }
        if (code >= size) {
            return std::nullopt;
        }
        from = code + 1;
        if (at(code) == 0) {
            continue;
        }
        const bool restart = at(code) >= RST0 && at(code) <= RST0 + 7;
        if (!restart && at(code) != EOI) {
            return std::nullopt;
        }
        if (restart && at(code) != RST0 + int(layout.intervals.size() & 7)) {
            return std::nullopt;
        }
        layout.intervals.emplace_back(start, code - 1);
        if (int(layout.intervals.size()) > intervals || (at(code) == EOI) != (int(layout.intervals.size()) == intervals)) {
            return std::nullopt;
        }
        if (at(code) == EOI) {
            return layout;
        }
        start = from;
    }
}

QByteArray restartStrip(QByteArrayView jpeg, const RestartLayout &layout, int first, int end)
{
    // libjpeg-turbo leaves its fast Huffman decoding for the last 512 bytes per block of an MCU (of
    // ten at most); past that, the bytes' distance to the end changes nothing.
    constexpr qsizetype SameFrom = 8192;
    const qsizetype after = layout.intervals[size_t(end - 1)].second;
    const bool last = end == static_cast<int>(layout.intervals.size());
    const qsizetype tail = last ? jpeg.size() - after : std::min(jpeg.size() - after, SameFrom + 2);
    qsizetype bytes = layout.scanStart + tail;
    for (int j = first; j < end; ++j) {
        bytes += layout.intervals[size_t(j)].second - layout.intervals[size_t(j)].first + 2;
    }
    QByteArray strip;
    strip.reserve(bytes);
    strip.append(jpeg.first(layout.scanStart));
    const int top = first * layout.rowsPerInterval * layout.mcuHeight;
    const int height = std::min(layout.height, end * layout.rowsPerInterval * layout.mcuHeight) - top;
    strip[layout.heightAt] = static_cast<char>(height >> 8);
    strip[layout.heightAt + 1] = static_cast<char>(height & 0xFF);
    for (int j = first; j < end; ++j) {
        const auto [from, to] = layout.intervals[size_t(j)];
        strip.append(jpeg.sliced(from, to - from));
        if (j + 1 < end) {
            strip.append('\xFF');
            strip.append(static_cast<char>(RST0 + ((j - first) & 7)));
        }
    }
    if (last) {
        // The picture's own end, and whatever follows it.
        strip.append(jpeg.sliced(after));
    } else {
        strip.append("\xFF\xD9", 2);
        strip.append(QByteArray(tail - 2, '\0'));
    }
    return strip;
}

} // namespace imageman
