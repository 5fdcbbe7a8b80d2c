#include "jpegscaled.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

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

/** Whether a warning means that part of the picture is missing or wrong. */
bool damaging(int code)
{
    switch (code) {
    case JWRN_ARITH_BAD_CODE:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
        return true;
    default:
        return false;
    }
}

// Corrupt data is only a warning to libjpeg, which then pads the picture; here it ends the decoding.
void warn(j_common_ptr info, int level)
{
    const auto *manager = reinterpret_cast<ErrorManager *>(info->err);
    if (level < 0 && (!manager->onlyDamage || damaging(info->err->msg_code))) {
        fail(info);
    }
}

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

QImage decodeJpegScaled(const QByteArray &jpeg, int eighths, QString *error, JpegWarnings warnings)
{
    jpeg_decompress_struct info{};
    ErrorManager manager{};
    manager.onlyDamage = warnings == JpegWarnings::DamageFails;
    info.err = jpeg_std_error(&manager.base);
    manager.base.error_exit = fail;
    manager.base.emit_message = warn;
    // Everything below the setjmp that must survive a longjmp lives outside it.
    QImage image;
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
    image = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height), QImage::Format_RGB32);
    if (image.isNull()) {
        jpeg_destroy_decompress(&info);
        if (error) {
            *error = QStringLiteral("out of memory");
        }
        return {};
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.scanLine(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return image;
}

} // namespace imageman
