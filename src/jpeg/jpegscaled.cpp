/*
 * Chooses how far a JPEG can be shrunk while it is decoded, and hands the decoding on to
 * decodeJpegStrips(). plainJpegSize() reads only the header and gives a size just for
 * three-component YCbCr or RGB pictures that need no turning; eighthsFor() turns a stored and a
 * wanted size into a scale.
 */
#include "jpegscaled.h"

#include "jpegerror.h"
#include "jpegstrips.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

#include <thread>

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
    // 14 bytes are the 6 of the Exif signature and the 8 of the TIFF header, whose last four hold
    // the directory offset read below. Offsets count from the TIFF header, not from the marker
    // data.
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
            // The value field starts 8 bytes into the entry, after tag, type and count; a 16-bit
            // value sits in its first two bytes.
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
    // The jump target is set before create(), so a failure there lands here as well. info is
    // zeroed, which lets jpeg_destroy_decompress() cope with a decoder not yet created.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return {};
    }
    errors.create(info, false);
    // Must precede jpeg_read_header(), as libjpeg keeps only the markers it was asked to save
    // beforehand.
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
    // The saved markers belong to info, so they are examined before this frees them.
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
        // Both sides must cover the target: 4000 x 3000 for 900 x 700 gives 500 x 375 at 1, too
        // small, and 1000 x 750 at 2, which is returned.
        if (w >= target.width() && h >= target.height()) {
            return m;
        }
    }
    return 8;
}

QImage decodeJpegScaled(const QByteArray &jpeg, int eighths, QString *error, JpegWarnings warnings, QSize shrinkTo)
{
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    // hardware_concurrency() may return 0 when the count is unknown; the clamp makes that one.
    return decodeJpegStrips(jpeg, eighths, error, warnings, shrinkTo, std::clamp(cores, 1, 8));
}

} // namespace imageman
