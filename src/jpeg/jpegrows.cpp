#include "jpegrows.h"

#include "jpegerror.h"
#include "jpegprogressive.h"

#include <csetjmp>
#include <cstdio>
#include <utility>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace imageman {

struct JpegRows::State {
    jpeg_decompress_struct info{};
    JpegErrors errors;
    jpeg_source_mgr source{};
    QIODevice *device = nullptr;
    QByteArray block;
    /** Bytes already read from the device, handed to libjpeg before the device's next ones. */
    QByteArray replay;
    /** The own decoder of progressive JPEGs, when it took the picture instead of libjpeg. */
    std::unique_ptr<ProgressiveJpeg> progressive;
    bool onlyDamage = true;
    bool started = false;
    bool failed = false;
};

namespace {

JpegRows::State *stateOf(j_common_ptr info)
{
    return static_cast<JpegRows::State *>(info->client_data);
}

/** The bytes a device source reads at a time. */
constexpr qsizetype BlockBytes = 64 * 1024;

void startSource(j_decompress_ptr) { }

boolean fillSource(j_decompress_ptr info)
{
    JpegRows::State *state = stateOf(reinterpret_cast<j_common_ptr>(info));
    if (!state->replay.isEmpty()) {
        state->block = std::exchange(state->replay, QByteArray());
        state->source.next_input_byte = reinterpret_cast<const JOCTET *>(state->block.constData());
        state->source.bytes_in_buffer = static_cast<size_t>(state->block.size());
        return TRUE;
    }
    if (state->block.size() != BlockBytes) {
        state->block.resize(BlockBytes);
    }
    const qint64 got = state->device->read(state->block.data(), BlockBytes);
    if (got <= 0) {
        // As libjpeg's own sources do: warn (damage, here) and end the data with an end-of-image marker.
        WARNMS(info, JWRN_JPEG_EOF);
        state->block[0] = static_cast<char>(0xFF);
        state->block[1] = static_cast<char>(JPEG_EOI);
        state->source.next_input_byte = reinterpret_cast<const JOCTET *>(state->block.constData());
        state->source.bytes_in_buffer = 2;
        return TRUE;
    }
    state->source.next_input_byte = reinterpret_cast<const JOCTET *>(state->block.constData());
    state->source.bytes_in_buffer = static_cast<size_t>(got);
    return TRUE;
}

void skipSource(j_decompress_ptr info, long bytes)
{
    jpeg_source_mgr &source = stateOf(reinterpret_cast<j_common_ptr>(info))->source;
    while (bytes > 0) {
        if (source.bytes_in_buffer == 0) {
            fillSource(info);
        }
        const long step = qMin(bytes, static_cast<long>(source.bytes_in_buffer));
        source.next_input_byte += step;
        source.bytes_in_buffer -= static_cast<size_t>(step);
        bytes -= step;
    }
}

void endSource(j_decompress_ptr) { }

/**
 * @return whether the own decoder is asked first: it decodes progressive JPEGs
 * at 1/8, 2/8 and 4/8 without holding all their coefficients, and like
 * DamageFails it refuses any damage; everything else is libjpeg's.
 */
bool progressiveWanted(int eighths, JpegWarnings warnings)
{
    return warnings == JpegWarnings::DamageFails && (eighths == 1 || eighths == 2 || eighths == 4);
}

} // namespace

bool JpegRows::takenByProgressive(std::unique_ptr<ProgressiveJpeg> &decoder)
{
    if (!decoder->readHeader()) {
        return false;
    }
    d->progressive = std::move(decoder);
    // As libjpeg reads a progressive JPEG's scans when it starts: a damaged one has no size.
    d->started = d->progressive->readScans();
    d->failed = !d->started;
    return true;
}

JpegRows::JpegRows(const QByteArray &jpeg, int eighths, JpegWarnings warnings)
    : d(std::make_unique<State>())
{
    d->onlyDamage = warnings == JpegWarnings::DamageFails;
    d->info.client_data = d.get();
    if (progressiveWanted(eighths, warnings)) {
        auto decoder = std::make_unique<ProgressiveJpeg>(jpeg, eighths);
        if (takenByProgressive(decoder)) {
            return;
        }
    }
    // Nothing between here and the libjpeg calls has a destructor for the jump to skip.
    if (setjmp(d->errors.jump)) {
        d->failed = true;
        return;
    }
    d->errors.create(d->info, d->onlyDamage);
    jpeg_mem_src(&d->info, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    start(eighths);
}

JpegRows::JpegRows(QIODevice *device, int eighths, JpegWarnings warnings)
    : d(std::make_unique<State>())
{
    d->onlyDamage = warnings == JpegWarnings::DamageFails;
    d->device = device;
    d->block.resize(BlockBytes);
    d->info.client_data = d.get();
    if (progressiveWanted(eighths, warnings)) {
        auto decoder = std::make_unique<ProgressiveJpeg>(device, eighths);
        if (takenByProgressive(decoder)) {
            return;
        }
        // The header it read goes to libjpeg first.
        d->replay = decoder->headerBytes();
    }
    if (setjmp(d->errors.jump)) {
        d->failed = true;
        return;
    }
    d->errors.create(d->info, d->onlyDamage);
    d->source.init_source = startSource;
    d->source.fill_input_buffer = fillSource;
    d->source.skip_input_data = skipSource;
    d->source.resync_to_restart = jpeg_resync_to_restart;
    d->source.term_source = endSource;
    d->info.src = &d->source;
    start(eighths);
}

void JpegRows::start(int eighths)
{
    if (setjmp(d->errors.jump)) {
        d->failed = true;
        return;
    }
    jpeg_read_header(&d->info, TRUE);
    d->info.scale_num = static_cast<unsigned>(qBound(1, eighths, 8));
    d->info.scale_denom = 8;
    d->info.out_color_space = JCS_RGB;
    d->info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&d->info);
    d->started = true;
}

JpegRows::~JpegRows()
{
    jpeg_destroy_decompress(&d->info);
}

QSize JpegRows::size() const
{
    if (!d->started) {
        return {};
    }
    if (d->progressive) {
        return d->progressive->size();
    }
    return {static_cast<int>(d->info.output_width), static_cast<int>(d->info.output_height)};
}

bool JpegRows::readRow(uchar *row)
{
    if (d->progressive) {
        return d->progressive->readRow(row);
    }
    if (d->failed || !d->started || d->info.output_scanline >= d->info.output_height) {
        if (!d->failed && d->errors.message[0] == '\0') {
            std::snprintf(d->errors.message, sizeof d->errors.message, "no more rows");
        }
        return false;
    }
    if (setjmp(d->errors.jump)) {
        d->failed = true;
        return false;
    }
    JSAMPROW rows[1]{row};
    // Only a suspending data source returns no row, and the whole file is in memory.
    if (jpeg_read_scanlines(&d->info, rows, 1) != 1) {
        std::snprintf(d->errors.message, sizeof d->errors.message, "the decoder gave no row");
        d->failed = true;
        return false;
    }
    return true;
}

QString JpegRows::error() const
{
    if (d->progressive) {
        return d->progressive->error();
    }
    return QString::fromLatin1(d->errors.message);
}

} // namespace imageman
