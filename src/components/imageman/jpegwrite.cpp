#include "jpegwrite.h"

#include <QtEndian>

#include <array>
#include <csetjmp>

#include <jpeglib.h>

namespace imageman {

namespace {

/** The compressor, its error handling and its output, kept apart from the function that jumps back. */
struct Encoder {
    jpeg_compress_struct info{};
    jpeg_error_mgr base{};
    jpeg_destination_mgr destination{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX]{};
    QByteArray out;
};

Encoder *encoderOf(j_common_ptr info)
{
    return static_cast<Encoder *>(info->client_data);
}

void fail(j_common_ptr info)
{
    Encoder *encoder = encoderOf(info);
    (*info->err->format_message)(info, encoder->message);
    std::longjmp(encoder->jump, 1);
}

// The encoder only warns about things it has already handled; nothing of the picture is lost.
void warn(j_common_ptr, int) { }

void startOutput(j_compress_ptr info)
{
    Encoder *encoder = encoderOf(reinterpret_cast<j_common_ptr>(info));
    encoder->destination.next_output_byte = reinterpret_cast<JOCTET *>(encoder->out.data());
    encoder->destination.free_in_buffer = static_cast<size_t>(encoder->out.size());
}

// Called when the buffer is full: it doubles, the bytes already written stay where they are.
boolean growOutput(j_compress_ptr info)
{
    Encoder *encoder = encoderOf(reinterpret_cast<j_common_ptr>(info));
    const qsizetype used = encoder->out.size();
    encoder->out.resize(2 * used);
    encoder->destination.next_output_byte = reinterpret_cast<JOCTET *>(encoder->out.data()) + used;
    encoder->destination.free_in_buffer = static_cast<size_t>(encoder->out.size() - used);
    return TRUE;
}

void endOutput(j_compress_ptr info)
{
    Encoder *encoder = encoderOf(reinterpret_cast<j_common_ptr>(info));
    encoder->out.resize(encoder->out.size() - static_cast<qsizetype>(encoder->destination.free_in_buffer));
}

/** How rows of a format go to the encoder as they are; JCS_UNKNOWN for those that are converted first. */
struct Layout {
    J_COLOR_SPACE space = JCS_UNKNOWN;
    int components = 0;
};

Layout layoutOf(QImage::Format format)
{
    switch (format) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        // 0xAARRGGBB in native byte order; the fourth byte is skipped.
        return {Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB, 4};
    case QImage::Format_RGB888:
        return {JCS_RGB, 3};
    case QImage::Format_Grayscale8:
        return {JCS_GRAYSCALE, 1};
    default:
        return {};
    }
}

/** Runs the encoder over image; false with encoder.message set when libjpeg fails. */
bool encodeInto(Encoder &encoder, const QImage &image, Layout layout, int quality, JpegRestarts restarts)
{
    encoder.info.err = jpeg_std_error(&encoder.base);
    encoder.base.error_exit = fail;
    encoder.base.emit_message = warn;
    encoder.info.client_data = &encoder;
    // Nothing between here and the libjpeg calls has a destructor for the jump to skip.
    if (setjmp(encoder.jump)) {
        jpeg_destroy_compress(&encoder.info);
        return false;
    }
    jpeg_create_compress(&encoder.info);
    encoder.destination.init_destination = startOutput;
    encoder.destination.empty_output_buffer = growOutput;
    encoder.destination.term_destination = endOutput;
    encoder.info.dest = &encoder.destination;

    encoder.info.image_width = static_cast<JDIMENSION>(image.width());
    encoder.info.image_height = static_cast<JDIMENSION>(image.height());
    encoder.info.input_components = layout.components;
    encoder.info.in_color_space = layout.space;
    // 4:2:0 for colour, the standard Huffman tables, the accurate integer DCT.
    jpeg_set_defaults(&encoder.info);
    jpeg_set_quality(&encoder.info, quality, TRUE);
    encoder.info.optimize_coding = FALSE;
    encoder.info.dct_method = JDCT_ISLOW;
    if (restarts == JpegRestarts::EveryRow) {
        encoder.info.restart_in_rows = 1;
    }
    jpeg_start_compress(&encoder.info, TRUE);

    // A few rows a call; the encoder only reads them.
    constexpr int Batch = 16;
    std::array<JSAMPROW, Batch> rows{};
    while (encoder.info.next_scanline < encoder.info.image_height) {
        const int first = static_cast<int>(encoder.info.next_scanline);
        const int count = qMin(Batch, image.height() - first);
        for (int i = 0; i < count; ++i) {
            rows[i] = const_cast<JSAMPROW>(image.constScanLine(first + i));
        }
        jpeg_write_scanlines(&encoder.info, rows.data(), static_cast<JDIMENSION>(count));
    }
    jpeg_finish_compress(&encoder.info);
    jpeg_destroy_compress(&encoder.info);
    return true;
}

} // namespace

QByteArray encodeJpeg(const QImage &image, int quality, JpegRestarts restarts, QString *error)
{
    const auto failed = [error](const QString &why) {
        if (error) {
            *error = why;
        }
        return QByteArray();
    };
    if (image.isNull()) {
        return failed(QStringLiteral("no picture to encode"));
    }
    Layout layout = layoutOf(image.format());
    QImage converted;
    if (layout.space == JCS_UNKNOWN) {
        converted = image.convertToFormat(image.format() == QImage::Format_Grayscale16 ? QImage::Format_Grayscale8
                                                                                        : QImage::Format_RGB32);
        if (converted.isNull()) {
            return failed(QStringLiteral("out of memory"));
        }
        layout = layoutOf(converted.format());
    }
    const QImage &source = converted.isNull() ? image : converted;

    Encoder encoder;
    // Room for about three bits a pixel, more than a photo takes at the viewer's quality; it grows when not.
    encoder.out.resize(qMax<qsizetype>(4096, qsizetype(source.width()) * source.height() * 3 / 8));
    if (!encodeInto(encoder, source, layout, qBound(1, quality, 100), restarts)) {
        return failed(QString::fromLatin1(encoder.message));
    }
    encoder.out.squeeze();
    return std::move(encoder.out);
}

} // namespace imageman
