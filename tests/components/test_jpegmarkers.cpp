// The one walk over a JPEG's marker segments, and where it stops.
#include "jpeg/jpegend.h"
#include "jpeg/jpegmarkers.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

using imageman::JpegMarkers;

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

/**
 * Walks bytes as the codec's readers do: segment by segment, through a
 * scan's data to the marker after it. @return the codes met, restart
 * markers in brackets with the offset of their 0xFF, then how it ended
 */
QString walk(const QByteArray &bytes)
{
    QStringList seen;
    JpegMarkers markers(bytes);
    imageman::JpegSegment segment;
    for (;;) {
        if (!markers.next(segment)) {
            seen << (markers.stop() == JpegMarkers::Stop::Truncated ? QStringLiteral("truncated")
                                                                   : QStringLiteral("malformed"));
            if (segment.code >= 0) {
                seen << QStringLiteral("in %1, %2 bytes there").arg(segment.code, 2, 16).arg(segment.payload.size());
            }
            break;
        }
        seen << QString::number(segment.code, 16).toUpper();
        if (segment.code == imageman::jpegmarker::EOI) {
            break;
        }
        if (segment.code != imageman::jpegmarker::SOS) {
            continue;
        }
        imageman::JpegScanMarker marker;
        for (;;) {
            if (!markers.nextInScan(marker)) {
                seen << QStringLiteral("truncated in the scan");
                return seen.join(' ');
            }
            if (!imageman::jpegmarker::isRestart(marker.code)) {
                break;
            }
            seen << QStringLiteral("[%1@%2]").arg(QString::number(marker.code, 16).toUpper()).arg(marker.ff);
        }
        markers.seek(marker.ff);
    }
    return seen.join(' ');
}

TEST(JpegMarkers, WalksSegmentsAndScansAndStopsWhereTheBytesDo)
{
    const struct {
        const char *name;
        QByteArray bytes;
        const char *walked;
        bool ends; ///< whether jpegEnd() finds the end of image
    } cases[] = {
        {"segments and a scan", hex("FFD8 FFE0 0004 6162 FFDA 0002 1122 FFD9"), "E0 DA D9", true},
        {"fill bytes before markers", hex("FFD8 FFFFFFE0 0002 FFFFDA 0002 33 FFFFD9"), "E0 DA D9", true},
        // 0xFF 0x00 is a stuffed data byte, after fill bytes too, as libjpeg reads it.
        {"stuffed bytes and restarts in the data", hex("FFD8 FFDA 0002 12FF0034 FFD0 56FFFF0078 FFFFFFD1 9A FFD9"),
         "DA [D0@10] [D1@19] D9", true},
        {"a marker ends the data", hex("FFD8 FFDA 0002 1122 FFC4 0002 FFDA 0002 33 FFD9"), "DA C4 DA D9", true},
        {"markers inside a segment are its bytes", hex("FFD8 FFE1 0008 FFD9FFDAFFD8 FFDA 0002 44 FFD9"),
         "E1 DA D9", true},
        {"a marker standing alone", hex("FFD8 FF01 FFD3 FFE0 0002 FFD9"), "1 D3 E0 D9", true},
        {"the segment cut short", hex("FFD8 FFE0 000A 616263"), "truncated in e0, 3 bytes there", false},
        {"the length cut short", hex("FFD8 FFE0 00"), "truncated in e0, 0 bytes there", false},
        {"a length past the end", hex("FFD8 FFE0 FFFF 00"), "truncated in e0, 1 bytes there", false},
        {"the data ends in the scan", hex("FFD8 FFDA 0002 1122"), "DA truncated in the scan", false},
        {"the data ends on a 0xFF in the scan", hex("FFD8 FFDA 0002 11FF"), "DA truncated in the scan", false},
        {"the data ends in fill bytes", hex("FFD8 FFE0 0002 FFFF"), "E0 truncated", false},
        {"a length below 2", hex("FFD8 FFE0 0001 FFD9"), "malformed in e0, 0 bytes there", false},
        {"a stray byte where a marker must be", hex("FFD8 00 FFE0 0002 FFD9"), "malformed", false},
        {"0xFF 0x00 where a marker must be", hex("FFD8 FF00 FFD9"), "malformed", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(walk(c.bytes).toStdString(), c.walked) << c.name;
        EXPECT_EQ(imageman::jpegEnd(c.bytes), c.ends ? c.bytes.size() : -1) << c.name;
    }
}

TEST(JpegMarkers, AFrameHeaderIsReadOnceForEveryUser)
{
    // 4:2:0 YCbCr, 300 x 200, quantisation tables 0, 1, 1.
    const QByteArray sof = hex("08 00C8 012C 03 012200 021101 031101");
    const imageman::JpegFrameInfo frame = imageman::readFrame(imageman::jpegmarker::SOF2, sof);
    EXPECT_EQ(frame.precision, 8);
    EXPECT_EQ(frame.width, 300);
    EXPECT_EQ(frame.height, 200);
    EXPECT_EQ(frame.components, 3);
    EXPECT_EQ(frame.ids, (std::array<int, 4>{1, 2, 3, 0}));
    EXPECT_EQ(frame.h, (std::array<int, 4>{2, 1, 1, 0}));
    EXPECT_EQ(frame.v, (std::array<int, 4>{2, 1, 1, 0}));
    EXPECT_EQ(frame.quantTables, (std::array<int, 4>{0, 1, 1, 0}));
    EXPECT_EQ(frame.maxH, 2);
    EXPECT_EQ(frame.maxV, 2);
    EXPECT_TRUE(frame.exact());
    EXPECT_TRUE(frame.samplingInRange);
    EXPECT_EQ(frame.samples, 300 * 200 + 2 * 150 * 100);

    // Cut after its first component: the rest reads as zeros, which its users refuse each in its way.
    const imageman::JpegFrameInfo cut = imageman::readFrame(imageman::jpegmarker::SOF2, sof.first(9));
    EXPECT_EQ(cut.components, 3);
    EXPECT_EQ(cut.h, (std::array<int, 4>{2, 0, 0, 0}));
    EXPECT_FALSE(cut.exact());
    EXPECT_FALSE(cut.holdsComponents());
    EXPECT_FALSE(cut.samplingInRange);
}

} // namespace
