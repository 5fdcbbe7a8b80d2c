#include "jpegstrips.h"

#include "areashrink.h"
#include "jpegerror.h"
#include "jpegmarkers.h"

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <jpeglib.h>

namespace imageman {

std::optional<RestartLayout> restartLayout(QByteArrayView jpeg)
{
    using namespace jpegmarker;
    if (!JpegMarkers::startsJpeg(jpeg)) {
        return std::nullopt;
    }
    RestartLayout layout;
    std::optional<JpegFrameInfo> frame;
    int restartInterval = 0;
    JpegMarkers markers(jpeg);
    JpegSegment segment;
    // The headers, up to the scan's.
    for (;;) {
        if (!markers.next(segment)) {
            return std::nullopt;
        }
        const int code = segment.code;
        const auto at = [&segment](qsizetype i) { return static_cast<uchar>(segment.payload[i]); };
        if (code == SOF0 || code == SOF1) {
            if (frame || segment.payload.size() < 6) {
                return std::nullopt;
            }
            const JpegFrameInfo f = readFrame(code, segment.payload);
            if (f.precision != 8 || f.height == 0 || f.width == 0 || f.components == 0 || !f.exact()
                || !f.samplingInRange) {
                return std::nullopt;
            }
            frame = f;
            layout.heightAt = segment.payload.data() + 1 - jpeg.data();
            layout.height = f.height;
        } else if (code == DRI) {
            if (segment.payload.size() != 2) {
                return std::nullopt;
            }
            restartInterval = at(0) << 8 | at(1);
        } else if (code == SOS) {
            // All components in one scan, the whole spectrum at once: a sequential picture of one scan.
            const qsizetype length = segment.payload.size();
            if (!frame || length < 1 || length != 4 + 2 * at(0) || at(0) != frame->components) {
                return std::nullopt;
            }
            if (at(length - 3) != 0 || at(length - 2) != 63 || at(length - 1) != 0) {
                return std::nullopt;
            }
            layout.scanStart = segment.end;
            break;
        } else if (code != DHT && code != DQT && code != COM && (code < APP0 || code > APP15)) {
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

    // Each interval ends at the restart marker in turn, the last at the end of image.
    qsizetype start = layout.scanStart;
    JpegScanMarker marker;
    for (;;) {
        if (!markers.nextInScan(marker)) {
            return std::nullopt;
        }
        const bool restart = isRestart(marker.code);
        if (!restart && marker.code != EOI) {
            return std::nullopt;
        }
        if (restart && marker.code != RST0 + int(layout.intervals.size() & 7)) {
            return std::nullopt;
        }
        layout.intervals.emplace_back(start, marker.ff);
        const bool last = int(layout.intervals.size()) == intervals;
        if (int(layout.intervals.size()) > intervals || (marker.code == EOI) != last) {
            return std::nullopt;
        }
        if (marker.code == EOI) {
            return layout;
        }
        start = markers.position();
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
            strip.append(static_cast<char>(jpegmarker::RST0 + ((j - first) & 7)));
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

namespace {

/** What the picture's own header says of its decoding at a scale. */
struct Header {
    QSize stored;
    QSize decoded;
    int blockRows = 0;        ///< decoded rows of one 8-pixel row of blocks
    bool needsContext = false; ///< some component is scaled up vertically, from the rows around it
};

/** Where the decoded rows go: the picture itself, or a band shrinking them into it. */
struct Output {
    uchar *bits = nullptr;
    qsizetype stride = 0;
    int width = 0;
};

/** One decoder's share of the picture. */
struct Strip {
    QByteArray bytes;   ///< a JPEG of its own; empty: the picture's
    int top = 0;        ///< the picture's decoded row that its first decoded row is
    int height = 0;     ///< decoded rows it must have
    int keepFrom = 0;   ///< the picture's decoded rows [keepFrom, keepTo) it hands on
    int keepTo = 0;
    std::unique_ptr<AreaShrink> shrink; ///< where they go when shrinking
    QString error;
    bool failed = false;
    bool mismatched = false; ///< its decoder saw another size than planned
};

void configure(jpeg_decompress_struct &info, const QByteArray &jpeg, int eighths)
{
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    info.scale_num = static_cast<unsigned>(eighths);
    info.scale_denom = 8;
    info.out_color_space = JCS_EXT_BGRX; // the bytes of RGB32 in memory on little-endian machines
    info.dct_method = JDCT_ISLOW;
}

std::optional<Header> readHeader(const QByteArray &jpeg, int eighths, bool onlyDamage, QString *error)
{
    jpeg_decompress_struct info{};
    JpegErrors errors;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        if (error) {
            *error = QString::fromLatin1(errors.message);
        }
        return std::nullopt;
    }
    errors.create(info, onlyDamage);
    configure(info, jpeg, eighths);
    jpeg_calc_output_dimensions(&info);
    Header header;
    header.stored = QSize(static_cast<int>(info.image_width), static_cast<int>(info.image_height));
    header.decoded = QSize(static_cast<int>(info.output_width), static_cast<int>(info.output_height));
    header.blockRows = info.min_DCT_scaled_size;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info &component = info.comp_info[c];
        header.needsContext = header.needsContext
                              || component.v_samp_factor * component.DCT_scaled_size
                                     != info.max_v_samp_factor * info.min_DCT_scaled_size;
    }
    jpeg_destroy_decompress(&info);
    return header;
}

/**
 * Decodes one strip, handing the rows it keeps on. Gives up between rows
 * once another strip has failed; a failure of its own sets stop.
 */
void decodeStrip(const QByteArray &jpeg, int eighths, bool onlyDamage, Strip &strip, const Output &out,
                 std::atomic<bool> &stop)
{
    jpeg_decompress_struct info{};
    JpegErrors errors;
    // Everything below the setjmp that must survive a longjmp lives outside it, made before it.
    constexpr int Batch = 4;
    const size_t rowBytes = size_t(out.width) * 4;
    std::vector<unsigned char> scratch(rowBytes * Batch);
    JSAMPROW rows[Batch];
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        strip.error = QString::fromLatin1(errors.message);
        strip.failed = true;
        stop = true;
        return;
    }
    errors.create(info, onlyDamage);
    configure(info, strip.bytes.isEmpty() ? jpeg : strip.bytes, eighths);
    jpeg_start_decompress(&info);
    // The rows go where the plan says, no wider than it: anything else decodes on one thread.
    if (int(info.output_width) != out.width || int(info.output_height) != strip.height) {
        jpeg_destroy_decompress(&info);
        strip.mismatched = true;
        return;
    }
    while (info.output_scanline < info.output_height) {
        if (stop.load(std::memory_order_relaxed)) {
            jpeg_destroy_decompress(&info);
            return;
        }
        const int y = strip.top + static_cast<int>(info.output_scanline);
        const int count = std::min<int>(Batch, static_cast<int>(info.output_height - info.output_scanline));
        for (int i = 0; i < count; ++i) {
            // Rows of the picture go straight into it; the rest is decoded only for its neighbours' sake.
            const bool kept = !strip.shrink && y + i >= strip.keepFrom && y + i < strip.keepTo;
            rows[i] = kept ? out.bits + out.stride * (y + i) : scratch.data() + rowBytes * size_t(i);
        }
        const int read = static_cast<int>(jpeg_read_scanlines(&info, rows, static_cast<JDIMENSION>(count)));
        if (strip.shrink) {
            for (int i = 0; i < read; ++i) {
                strip.shrink->add(rows[i], y + i);
            }
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}

/**
 * Cuts the picture into strips of whole restart intervals, as evenly as the
 * rows each must deliver allow: bands of the shrunk picture's rows when
 * shrinking, of the decoded rows otherwise. A strip decodes one interval more
 * before its own where the rows at its edges need their neighbours', and one
 * more after them always: libjpeg sees stray bytes at an interval's end (and
 * warns) only when it reads the restart marker that follows, never before the
 * end of image, and the one decoder reads a restart marker after every
 * interval but the last.
 */
std::vector<Strip> planStrips(const QByteArray &jpeg, const RestartLayout &layout, const Header &header,
                              const AreaScale *scale, const Output &out, int count)
{
    const int intervals = static_cast<int>(layout.intervals.size());
    // Decoded rows of one interval: every interval but the last is whole MCU rows.
    const int intervalRows = layout.rowsPerInterval * layout.mcuHeight / 8 * header.blockRows;
    const int before = header.needsContext ? 1 : 0;
    std::vector<Strip> strips(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        Strip &strip = strips[size_t(i)];
        int first = 0;
        int end = 0;
        if (scale) {
            const int from = scale->to().height() * i / count;
            const int to = scale->to().height() * (i + 1) / count;
            strip.shrink = std::make_unique<AreaShrink>(*scale, out.bits, out.stride, from, to);
            first = scale->firstRow(from) / intervalRows;
            end = scale->lastRow(to - 1) / intervalRows + 1;
        } else {
            first = intervals * i / count;
            end = intervals * (i + 1) / count;
            strip.keepFrom = first * intervalRows;
            strip.keepTo = std::min(header.decoded.height(), end * intervalRows);
        }
        first = std::max(0, first - before);
        end = std::min(intervals, end + 1);
        strip.bytes = restartStrip(jpeg, layout, first, end);
        strip.top = first * intervalRows;
        strip.height = std::min(header.decoded.height(), end * intervalRows) - strip.top;
    }
    return strips;
}

/** Decodes every strip, the first on this thread and each other on its own. */
void decodeAll(const QByteArray &jpeg, int eighths, bool onlyDamage, std::vector<Strip> &strips, const Output &out)
{
    std::atomic<bool> stop = false;
    std::vector<std::thread> threads;
    std::vector<Strip *> here{&strips.front()};
    for (size_t i = 1; i < strips.size(); ++i) {
        Strip *strip = &strips[i];
        try {
            threads.emplace_back([&, strip] { decodeStrip(jpeg, eighths, onlyDamage, *strip, out, stop); });
        } catch (const std::system_error &) {
            here.push_back(strip);
        }
    }
    for (Strip *strip : here) {
        decodeStrip(jpeg, eighths, onlyDamage, *strip, out, stop);
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
}

/** A picture of fewer pixels decodes on one thread: more would cost more than they save. */
constexpr qint64 StripMinPixels = 1 << 19;
/** Restart intervals each strip decodes at least. */
constexpr int StripMinIntervals = 4;

} // namespace

QImage decodeJpegStrips(const QByteArray &jpeg, int eighths, QString *error, JpegWarnings warnings, QSize shrinkTo,
                        int maxStrips, int *used, bool anySize)
{
    const bool onlyDamage = warnings == JpegWarnings::DamageFails;
    eighths = qBound(1, eighths, 8);
    const std::optional<Header> header = readHeader(jpeg, eighths, onlyDamage, error);
    if (!header) {
        return {};
    }
    const QSize decoded = header->decoded;
    const bool shrinking = shrinkTo.isValid() && !shrinkTo.isEmpty() && shrinkTo.width() <= decoded.width()
                           && shrinkTo.height() <= decoded.height() && shrinkTo != decoded;
    QImage image(shrinking ? shrinkTo : decoded, QImage::Format_RGB32);
    if (image.isNull()) {
        if (error) {
            *error = QStringLiteral("out of memory");
        }
        return {};
    }
    // The threads write rows through the pointer alone: the image is detached here, once.
    const Output out{image.bits(), image.bytesPerLine(), decoded.width()};
    std::optional<AreaScale> scale;
    if (shrinking) {
        scale.emplace(decoded, shrinkTo);
    }

    std::vector<Strip> strips;
    const std::optional<RestartLayout> layout
        = maxStrips > 1 ? restartLayout(jpeg) : std::nullopt;
    if (layout) {
        const qint64 pixels = qint64(header->stored.width()) * header->stored.height();
        // A band of the shrunk picture has a row at least.
        const int count = std::min({maxStrips, shrinking ? shrinkTo.height() : maxStrips,
                                    static_cast<int>(layout->intervals.size()) / (anySize ? 1 : StripMinIntervals)});
        if ((anySize || pixels >= StripMinPixels) && count > 1) {
            strips = planStrips(jpeg, *layout, *header, scale ? &*scale : nullptr, out, count);
            decodeAll(jpeg, eighths, onlyDamage, strips, out);
        }
    }
    const auto mismatched = [&] {
        return std::any_of(strips.begin(), strips.end(), [](const Strip &s) { return s.mismatched; });
    };
    if (strips.empty() || mismatched()) {
        // The picture whole, on this thread.
        strips.clear();
        strips.emplace_back();
        Strip &whole = strips.back();
        whole.height = decoded.height();
        whole.keepTo = decoded.height();
        if (scale) {
            whole.shrink = std::make_unique<AreaShrink>(*scale, out.bits, out.stride, 0, shrinkTo.height());
        }
        decodeAll(jpeg, eighths, onlyDamage, strips, out);
        if (whole.mismatched) {
            whole.failed = true;
            whole.error = QStringLiteral("JPEG decoded to another size than its header gives");
        }
    }
    if (used) {
        *used = static_cast<int>(strips.size());
    }
    for (const Strip &strip : strips) {
        if (strip.failed) {
            if (error) {
                *error = strip.error;
            }
            return {};
        }
    }
    return image;
}

} // namespace imageman
