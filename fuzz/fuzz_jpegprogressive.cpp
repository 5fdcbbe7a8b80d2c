// A progressive JPEG decoded at a reduced scale without all its coefficients:
// from bytes and from a device it is taken or left alike and gives the same
// pixels or fails alike, rows of the size its header gives; JpegRows gives
// the same, whichever decoder it chose.
#include "jpeg/jpegprogressive.h"
#include "jpeg/jpegrows.h"
#include "fuzzhome.h"

#include <QBuffer>

#include <vector>

namespace {

/** What one decoding gave: whether it was taken, and its rows or its failure. */
struct Outcome {
    bool taken = false;
    bool whole = false;
    QSize size;
    QByteArray pixels;
};

template <typename Decoder>
void readRows(Decoder &decoder, Outcome &outcome)
{
    outcome.size = decoder.size();
    if (outcome.size.isEmpty()) {
        return;
    }
    std::vector<uchar> row(size_t(outcome.size.width()) * 3);
    for (int y = 0; y < outcome.size.height(); ++y) {
        if (!decoder.readRow(row.data())) {
            if (decoder.error().isEmpty()) {
                fuzzhome::fail("a failed row says why", QStringLiteral("row %1").arg(y));
            }
            return;
        }
        outcome.pixels.append(reinterpret_cast<const char *>(row.data()), qsizetype(row.size()));
    }
    outcome.whole = true;
}

/** @return whether the frame is small enough to decode here: a header claiming a huge picture is no finding */
bool small(const imageman::JpegFrameInfo &frame)
{
    return qint64(frame.width) * frame.height <= 4 << 20;
}

Outcome decode(imageman::ProgressiveJpeg &decoder, int eighths)
{
    Outcome outcome;
    outcome.taken = decoder.readHeader();
    if (!outcome.taken || !small(decoder.frame())) {
        return outcome;
    }
    const QSize expected((decoder.frame().width * eighths + 7) / 8, (decoder.frame().height * eighths + 7) / 8);
    if (decoder.size() != expected) {
        fuzzhome::fail("the decoded size is the frame's at the scale", QStringLiteral("%1 x %2 at %3/8")
                                                                             .arg(decoder.frame().width)
                                                                             .arg(decoder.frame().height)
                                                                             .arg(eighths));
    }
    if (decoder.readScans()) {
        readRows(decoder, outcome);
    } else if (decoder.error().isEmpty()) {
        fuzzhome::fail("a failed decoding says why", {});
    }
    return outcome;
}

bool same(const Outcome &a, const Outcome &b)
{
    return a.taken == b.taken && a.whole == b.whole && a.pixels == b.pixels;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzhome::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray jpeg = fuzzhome::bytes(data, size);
    for (const int eighths : {1, 4}) {
        imageman::ProgressiveJpeg fromBytes(jpeg, eighths);
        const Outcome bytes = decode(fromBytes, eighths);
        QBuffer device;
        device.setData(jpeg);
        device.open(QIODevice::ReadOnly);
        imageman::ProgressiveJpeg fromDevice(&device, eighths);
        const Outcome read = decode(fromDevice, eighths);
        const QString detail = QStringLiteral("at %1/8: bytes %2 %3, device %4 %5")
                                   .arg(eighths)
                                   .arg(bytes.taken ? "taken" : "left", bytes.whole ? "whole" : "not whole",
                                        read.taken ? "taken" : "left", read.whole ? "whole" : "not whole");
        if (!same(bytes, read)) {
            fuzzhome::fail("bytes and a device decode alike", detail);
        }
        if (!bytes.taken || !small(fromBytes.frame())) {
            continue;
        }
        // JpegRows takes what the decoder takes, from its bytes.
        imageman::JpegRows rows(jpeg, eighths);
        Outcome viaRows;
        viaRows.taken = true;
        readRows(rows, viaRows);
        if (!same(bytes, viaRows)) {
            fuzzhome::fail("JpegRows gives what the decoder it chose gives", detail);
        }
    }
    return 0;
}
