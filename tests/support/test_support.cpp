// The shared test support itself: QtTest's checks inside GoogleTest tests;
// the image differences and the libjpeg writer that other tests measure by.
#include "support/imagebytes.h"
#include "support/libjpegbytes.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

// A failed check returns from the function it stands in, so each gets its own lambda and the test
// goes on to the next.
TEST(QtTestChecks, AFailedCheckFailsTheTest)
{
    EXPECT_NONFATAL_FAILURE([] { QTRY_VERIFY_WITH_TIMEOUT(false, 10); }(), "QVERIFY(false) failed");
    EXPECT_NONFATAL_FAILURE([] { QTRY_COMPARE_WITH_TIMEOUT(1 + 1, 3, 10); }(), "QCOMPARE");
    EXPECT_NONFATAL_FAILURE([] { QVERIFY(1 > 2); }(), "QVERIFY(1 > 2) failed");
}

TEST(QtTestChecks, APassedCheckStopsNothing)
{
    bool reached = false;
    // The flag is set last: a passing check that returned early would leave it false.
    [&reached] {
        QTRY_VERIFY(true);
        QCOMPARE(2 + 2, 4);
        reached = true;
    }();
    EXPECT_TRUE(reached);
}

/** Two pixels whose largest channel, each channel and brightness differ by different amounts. */
TEST(ImageDifference, EachMeasureOnAKnownPair)
{
    QImage a(2, 1, QImage::Format_RGB32);
    a.setPixel(0, 0, qRgb(10, 20, 30));
    a.setPixel(1, 0, qRgb(0, 0, 0));
    QImage b(2, 1, QImage::Format_RGB888); // another layout, the same colours
    b.setPixel(0, 0, qRgb(13, 20, 25));
    b.setPixel(1, 0, qRgb(0, 0, 6));
    const struct {
        const char *what;
        DifferenceOf of;
        double mean;
        int most;
    } cases[] = {
        {"largest channel: 5 and 6", DifferenceOf::LargestChannel, 5.5, 6},
        {"each channel: 3, 0, 5 and 0, 0, 6", DifferenceOf::EachChannel, 14.0 / 6, 6},
        {"brightness: 18 against 18, 0 against 1", DifferenceOf::Brightness, 0.5, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const ImageDifference d = imageDifference(a, b, c.of);
        EXPECT_DOUBLE_EQ(d.mean, c.mean);
        EXPECT_EQ(d.most, c.most);
        const ImageDifference back = imageDifference(b, a, c.of);
        EXPECT_DOUBLE_EQ(back.mean, c.mean);
    }
    EXPECT_DOUBLE_EQ(meanDifference(a, b), 5.5);
    EXPECT_DOUBLE_EQ(meanDifference(a, a), 0.0);
    EXPECT_NONFATAL_FAILURE(imageDifference(a, a.copy(0, 0, 1, 1)), "compared images of 2 x 1 and 1 x 1");
    EXPECT_NONFATAL_FAILURE(imageDifference(QImage(), QImage()), "compared images of 0 x 0");
}

/** The first segment with the marker byte `marker` (0xC0 for 0xFFC0); empty when the file has none. */
QByteArray segment(const QByteArray &jpeg, uchar marker)
{
    // Markers only, up to the first scan: entropy-coded data is not walked.
    for (qsizetype at = 2; at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF;) {
        const int length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
        if (uchar(jpeg[at + 1]) == marker) {
            return jpeg.mid(at, 2 + length);
        }
        if (uchar(jpeg[at + 1]) == 0xDA) {
            break;
        }
        at += 2 + length;
    }
    return {};
}

TEST(LibjpegBytes, WritesWhatItIsTold)
{
    QImage image(40, 24, QImage::Format_RGB32);
    image.fill(qRgb(200, 100, 50));
    const QByteArray plain = libjpegBytes(image);
    ASSERT_TRUE(plain.startsWith("\xFF\xD8"));
    EXPECT_EQ(QImage::fromData(plain, "jpeg").size(), image.size());
    const QByteArray frame = segment(plain, 0xC0);
    ASSERT_EQ(frame.size(), 2 + 8 + 3 * 3) << "one sequential frame of three components";
    EXPECT_EQ(uchar(frame[11]), 0x22) << "luma sampled 2 x 2";
    EXPECT_TRUE(segment(plain, 0xDD).isEmpty()) << "no restart interval";

    const struct {
        const char *what;
        LibjpegWriting writing;
        uchar marker; ///< a segment the file has
        int at;       ///< the byte of it that tells
        uchar expected;
    } cases[] = {
        {"grey: one component", {.grey = true}, 0xC0, 9, 1},
        {"luma sampled 1 x 1", {.lumaH = 1, .lumaV = 1}, 0xC0, 11, 0x11},
        {"luma sampled 2 x 1", {.lumaH = 2, .lumaV = 1}, 0xC0, 11, 0x21},
        {"a restart every MCU row: 3 MCUs", {.restartRows = 1}, 0xDD, 5, 3},
        {"a restart every 7 MCUs", {.restartMcus = 7}, 0xDD, 5, 7},
        {"progressive", {.progressive = true}, 0xC2, 9, 3},
        {"arithmetic coding", {.arithmetic = true}, 0xC9, 9, 3},
        {"RGB: Adobe's marker, no transform", {.space = JCS_RGB}, 0xEE, 15, 0},
        {"a comment of 70000 bytes: 65533 first", {.commentBytes = 70000}, 0xFE, 2, 0xFF},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray jpeg = libjpegBytes(image, c.writing);
        const QByteArray found = segment(jpeg, c.marker);
        ASSERT_GT(found.size(), c.at);
        EXPECT_EQ(uchar(found[c.at]), c.expected);
        EXPECT_EQ(QImage::fromData(jpeg, "jpeg").size(), image.size());
    }

    // A scan script of one's own: a DC scan, then the AC bands of each component.
    LibjpegWriting scripted;
    for (const int component : {-1, 0, 1, 2}) {
        jpeg_scan_info scan{};
        scan.comps_in_scan = component < 0 ? 3 : 1;
        for (int i = 0; i < scan.comps_in_scan; ++i) {
            scan.component_index[i] = component < 0 ? i : component;
        }
        scan.Ss = component < 0 ? 0 : 1;
        scan.Se = component < 0 ? 0 : 63;
        scripted.scans.push_back(scan);
    }
    const QByteArray jpeg = libjpegBytes(image, scripted);
    EXPECT_FALSE(segment(jpeg, 0xC2).isEmpty());
    EXPECT_EQ(jpeg.count("\xFF\xDA"), 4) << "four scans";
}

TEST(LibjpegBytes, AWritingLibjpegRefusesFailsTheTestNotTheProcess)
{
    const LibjpegWriting bogus{.lumaH = 5, .lumaV = 5}; // sampling factors go up to 4
    QByteArray jpeg = "unset";
    EXPECT_NONFATAL_FAILURE(jpeg = libjpegBytes(QImage(16, 16, QImage::Format_RGB32), bogus),
                            "libjpeg could not write the test picture");
    EXPECT_TRUE(jpeg.isEmpty());
}

} // namespace
