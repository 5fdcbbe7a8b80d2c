// Where a JPEG stream ends: its own end-of-image marker, whatever follows it.
#include "jpeg/jpegend.h"
#include "support/imagebytes.h"

#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using imageman::jpegEnd;

namespace {

QImage grain(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QRandomGenerator random(3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            image.setPixel(x, y, qRgb(x * 2 + random.bounded(40), y * 3, random.bounded(256)));
        }
    }
    return image;
}

QByteArray qtJpeg(bool progressive)
{
    return jpegBytes(grain(120, 80), progressive ? JpegScan::Progressive : JpegScan::Baseline);
}

/** cjpeg with restart markers after every MCU row: RSTn markers inside the scan data. */
QByteArray cjpegWithRestarts()
{
    QTemporaryDir dir;
    const QString ppm = dir.filePath(QStringLiteral("in.ppm"));
    EXPECT_TRUE(grain(120, 80).save(ppm, "PPM"));
    QProcess cjpeg;
    cjpeg.start(QStringLiteral("cjpeg"), {QStringLiteral("-restart"), QStringLiteral("1"), ppm});
    EXPECT_TRUE(cjpeg.waitForFinished());
    const QByteArray bytes = cjpeg.readAllStandardOutput();
    EXPECT_TRUE(bytes.contains("\xFF\xD0")) << "no restart marker written";
    return bytes;
}

/** What a phone appends after its photo: an MP4 file, whose bytes hold marker-like pairs. */
QByteArray videoTail()
{
    QByteArray tail = QByteArray::fromHex("00000018667479706d703432") + "\xFF\xDA\x00\x08junk\xFF\xD8\xFF\xE1";
    QRandomGenerator random(11);
    for (int i = 0; i < 4000; ++i) {
        const char b = static_cast<char>(random.bounded(256));
        // No end-of-image pair in the tail: a check that searched for one would fail on it.
        tail += (b == '\xD9' && tail.endsWith('\xFF')) ? 'x' : b;
    }
    return tail;
}

/** An APP1 segment that holds a whole small JPEG, as an EXIF thumbnail does. */
QByteArray withThumbnail(const QByteArray &jpeg)
{
    const QByteArray thumb = imageBytes(grain(16, 16), "jpeg");
    const QByteArray payload = "Exif\0\0" + thumb;
    const qsizetype length = payload.size() + 2;
    QByteArray app1 = "\xFF\xE1";
    app1 += static_cast<char>(length >> 8);
    app1 += static_cast<char>(length & 0xFF);
    return jpeg.left(2) + app1 + payload + jpeg.mid(2);
}

TEST(JpegEnd, CompleteStreamsEndAtTheirMarkerWhateverFollows)
{
    const struct {
        const char *name;
        QByteArray jpeg;
    } cases[] = {
        {"baseline", qtJpeg(false)},
        {"progressive", qtJpeg(true)},
        {"restart markers", cjpegWithRestarts()},
        {"EXIF thumbnail", withThumbnail(qtJpeg(false))},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(c.jpeg.endsWith("\xFF\xD9")) << c.name;
        EXPECT_EQ(jpegEnd(c.jpeg), c.jpeg.size()) << c.name;
        EXPECT_EQ(jpegEnd(c.jpeg + videoTail()), c.jpeg.size()) << c.name << ", motion photo";
        EXPECT_EQ(jpegEnd(c.jpeg + c.jpeg), c.jpeg.size()) << c.name << ", a second picture after it";
    }
}

TEST(JpegEnd, TruncatedOrForeignStreamsHaveNoEnd)
{
    const QByteArray progressive = qtJpeg(true);
    const QByteArray thumbnailed = withThumbnail(qtJpeg(false));
    const qsizetype afterApp1 = 4 + ((qsizetype(quint8(thumbnailed[4])) << 8) | quint8(thumbnailed[5]));
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"cut in the scan", progressive.left(progressive.size() / 2)},
        {"cut in the scan, video after", progressive.left(progressive.size() / 2) + videoTail()},
        {"last byte missing", progressive.left(progressive.size() - 1)},
        // The thumbnail's own end marker must not count for the picture.
        {"cut after the thumbnail", thumbnailed.left(thumbnailed.indexOf("\xFF\xDA", afterApp1) + 40)},
        {"headers only", progressive.left(progressive.indexOf("\xFF\xDA"))},
        {"not a JPEG", QByteArray("\x89PNG\r\n\x1a\n\xFF\xD9")},
        {"empty", QByteArray()},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(jpegEnd(c.bytes), -1) << c.name;
    }
}

} // namespace
