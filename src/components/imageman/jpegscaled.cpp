#include "jpegscaled.h"

#include "jpegrows.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

#include <memory>
#include <vector>

namespace imageman {
namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool onlyDamage;
};

void fail(j_common_ptr info)
{
    auto *manager = reinterpret_cast<ErrorManager *>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->jump, 1);
}

// Corrupt data is only a warning to libjpeg, which then pads the picture; here it ends the decoding.
void warn(j_common_ptr info, int level)
{
    const auto *manager = reinterpret_cast<ErrorManager *>(info->err);
    if (level < 0 && (!manager->onlyDamage || warningDamagesPicture(info->err->msg_code))) {
        fail(info);
    }
}

/** The input pixels that one output pixel covers along one direction, with their shares of it. */
struct Span {
    int first = 0;
    int last = 0;          ///< included
    double firstShare = 0; ///< of input pixel first
    double lastShare = 0;  ///< of input pixel last, when last > first
    double share(int i, double whole) const { return i == first ? firstShare : i == last ? lastShare : whole; }
};

/** Area-averaging spans from n input pixels to m output pixels (m <= n); shares add up to 1. */
std::vector<Span> spans(int n, int m)
{
    std::vector<Span> all(static_cast<size_t>(m));
    const double scale = double(n) / m;
    for (int i = 0; i < m; ++i) {
        const double from = i * scale;
        const double to = std::min(double(n), (i + 1) * scale);
        Span &s = all[static_cast<size_t>(i)];
        s.first = std::min(n - 1, static_cast<int>(from));
        s.last = std::max(s.first, std::min(n - 1, static_cast<int>(std::ceil(to)) - 1));
        s.firstShare = (std::min(to, double(s.first + 1)) - from) / scale;
        s.lastShare = s.last > s.first ? (to - s.last) / scale : 0;
    }
    return all;
}

/** Averages decoded rows down into the output image as they come, so that the full decode is never held. */
class Shrinker {
public:
    Shrinker(int inWidth, int inHeight, QImage &out)
        : m_out(out)
        , m_columns(spans(inWidth, out.width()))
        , m_rows(spans(inHeight, out.height()))
        , m_wholeColumn(double(out.width()) / inWidth)
        , m_wholeRow(double(out.height()) / inHeight)
        , m_across(static_cast<size_t>(out.width()) * 3)
        , m_sum(static_cast<size_t>(out.width()) * 3, 0.0)
    {
    }

    /** Takes input row y, BGRX bytes; rows come in order. */
    void add(const unsigned char *bgrx, int y)
    {
        for (size_t i = 0; i < m_columns.size(); ++i) {
            const Span &s = m_columns[i];
            double c[3] = {0, 0, 0};
            for (int x = s.first; x <= s.last; ++x) {
                const double share = s.share(x, m_wholeColumn);
                const unsigned char *p = bgrx + size_t(x) * 4;
                c[0] += share * p[0];
                c[1] += share * p[1];
                c[2] += share * p[2];
            }
            std::copy(c, c + 3, m_across.begin() + std::ptrdiff_t(i * 3));
        }
        // A row at the boundary of two output rows counts in both.
        while (m_next < static_cast<int>(m_rows.size()) && y >= m_rows[size_t(m_next)].first) {
            const Span &s = m_rows[size_t(m_next)];
            const double share = s.share(y, m_wholeRow);
            for (size_t i = 0; i < m_sum.size(); ++i) {
                m_sum[i] += share * m_across[i];
            }
            if (y < s.last) {
                return;
            }
            auto *line = reinterpret_cast<QRgb *>(m_out.scanLine(m_next));
            for (size_t i = 0; i < size_t(m_out.width()); ++i) {
                const auto channel = [&](size_t k) { return std::clamp(int(m_sum[i * 3 + k] + 0.5), 0, 255); };
                line[i] = qRgb(channel(2), channel(1), channel(0));
            }
            std::fill(m_sum.begin(), m_sum.end(), 0.0);
            ++m_next;
        }
    }

private:
    QImage &m_out;
    std::vector<Span> m_columns;
    std::vector<Span> m_rows;
    double m_wholeColumn;
    double m_wholeRow;
    std::vector<double> m_across; ///< the current input row, averaged across
    std::vector<double> m_sum;    ///< the output row being summed
    int m_next = 0;               ///< the output row being summed
};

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
    ErrorManager manager{};
    info.err = jpeg_std_error(&manager.base);
    manager.base.error_exit = fail;
    manager.base.emit_message = warn;
    if (setjmp(manager.jump)) {
        jpeg_destroy_decompress(&info);
        return {};
    }
    jpeg_create_decompress(&info);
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

QImage decodeJpegScaled(const QByteArray &jpeg, int eighths, QString *error, JpegWarnings warnings, QSize shrinkTo)
{
    jpeg_decompress_struct info{};
    ErrorManager manager{};
    manager.onlyDamage = warnings == JpegWarnings::DamageFails;
    info.err = jpeg_std_error(&manager.base);
    manager.base.error_exit = fail;
    manager.base.emit_message = warn;
    // Everything below the setjmp that must survive a longjmp lives outside it.
    QImage image;
    std::vector<unsigned char> decodedRow;
    std::unique_ptr<Shrinker> shrinker;
    if (setjmp(manager.jump)) {
        jpeg_destroy_decompress(&info);
        if (error) {
            *error = QString::fromLatin1(manager.message);
        }
        return {};
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    info.scale_num = static_cast<unsigned>(qBound(1, eighths, 8));
    info.scale_denom = 8;
    info.out_color_space = JCS_EXT_BGRX; // the bytes of RGB32 in memory on little-endian machines
    info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&info);
    const QSize decoded(static_cast<int>(info.output_width), static_cast<int>(info.output_height));
    const bool shrinking = shrinkTo.isValid() && !shrinkTo.isEmpty() && shrinkTo.width() <= decoded.width()
                           && shrinkTo.height() <= decoded.height() && shrinkTo != decoded;
    image = QImage(shrinking ? shrinkTo : decoded, QImage::Format_RGB32);
    if (image.isNull()) {
        jpeg_destroy_decompress(&info);
        if (error) {
            *error = QStringLiteral("out of memory");
        }
        return {};
    }
    if (shrinking) {
        // One decoded row at a time.
        decodedRow.resize(size_t(decoded.width()) * 4);
        shrinker = std::make_unique<Shrinker>(decoded.width(), decoded.height(), image);
        while (info.output_scanline < info.output_height) {
            const int y = static_cast<int>(info.output_scanline);
            JSAMPROW row = decodedRow.data();
            jpeg_read_scanlines(&info, &row, 1);
            shrinker->add(decodedRow.data(), y);
        }
    } else {
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = image.scanLine(static_cast<int>(info.output_scanline));
            jpeg_read_scanlines(&info, &row, 1);
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return image;
}

} // namespace imageman
