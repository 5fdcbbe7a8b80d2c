/*
 * Decodes a JPEG held in memory to RGB one row at a time, so the caller never needs the whole
 * picture at once. The constructor reads the header and starts the decoder, and readRow then
 * yields rows from the top down. libjpeg reports errors by calling back into fail, which jumps to
 * the latest setjmp, so each entry point that can fail sets its own. The source points into the
 * caller's bytes without copying them, so they must outlive the last readRow.
 */
#include "jpegrows.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace imageman {

bool warningDamagesPicture(int code)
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

struct JpegRows::State {
    jpeg_decompress_struct info{};
    jpeg_error_mgr base{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX]{};
    bool onlyDamage = true;
    bool started = false;
    bool failed = false;
};

namespace {

JpegRows::State *stateOf(j_common_ptr info)
{
    return static_cast<JpegRows::State *>(info->client_data);
}

void fail(j_common_ptr info)
{
    JpegRows::State *state = stateOf(info);
    (*info->err->format_message)(info, state->message);
    std::longjmp(state->jump, 1);
}

// Corrupt data is only a warning to libjpeg, which then pads the picture; here it ends the decoding.
void warn(j_common_ptr info, int level)
{
    // Negative levels are warnings; trace messages, from 0 up, are dropped.
    if (level < 0 && (!stateOf(info)->onlyDamage || warningDamagesPicture(info->err->msg_code))) {
        fail(info);
    }
}

} // namespace

JpegRows::JpegRows(const QByteArray &jpeg, int eighths, JpegWarnings warnings)
    : d(std::make_unique<State>())
{
    d->onlyDamage = warnings == JpegWarnings::DamageFails;
    d->info.err = jpeg_std_error(&d->base);
    d->base.error_exit = fail;
    d->base.emit_message = warn;
    // jpeg_create_decompress clears the struct but keeps err and client_data, so both may be set
    // before it.
    d->info.client_data = d.get();
    // Nothing between here and the libjpeg calls has a destructor for the jump to skip.
    if (setjmp(d->jump)) {
        d->failed = true;
        return;
    }
    jpeg_create_decompress(&d->info);
    jpeg_mem_src(&d->info, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&d->info, TRUE);
    // libjpeg rounds scaled sizes up: 4 eighths of a width of 1001 gives 501.
    d->info.scale_num = static_cast<unsigned>(qBound(1, eighths, 8));
    d->info.scale_denom = 8;
    d->info.out_color_space = JCS_RGB;
    d->info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&d->info);
    d->started = true;
}

JpegRows::~JpegRows()
{
    // Also valid after a failure or before the last row, as it needs no jpeg_finish_decompress.
    jpeg_destroy_decompress(&d->info);
}

QSize JpegRows::size() const
{
    if (!d->started) {
        return {};
    }
    return {static_cast<int>(d->info.output_width), static_cast<int>(d->info.output_height)};
}

// row must hold three bytes per pixel of size().width(), so 1503 for a width of 501.
bool JpegRows::readRow(uchar *row)
{
    if (d->failed || !d->started || d->info.output_scanline >= d->info.output_height) {
        if (!d->failed && d->message[0] == '\0') {
            std::snprintf(d->message, sizeof d->message, "no more rows");
        }
        return false;
    }
    // The constructor's jump target died with its frame, so it is set anew for each row.
    if (setjmp(d->jump)) {
        d->failed = true;
        return false;
    }
    JSAMPROW rows[1]{row};
    // Only a suspending data source returns no row, and the whole file is in memory.
    if (jpeg_read_scanlines(&d->info, rows, 1) != 1) {
        std::snprintf(d->message, sizeof d->message, "the decoder gave no row");
        d->failed = true;
        return false;
    }
    return true;
}

QString JpegRows::error() const
{
    return QString::fromLatin1(d->message);
}

} // namespace imageman
