/*
 * Hooks libjpeg's callbacks so that errors, failing warnings and refused scans leave the same way:
 * a text in message and a longjmp to jump. create() installs fail(), warn() and, for a decoder,
 * monitor(), which find their JpegErrors again through info->err. monitor() keeps the number of
 * the last scan it judged, as it is called many times within one scan.
 */
#include "jpegerror.h"

// After jpeglib.h, which it needs.
#include <jerror.h>

#include <cstring>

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

namespace {

JpegErrors *errorsOf(j_common_ptr info)
{
    return reinterpret_cast<JpegErrors *>(info->err);
}

[[noreturn]] void fail(j_common_ptr info)
{
    JpegErrors *errors = errorsOf(info);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

void warn(j_common_ptr info, int level)
{
    const JpegErrors *errors = errorsOf(info);
    // libjpeg gives warnings a negative level; its trace messages, 0 and up, are dropped here.
    // This replaces libjpeg's own emit_message, which would count the warnings in num_warnings.
    if (level < 0 && !errors->warningsPass && (!errors->onlyDamage || warningDamagesPicture(info->err->msg_code))) {
        fail(info);
    }
}

// libjpeg calls it before each step of reading the data (an iMCU row, or the
// markers up to the next scan) and before each output row: a new scan's
// header has been read, and none of its data.
void monitor(j_common_ptr common)
{
    if (!common->is_decompressor) {
        return;
    }
    auto *info = reinterpret_cast<j_decompress_ptr>(common);
    JpegErrors *errors = errorsOf(common);
    if (info->input_scan_number == errors->scanSeen || info->comps_in_scan < 1) {
        return;
    }
    // libjpeg numbers scans from 1, so 0 means that none was judged yet: the frame is handed to
    // work once, before its first scan.
    if (errors->scanSeen == 0) {
        int h[MAX_COMPONENTS]{};
        int v[MAX_COMPONENTS]{};
        const int components = qMin(info->num_components, 4);
        for (int c = 0; c < components; ++c) {
            h[c] = info->comp_info[c].h_samp_factor;
            v[c] = info->comp_info[c].v_samp_factor;
        }
        errors->work.start(static_cast<int>(info->image_width), static_cast<int>(info->image_height), components, h,
                           v, info->progressive_mode != FALSE);
    }
    errors->scanSeen = info->input_scan_number;
    int components[MAX_COMPS_IN_SCAN]{};
    for (int i = 0; i < info->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
        // The position in the frame, not the identifier from the file, so that it matches the
        // order of h and v above.
        components[i] = info->cur_comp_info[i]->component_index;
    }
    if (const char *refused = errors->work.admit(info->comps_in_scan, components, info->Ss, info->Se, info->Ah,
                                                 info->Al)) {
        std::snprintf(errors->message, sizeof errors->message, "%s", refused);
        std::longjmp(errors->jump, 1);
    }
}

} // namespace

void JpegErrors::create(jpeg_decompress_struct &info, bool onlyDamageFails)
{
    onlyDamage = onlyDamageFails;
    warningsPass = false;
    message[0] = '\0';
    scanSeen = 0;
    info.err = jpeg_std_error(&base);
    base.error_exit = fail;
    base.emit_message = warn;
    jpeg_create_decompress(&info);
    progress.progress_monitor = monitor;
    // Set after jpeg_create_decompress(), which would clear it; err is set before, since creation
    // can already fail.
    info.progress = &progress;
}

void JpegErrors::create(jpeg_compress_struct &info)
{
    warningsPass = true;
    message[0] = '\0';
    info.err = jpeg_std_error(&base);
    base.error_exit = fail;
    base.emit_message = warn;
    jpeg_create_compress(&info);
}

} // namespace imageman
