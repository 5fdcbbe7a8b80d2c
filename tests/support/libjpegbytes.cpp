/*
 * Writes a test JPEG by driving libjpeg directly, with each setting taken from the caller's
 * description. The public function owns the compressor, its error handler and the output buffer,
 * while a helper does the steps that may fail. An error inside libjpeg jumps back into that
 * helper, which returns false, and the running test then fails with libjpeg's message.
 */
#include "libjpegbytes.h"

#include <QImage>

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdlib>

namespace {

// The manager must stay the first member: libjpeg hands back only a pointer to it, which fail()
// casts to the whole struct to reach the jump buffer.
struct Failure {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
};

// libjpeg's own handler ends the process; this one ends the writing alone.
[[noreturn]] void fail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<Failure *>(info->err)->jump, 1);
}

/** Writes `samples` (Grayscale8 or RGB888); false when libjpeg failed, its message in `message`. */
bool compress(jpeg_compress_struct &info, Failure &failure, const QImage &samples, const LibjpegWriting &writing,
              char *message)
{
    // setjmp gives 0 when first called; a longjmp from fail() comes back here with 1.
    if (setjmp(failure.jump) != 0) {
        failure.manager.format_message(reinterpret_cast<j_common_ptr>(&info), message);
        return false;
    }
    info.image_width = static_cast<JDIMENSION>(samples.width());
    info.image_height = static_cast<JDIMENSION>(samples.height());
    info.input_components = writing.grey ? 1 : 3;
    info.in_color_space = writing.grey ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, so it is set before this call, and the calls below
    // then override them.
    jpeg_set_defaults(&info);
    if (writing.space != JCS_UNKNOWN) {
        // This resets the components' sampling factors, so the luma factors have to be set after
        // it.
        jpeg_set_colorspace(&info, writing.space);
    }
    jpeg_set_quality(&info, writing.quality, TRUE);
    if (writing.lumaH > 0) {
        info.comp_info[0].h_samp_factor = writing.lumaH;
        info.comp_info[0].v_samp_factor = writing.lumaV;
    }
    // A row count above 0 makes libjpeg work out the interval itself, replacing restart_interval:
    // at 4:2:0 a picture 40 wide has 3 MCUs in a row, so 1 row gives 3.
    info.restart_in_rows = writing.restartRows;
    info.restart_interval = writing.restartMcus;
    info.arith_code = writing.arithmetic ? TRUE : FALSE;
    if (!writing.scans.empty()) {
        // libjpeg keeps only this pointer, so the vector must live until the writing ends. A
        // script takes precedence over the progressive flag.
        info.scan_info = writing.scans.data();
        info.num_scans = static_cast<int>(writing.scans.size());
    } else if (writing.progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    // A segment's 16-bit length counts its own two bytes, leaving 65533 for text: 70000 bytes
    // become segments of 65533 and 4467. Markers must be written after the start and before the
    // first row.
    static const QByteArray comment(65533, 'c');
    for (int left = writing.commentBytes; left > 0; left -= 65533) {
        jpeg_write_marker(&info, JPEG_COM, reinterpret_cast<const JOCTET *>(comment.constData()),
                          static_cast<unsigned>(qMin(left, 65533)));
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uchar *>(samples.constScanLine(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

} // namespace

QByteArray libjpegBytes(const QImage &image, const LibjpegWriting &writing)
{
    const QImage samples = image.convertToFormat(writing.grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    jpeg_compress_struct info{};
    Failure failure;
    info.err = jpeg_std_error(&failure.manager);
    // Set after jpeg_std_error, which fills in every handler and would overwrite it.
    failure.manager.error_exit = fail;
    jpeg_create_compress(&info);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    char message[JMSG_LENGTH_MAX] = {};
    const bool written = compress(info, failure, samples, writing, message);
    jpeg_destroy_compress(&info);
    QByteArray bytes;
    if (written) {
        // Copies the bytes, as the buffer is freed below.
        bytes = QByteArray(reinterpret_cast<const char *>(out), static_cast<qsizetype>(size));
    } else {
        ADD_FAILURE() << "libjpeg could not write the test picture: " << message;
    }
    std::free(out);
    return bytes;
}
