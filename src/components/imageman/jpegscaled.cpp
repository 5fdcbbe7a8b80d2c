#include "jpegscaled.h"

#include <csetjmp>
#include <cstdio>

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

} // namespace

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
