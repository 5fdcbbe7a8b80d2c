/*
 * Encodes picture rows into a JPEG held in memory, using libjpeg with a destination that grows a
 * byte array. The constructor configures and starts the compressor, writeRow() feeds it from the
 * top down, and finish() completes the data and hands it over; encodeJpeg() runs that sequence for
 * a whole image. All of them share one State, which the libjpeg callbacks reach through
 * client_data. A failure is kept there, so later calls do nothing and error() gives the reason.
 */
#include "jpegwrite.h"

#include "jpegerror.h"

#include <QtEndian>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace imageman {

// Lives on the heap at a fixed address, because libjpeg keeps pointers into it, and because flags
// set after a setjmp() keep their values across the jump, which changed locals need not.
struct JpegWriter::State {
    jpeg_compress_struct info{};
    JpegErrors errors;
    jpeg_destination_mgr destination{};
    QByteArray out;
    bool created = false;
    bool started = false;
    bool failed = false;
};

namespace {

JpegWriter::State *stateOf(j_common_ptr info)
{
    return static_cast<JpegWriter::State *>(info->client_data);
}

JpegWriter::State *stateOf(j_compress_ptr info)
{
    return stateOf(reinterpret_cast<j_common_ptr>(info));
}

void startOutput(j_compress_ptr info)
{
    JpegWriter::State *state = stateOf(info);
    state->destination.next_output_byte = reinterpret_cast<JOCTET *>(state->out.data());
    state->destination.free_in_buffer = static_cast<size_t>(state->out.size());
}

// Called when the buffer is full: it doubles, the bytes already written stay where they are.
boolean growOutput(j_compress_ptr info)
{
    JpegWriter::State *state = stateOf(info);
    // The whole buffer counts as used, whatever free_in_buffer says, since libjpeg calls this only
    // when it is full. Growing may move the array, so the write pointer is taken afresh: 4096
    // bytes become 8192, and writing goes on at offset 4096.
    const qsizetype used = state->out.size();
    state->out.resize(2 * used);
    state->destination.next_output_byte = reinterpret_cast<JOCTET *>(state->out.data()) + used;
    state->destination.free_in_buffer = static_cast<size_t>(state->out.size() - used);
    return TRUE;
}

// Runs inside jpeg_finish_compress() and cuts off the unwritten tail: 8192 bytes with 3000 free
// leave 5192.
void endOutput(j_compress_ptr info)
{
    JpegWriter::State *state = stateOf(info);
    state->out.resize(state->out.size() - static_cast<qsizetype>(state->destination.free_in_buffer));
}

/** How rows of a format go to the encoder as they are; JCS_UNKNOWN for those that must be converted first. */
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

} // namespace

// A failure here is not thrown: the object stays usable, but writeRow() returns false and finish()
// an empty array.
JpegWriter::JpegWriter(QSize size, QImage::Format format, int quality, JpegRestarts restarts, JpegChroma chroma)
    : d(std::make_unique<State>())
{
    const Layout layout = layoutOf(format);
    if (layout.space == JCS_UNKNOWN || size.isEmpty()) {
        std::snprintf(d->errors.message, sizeof d->errors.message, "%s",
                      size.isEmpty() ? "no picture to encode" : "rows of this format cannot be encoded");
        d->failed = true;
        return;
    }
    // Nothing between here and the libjpeg calls has a destructor for the jump to skip.
    if (setjmp(d->errors.jump)) {
        d->failed = true;
        return;
    }
    d->errors.create(d->info);
    d->info.client_data = d.get();
    // Tells the destructor that there is a compressor to destroy, even if a later step here fails.
    d->created = true;
    // Room for about three bits a pixel, more than a photo takes at the viewer's quality; it grows when not.
    d->out.resize(qMax<qsizetype>(4096, qsizetype(size.width()) * size.height() * 3 / 8));
    d->destination.init_destination = startOutput;
    d->destination.empty_output_buffer = growOutput;
    d->destination.term_destination = endOutput;
    d->info.dest = &d->destination;

    d->info.image_width = static_cast<JDIMENSION>(size.width());
    d->info.image_height = static_cast<JDIMENSION>(size.height());
    d->info.input_components = layout.components;
    // Must be set before jpeg_set_defaults(), which derives the JPEG's own colour space and
    // components from it; the choices after that call override its defaults.
    d->info.in_color_space = layout.space;
    // 4:2:0 for colour unless asked otherwise, the standard Huffman tables, the accurate integer DCT.
    jpeg_set_defaults(&d->info);
    // By default the first component is sampled 2x2 and the other two 1x1. Lowering it to 1x1
    // makes all three equal, so chroma keeps full resolution. Greyscale has one component and
    // needs no change.
    if (chroma == JpegChroma::Full && d->info.num_components == 3) {
        d->info.comp_info[0].h_samp_factor = 1;
        d->info.comp_info[0].v_samp_factor = 1;
    }
    jpeg_set_quality(&d->info, qBound(1, quality, 100), TRUE);
    d->info.optimize_coding = FALSE;
    d->info.dct_method = JDCT_ISLOW;
    // One restart marker per MCU row gives the interval of whole rows that restartLayout()
    // requires for decoding in strips.
    if (restarts == JpegRestarts::EveryRow) {
        d->info.restart_in_rows = 1;
    }
    jpeg_start_compress(&d->info, TRUE);
    d->started = true;
}

JpegWriter::~JpegWriter()
{
    if (d->created) {
        jpeg_destroy_compress(&d->info);
    }
}

bool JpegWriter::takesRowsOf(QImage::Format format)
{
    return layoutOf(format).space != JCS_UNKNOWN;
}

// The row must be in the constructor's format and hold at least the picture's width in pixels.
bool JpegWriter::writeRow(const uchar *row)
{
    if (d->failed || !d->started) {
        return false;
    }
    if (d->info.next_scanline >= d->info.image_height) {
        std::snprintf(d->errors.message, sizeof d->errors.message, "more rows than the picture has");
        d->failed = true;
        return false;
    }
    // Each method that calls libjpeg sets the jump anew, because a jump into a function that has
    // already returned is undefined.
    if (setjmp(d->errors.jump)) {
        d->failed = true;
        return false;
    }
    // The encoder only reads the row.
    JSAMPROW rows[1]{const_cast<JSAMPROW>(row)};
    jpeg_write_scanlines(&d->info, rows, 1);
    return true;
}

QByteArray JpegWriter::finish()
{
    if (d->failed || !d->started) {
        return {};
    }
    if (d->info.next_scanline < d->info.image_height) {
        std::snprintf(d->errors.message, sizeof d->errors.message, "%u of %u rows written", d->info.next_scanline,
                      d->info.image_height);
        d->failed = true;
        return {};
    }
    if (setjmp(d->errors.jump)) {
        d->failed = true;
        return {};
    }
    jpeg_finish_compress(&d->info);
    // A second finish(), or a writeRow() after this, is turned away by the check of started.
    d->started = false;
    // endOutput() has shortened the array but not its allocation; this gives the spare memory
    // back.
    d->out.squeeze();
    return std::move(d->out);
}

QString JpegWriter::error() const
{
    return QString::fromLatin1(d->errors.message);
}

// A null image skips the conversion and is refused by the writer's constructor, so it ends as an
// empty result with an error like any other failure.
QByteArray encodeJpeg(const QImage &image, int quality, JpegRestarts restarts, JpegChroma chroma, QString *error)
{
    QImage converted;
    if (!image.isNull() && !JpegWriter::takesRowsOf(image.format())) {
        // 16-bit grey stays a one-component JPEG instead of becoming colour.
        converted = image.convertToFormat(image.format() == QImage::Format_Grayscale16 ? QImage::Format_Grayscale8
                                                                                        : QImage::Format_RGB32);
        if (converted.isNull()) {
            if (error) {
                *error = QStringLiteral("out of memory");
            }
            return {};
        }
    }
    const QImage &source = converted.isNull() ? image : converted;
    JpegWriter writer(source.size(), source.format(), quality, restarts, chroma);
    // Stops at the first row refused; finish() then returns nothing and the writer still holds the
    // message.
    for (int y = 0; y < source.height() && writer.writeRow(source.constScanLine(y)); ++y) {
    }
    QByteArray jpeg = writer.finish();
    if (jpeg.isEmpty() && error) {
        *error = writer.error();
    }
    return jpeg;
}

} // namespace imageman
