/*
 * Decides whether the own decoder takes a progressive JPEG at a reduced scale, reads its markers
 * and tables, and carries the public class over the shared State. The order of calls is
 * readHeader(), readScans(), then readRow() once for each row; the later two check that the step
 * before them was done. Trouble is thrown as a DecodeError and caught in readHeader(), which then
 * leaves the picture to libjpeg, or in readScans(), which keeps the message. State keeps only the
 * lowest n by n coefficients of each block, so n sets the size of the planes and of the output.
 */
#include "jpegprogressive_p.h"

#include "jpegmarkers.h"

#include <utility>

namespace imageman {

using namespace progressive;

namespace {

/** libjpeg's own bound on a picture's sides. */
constexpr int MaxDimension = 65500;

/**
 * The natural (row-major) position of each zig-zag index, with sixteen extra
 * entries for a run that goes past the last coefficient, as in libjpeg: damaged
 * data then lands on the last coefficient instead of outside the block.
 */
constexpr std::array<quint8, 80> NaturalOrder = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,
    6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
    39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

// Sizes of component c in blocks and in output samples. blocksW and blocksH cover the component's
// own samples; allocW and allocH round up to whole MCUs, which interleaved scans fill. A picture
// 100 wide with hMax 2 and n 4: luma (h 2) has 13 blocks, 14 allocated and a plane of 50; chroma
// (h 1) has 7, 7 and 25.
Grid gridOf(const JpegFrameInfo &frame, int c, int hMax, int vMax, int n)
{
    Grid grid;
    const int h = frame.components == 1 ? 1 : frame.h[c];
    const int v = frame.components == 1 ? 1 : frame.v[c];
    const int compW = ceilDiv(qint64(frame.width) * h, hMax);
    const int compH = ceilDiv(qint64(frame.height) * v, vMax);
    grid.blocksW = ceilDiv(compW, 8);
    grid.blocksH = ceilDiv(compH, 8);
    grid.allocW = ceilDiv(frame.width, 8 * hMax) * h;
    grid.allocH = ceilDiv(frame.height, 8 * vMax) * v;
    grid.planeW = ceilDiv(qint64(frame.width) * h * n, qint64(hMax) * 8);
    grid.planeH = ceilDiv(qint64(frame.height) * v * n, qint64(vMax) * 8);
    return grid;
}

int maxSampling(const JpegFrameInfo &frame, const std::array<int, 4> &sampling)
{
    if (frame.components == 1) {
        return 1;
    }
    // sampling holds four values, so the count must be 1 to 4 here; progressiveHandles() lets
    // through only 1 and 3.
    return *std::max_element(sampling.begin(), sampling.begin() + frame.components);
}

} // namespace

// Ends the reading of header or scans from deep inside it. readRow() catches only bad_alloc, so
// nothing under it may call this.
void progressive::failWith(const char *message)
{
    throw DecodeError{message};
}

bool progressiveDecoderOn()
{
#ifdef SOLVENNA_NO_OWN_JPEG_DECODER
    return false;
#else
    return qgetenv("SOLVENNA_LIBJPEG_ONLY") != "1";
#endif
}

bool progressiveHandles(const JpegFrameInfo &frame, int eighths)
{
    if (!progressiveDecoderOn()) {
        return false;
    }
    if (frame.marker != 0xC2 || frame.precision != 8 || keptSide(eighths) == 0 || frame.width <= 0
        || frame.height <= 0 || frame.width > MaxDimension || frame.height > MaxDimension) {
        return false;
    }
    // libjpeg refuses a sampling factor outside 1 to 4 in any frame, a grey one's too.
    for (int c = 0; c < frame.components && c < 4; ++c) {
        if (frame.h[c] < 1 || frame.h[c] > 4 || frame.v[c] < 1 || frame.v[c] > 4) {
            return false;
        }
    }
    if (frame.components == 1) {
        return true;
    }
    if (frame.components != 3) {
        return false;
    }
    // An Adobe marker may say the components are RGB (transform 0); so may R, G and B as their names.
    const bool rgbNames = frame.ids[0] == 'R' && frame.ids[1] == 'G' && frame.ids[2] == 'B';
    if ((frame.adobeTransform >= 0 && frame.adobeTransform != 1) || rgbNames) {
        return false;
    }
    // Luma at 1 or 2 each way over chroma at 1 by 1: 4:4:4, 4:2:2, 4:4:0 and 4:2:0, so hMax and
    // vMax are at most 2.
    const bool lumaSampling = (frame.h[0] == 1 || frame.h[0] == 2) && (frame.v[0] == 1 || frame.v[0] == 2);
    return lumaSampling && frame.h[1] == 1 && frame.v[1] == 1 && frame.h[2] == 1 && frame.v[2] == 1;
}

qint64 progressiveHeldBytes(const JpegFrameInfo &frame, int eighths)
{
    if (!progressiveHandles(frame, eighths)) {
        return 0;
    }
    const int n = keptSide(eighths);
    const int hMax = maxSampling(frame, frame.h);
    const int vMax = maxSampling(frame, frame.v);
    // Per block: the nonzero bits of all 64 coefficients and the kept ones;
    // per component, its samples of an iMCU row (chroma filtered down its
    // columns: two, and one row more); the rows the chroma is upsampled to
    // and its column sums; the kept header and a device block.
    qint64 bytes = MaxHeaderBytes + 2 * BlockBytes;
    for (int c = 0; c < frame.components; ++c) {
        const Grid grid = gridOf(frame, c, hMax, vMax, n);
        const int v = frame.components == 1 ? 1 : frame.v[c];
        // A block costs 8 bytes of bits and 2 for each kept coefficient: 40 bytes at n 4.
        bytes += qint64(grid.allocW) * grid.allocH * qint64(sizeof(quint64) + sizeof(qint16) * n * n);
        const bool context = c > 0 && vMax == 2;
        bytes += qint64(grid.allocW) * n * (context ? 2 * v * n + 1 : v * n);
    }
    // Two bytes and an int per output pixel, to be kept in step with cbRow, crRow and columnSums,
    // which readScans() sizes.
    bytes += qint64(ceilDiv(qint64(frame.width) * n, 8) + 2) * (2 + sizeof(int));
    return bytes;
}

ProgressiveJpeg::State::State(ByteSource from, int scale)
    : source(std::move(from))
    , eighths(scale)
    , n(keptSide(scale))
{
    for (int k = 0; k < 80; ++k) {
        const int row = NaturalOrder[k] / 8;
        const int col = NaturalOrder[k] % 8;
        // Maps a zig-zag index to its slot in the kept n by n corner. With n 2, indices 0, 1, 2
        // and 4 (natural 0, 1, 8, 9) get slots 0 to 3, and index 3 (natural 16) is NotKept. The
        // sixteen extra entries stand for 63, which is outside the corner when n is below 8.
        slotOf[k] = row < n && col < n ? static_cast<quint8>(row * n + col) : NotKept;
        if (k < 64 && slotOf[k] != NotKept) {
            lastKept = k;
        }
    }
    // Sets the bits 0 to lastKept: with n 2, lastKept is 4 and (2 << 4) - 1 is 31. Indices above
    // lastKept have no kept coefficient.
    nearPositions = (quint64(2) << lastKept) - 1;
}

QByteArray ProgressiveJpeg::State::segment(bool skipped)
{
    const int length = word();
    // The length counts its own two bytes, so less than 2 is impossible; only callers that pass
    // skipped get an empty body for it instead of an error.
    if (length < 2 && skipped) {
        return {};
    }
    if (length < 2) {
        failWith("bad marker length");
    }
    QByteArray body(length - 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < body.size(); ++i) {
        body[i] = static_cast<char>(byte());
    }
    return body;
}

void ProgressiveJpeg::State::readQuantTables(const QByteArray &body)
{
    qsizetype i = 0;
    while (i < body.size()) {
        const int head = at(body, i++);
        const int table = head & 15;
        const bool wide = head >> 4 != 0;
        if (table > 3) {
            failWith("bad quantisation table");
        }
        for (int k = 0; k < 64; ++k) {
            int q = at(body, i++);
            if (wide) {
                q = (q << 8) | at(body, i++);
            }
            // The file lists the values in zig-zag order; they are stored row-major, so they are
            // looked up by position, not by k.
            quantTables[table][NaturalOrder[k]] = static_cast<quint16>(q);
        }
        quantDefined[table] = true;
    }
}

void ProgressiveJpeg::State::readRestartInterval(const QByteArray &body)
{
    if (body.size() != 2) {
        failWith("bad marker length");
    }
    restartInterval = (at(body, 0) << 8) | at(body, 1);
}

void ProgressiveJpeg::State::readFrame(int code, const QByteArray &body)
{
    if (body.size() < 6) {
        failWith("bad marker length");
    }
    // An Adobe marker before the frame has said its part already.
    const int adobeTransform = frame.adobeTransform;
    frame = imageman::readFrame(code, body);
    frame.adobeTransform = adobeTransform;
    if (frame.components < 1 || frame.components > 4 || !frame.exact()) {
        failWith("bad frame header");
    }
    for (int c = 0; c < frame.components; ++c) {
        for (int other = 0; other < c; ++other) {
            if (frame.ids[other] == frame.ids[c]) {
                failWith("two components with one identifier");
            }
        }
        // Four components pass the check above, but progressiveHandles() refuses them next, so the
        // fourth is not stored.
        if (c < 3) {
            components[c].id = frame.ids[c];
            components[c].quantTable = frame.quantTables[c];
            if (components[c].quantTable > 3) {
                failWith("bad quantisation table index");
            }
        }
    }
}

// Handles the markers that may stand around the frame and before a scan. It consumes the segment
// and returns true, or returns false at SOS and EOI with nothing after them read, since the caller
// decides what these mean. header() must catch frame markers before, as they end in the failure at
// the bottom.
bool ProgressiveJpeg::State::tableMarker(int code)
{
    using namespace jpegmarker;
    switch (code) {
    case DHT:
        readHuffmanTables(segment());
        return true;
    case DQT:
        readQuantTables(segment());
        return true;
    case DRI:
        readRestartInterval(segment());
        return true;
    case DAC: {
        // Arithmetic conditioning, of no use to Huffman scans; libjpeg checks it all the same.
        const QByteArray body = segment();
        if (body.size() % 2 != 0) {
            failWith("bad marker length");
        }
        for (qsizetype i = 0; i < body.size(); i += 2) {
            const int index = at(body, i);
            const int value = at(body, i + 1);
            // Indices below 16 are DC tables, whose low four bits (the lower bound) must not
            // exceed the high four: 0x10 passes, 0x01 fails.
            if (index >= 32 || (index < 16 && (value & 15) > value >> 4)) {
                failWith("bad arithmetic conditioning");
            }
        }
        return true;
    }
    case APP14: {
        const QByteArray body = segment(true);
        // The transform is the twelfth byte: five of the name come first, then a version and two
        // flag fields of two bytes each.
        if (body.size() >= 12 && body.startsWith("Adobe")) {
            frame.adobeTransform = at(body, 11);
        }
        return true;
    }
    case SOS:
    case EOI:
        return false;
    default:
        break;
    }
    if (passedOver(code)) {
        segment(true);
        return true;
    }
    // Markers without a segment, which libjpeg passes over too.
    if (standsAlone(code)) {
        return true;
    }
    failWith("a marker out of turn");
}

bool ProgressiveJpeg::State::header()
{
    if (byte() != 0xFF || byte() != jpegmarker::SOI) {
        failWith("not a JPEG");
    }
    bool sawFrame = false;
    for (;;) {
        const int code = nextMarker();
        if (jpegmarker::isFrame(code)) {
            if (sawFrame) {
                failWith("a second frame");
            }
            readFrame(code, segment());
            sawFrame = true;
            if (!progressiveHandles(frame, eighths)) {
                return false;
            }
            continue;
        }
        if (!tableMarker(code)) {
            if (code == jpegmarker::EOI || !sawFrame) {
                failWith("no picture before the end");
            }
            // An Adobe marker may also come after the frame.
            return progressiveHandles(frame, eighths) && scanHeader(true);
        }
    }
}

// Needs a frame that progressiveHandles() accepted: h and v below hold three components.
void ProgressiveJpeg::State::layOut()
{
    hMax = maxSampling(frame, frame.h);
    vMax = maxSampling(frame, frame.v);
    mcusX = ceilDiv(frame.width, 8 * hMax);
    mcusY = ceilDiv(frame.height, 8 * vMax);
    for (int c = 0; c < frame.components; ++c) {
        Component &component = components[c];
        component.h = frame.components == 1 ? 1 : frame.h[c];
        component.v = frame.components == 1 ? 1 : frame.v[c];
        component.grid = gridOf(frame, c, hMax, vMax, n);
        // Later scans refine the coefficients of earlier ones, so the blocks of the whole picture
        // are held at once, the padding ones too.
        const size_t blocks = size_t(component.grid.allocW) * size_t(component.grid.allocH);
        component.nonzero = zeroed<quint64>(blocks);
        component.coefs = zeroed<qint16>(blocks * size_t(n * n));
        component.coefBits.fill(-1);
    }
    std::array<int, 3> h{};
    std::array<int, 3> v{};
    for (int c = 0; c < frame.components; ++c) {
        h[c] = components[c].h;
        v[c] = components[c].v;
    }
    work.start(frame.width, frame.height, frame.components, h.data(), v.data(), true);
    idct = makeIdct(n);
    // Rounded up: 101 pixels at n 4 give 404 / 8 = 50.5, so 51.
    outW = ceilDiv(qint64(frame.width) * n, 8);
    outH = ceilDiv(qint64(frame.height) * n, 8);
}

ProgressiveJpeg::ProgressiveJpeg(const QByteArray &jpeg, int eighths)
    : d(std::make_unique<State>(ByteSource(jpeg), eighths))
{
}

ProgressiveJpeg::ProgressiveJpeg(QIODevice *device, int eighths)
    : d(std::make_unique<State>(ByteSource(device), eighths))
{
    // A device's bytes may be gone once read, so they are kept for headerBytes() until
    // readHeader() takes the picture; a byte array stays with the caller.
    d->source.keep(true);
}

ProgressiveJpeg::~ProgressiveJpeg() = default;

bool ProgressiveJpeg::readHeader()
{
    // Whatever stops the header here is left to libjpeg, which reports it in its own words.
    try {
        d->taken = d->header();
    } catch (const DecodeError &) {
        d->taken = false;
    } catch (const std::bad_alloc &) {
        d->taken = false;
    }
    if (d->taken) {
        d->source.keep(false);
    }
    return d->taken;
}

const JpegFrameInfo &ProgressiveJpeg::frame() const
{
    return d->frame;
}

QByteArray ProgressiveJpeg::headerBytes() const
{
    return d->source.kept();
}

bool ProgressiveJpeg::readScans()
{
    // A second call decodes nothing and repeats the first one's answer; without a taken header the
    // answer is false.
    if (!d->taken || d->failed || d->decoded) {
        return d->decoded;
    }
    try {
        d->scans();
        d->decoded = true;
        d->cbRow.assign(size_t(d->outW), 0);
        d->crRow.assign(size_t(d->outW), 0);
        d->columnSums.assign(size_t(d->outW) + 2, 0);
    } catch (const DecodeError &error) {
        d->failed = true;
        d->message = QString::fromLatin1(error.message);
    } catch (const std::bad_alloc &) {
        d->failed = true;
        d->message = QStringLiteral("not enough memory for the picture");
    }
    return d->decoded;
}

QSize ProgressiveJpeg::size() const
{
    return d->taken ? QSize(d->outW, d->outH) : QSize();
}

bool ProgressiveJpeg::readRow(uchar *row)
{
    if (!d->decoded || d->failed) {
        if (d->message.isEmpty()) {
            d->message = QStringLiteral("the picture was not read");
        }
        return false;
    }
    if (d->nextRow >= d->outH) {
        d->message = QStringLiteral("no more rows");
        return false;
    }
    try {
        d->row(row);
    } catch (const std::bad_alloc &) {
        d->failed = true;
        d->message = QStringLiteral("not enough memory for the picture");
        return false;
    }
    return true;
}

QString ProgressiveJpeg::error() const
{
    return d->message;
}

int ProgressiveJpeg::keptCoefficient(int component, int blockX, int blockY, int row, int column) const
{
    // What lies outside the components or the kept corner reads as 0, as does everything before
    // readScans() has decoded the picture.
    if (!d->decoded || component < 0 || component >= d->frame.components || row < 0 || column < 0 || row >= d->n
        || column >= d->n) {
        return 0;
    }
    const State::Component &c = d->components[size_t(component)];
    if (blockX < 0 || blockY < 0 || blockX >= c.grid.allocW || blockY >= c.grid.allocH) {
        return 0;
    }
    // Blocks lie row by row, allocW to a row: with allocW 14 and n 4, block (2, 1) is number 16
    // and starts at 256, and its row 1, column 2 is at 262.
    const size_t block = size_t(blockY) * size_t(c.grid.allocW) + size_t(blockX);
    return c.coefs[block * size_t(d->n * d->n) + size_t(row * d->n + column)];
}

} // namespace imageman
