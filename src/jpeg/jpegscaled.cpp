#include "jpegscaled.h"

#include "areashrink.h"
#include "jpegerror.h"
#include "jpegrows.h"
#include "jpegstrips.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

#include <atomic>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace imageman {
namespace {

quint16 fromOrder(const unsigned char *at, bool bigEndian)
{
    return bigEndian ? static_cast<quint16>(at[0] << 8 | at[1]) : static_cast<quint16>(at[1] << 8 | at[0]);
}

quint32 fromOrder32(const unsigned char *at, bool bigEndian)
{
    return bigEndian ? quint32(fromOrder(at, true)) << 16 | fromOrder(at + 2, true)
                     : quint32(fromOrder(at + 2, false)) << 16 | fromOrder(at, false);
}

/** The orientation tag of an APP1 EXIF block: 1 (as stored) when there is none. */
int exifOrientation(const jpeg_saved_marker_ptr marker)
{
    const unsigned char *data = marker->data;
    const quint32 length = marker->data_length;
    if (length < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) {
        return 1;
    }
    const unsigned char *tiff = data + 6;
    const quint32 size = length - 6;
    const bool big = tiff[0] == 'M' && tiff[1] == 'M';
    if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) {
        return 1;
    }
    const quint32 ifd = fromOrder32(tiff + 4, big);
    if (ifd > size - 2) {
        return 1;
    }
    const quint32 entries = fromOrder(tiff + ifd, big);
    for (quint32 i = 0; i < entries; ++i) {
        const quint32 entry = ifd + 2 + i * 12;
        if (entry > size - 12) {
            break;
        }
        if (fromOrder(tiff + entry, big) == 0x0112) {
            return fromOrder(tiff + entry + 8, big);
        }
    }
    return 1;
}

} // namespace

QSize plainJpegSize(const QByteArray &jpeg)
{
    jpeg_decompress_struct info{};
    JpegErrors errors;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return {};
    }
    errors.create(info, false);
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xffff);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    bool plain = info.num_components == 3 && (info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_RGB);
    for (jpeg_saved_marker_ptr m = info.marker_list; plain && m; m = m->next) {
        // Qt turns the picture by any orientation but the stored one.
        plain = m->marker != JPEG_APP0 + 1 || exifOrientation(m) == 1;
    }
    const QSize size(static_cast<int>(info.image_width), static_cast<int>(info.image_height));
    jpeg_destroy_decompress(&info);
    return plain ? size : QSize();
}

int eighthsFor(QSize stored, QSize target)
{
    // Only the halvings have libjpeg-turbo's fast reduced transforms; other
    // eighths decode slower than the whole picture.
    for (const int m : {1, 2, 4}) {
        // libjpeg rounds scaled sizes up.
        const int w = (stored.width() * m + 7) / 8;
        const int h = (stored.height() * m + 7) / 8;
        if (w >= target.width() && h >= target.height()) {
            return m;
        }
    }
    return 8;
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

QImage decodeJpegScaled(const QByteArray &jpeg, int eighths, QString *error, JpegWarnings warnings, QSize shrinkTo)
{
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return decodeJpegStrips(jpeg, eighths, error, warnings, shrinkTo, std::clamp(cores, 1, 8));
}

} // namespace imageman
