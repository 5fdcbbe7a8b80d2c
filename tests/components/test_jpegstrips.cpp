// A JPEG with restart markers decoded in strips on several threads: the same
// pixels as one decoder makes, damage refused alike; and the area-averaging
// shrink that reduces the decoded rows, against a plain average.
#include "jpeg/areashrink.h"
#include "jpeg/jpegstrips.h"
#include "support/imagebytes.h"
#include "support/libjpegbytes.h"

#include <QFile>
#include <QImage>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <vector>

using namespace imageman;

namespace {

/** Shading, edges and grain in every channel, so that colour changes from one MCU row to the next. */
QImage photo(int w, int h, quint32 seed = 7)
{
    // Four bytes a pixel; samePixels counts on that when it compares rows.
    QImage image(w, h, QImage::Format_RGB32);
    // The seed is fixed, so a test that builds the same size with the same seed twice gets the
    // same grain.
    QRandomGenerator random(seed);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Tiles 37 by 23 pixels, alternately 0 and 60 darker in red. Neither side is a
            // multiple of the 16-pixel MCU, so the edges drift across block borders instead of
            // hiding on them.
            const int band = ((x / 37 + y / 23) % 2) * 60;
            // Red can run from -60 to 303 and green up to 303 before clamping; without qBound, an
            // overflowing value would wrap round within its byte. Blue is pure noise and fits
            // already.
            line[x] = qRgb(qBound(0, x * 255 / w + int(random.bounded(50)) - band, 255),
                           qBound(0, y * 255 / h + int(random.bounded(50)), 255), int(random.bounded(256)));
        }
    }
    return image;
}

/** How a test JPEG restarts its entropy-coded data. */
struct Restarts {
    // With both counts left at zero, the "no restart markers" case expects a file that has none.
    int rows = 0; ///< a marker every so many MCU rows
    int mcus = 0; ///< or every so many MCUs
    bool progressive = false;
};

/** The image as libjpeg writes it: 4:2:0, quality 90. */
QByteArray writeJpeg(const QImage &image, Restarts restarts)
{
    LibjpegWriting writing;
    writing.quality = 90;
    writing.restartRows = restarts.rows;
    writing.restartMcus = static_cast<unsigned>(restarts.mcus);
    writing.progressive = restarts.progressive;
    return libjpegBytes(image, writing);
}

/** The pixels alone, whatever the images' own metadata. */
bool samePixels(const QImage &a, const QImage &b)
{
    // Also keeps memcmp below from reading rows of unequal length. Two null images match here, so
    // callers must first check that a decode gave an image.
    if (a.size() != b.size() || a.format() != b.format()) {
        return false;
    }
    for (int y = 0; y < a.height(); ++y) {
        // Row by row, over width times 4 bytes, because the padding at the end of a scan line is
        // not part of the picture. The fourth byte of each pixel is compared too.
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.width()) * 4) != 0) {
            return false;
        }
    }
    return true;
}

// Pins down which files restartLayout accepts. A wrong yes would let strips start inside an MCU
// row or at the wrong row; a no leaves the file to one decoder.
TEST(JpegStrips, LayoutOnlyForOneSequentialScanRestartingAtWholeMcuRows)
{
    const QImage image = photo(203, 150); // 13 MCUs across, 10 MCU rows of 16
    const QByteArray everyRow = writeJpeg(image, {1, 0});
    QByteArray misnumbered = everyRow;
    // The fourth marker now repeats the number of the fifth: D0, D1, D2, D4, D4. Only the copy
    // changes, since QByteArray detaches on writing.
    misnumbered[misnumbered.indexOf("\xFF\xD3")+ 1] = '\xD4';
    // The counts follow from 13 MCUs by 10 rows. Three rows an interval gives 3+3+3+1, so 4
    // intervals; 26 MCUs are exactly two rows, so 5 intervals; 5 MCUs end inside a row, so no
    // layout.
    const struct {
        const char *what;
        QByteArray jpeg;
        int intervals; ///< 0: no layout
        int rowsPerInterval;
    } cases[] = {
        {"a marker every MCU row", everyRow, 10, 1},
        {"every third row, the last interval shorter", writeJpeg(image, {3, 0}), 4, 3},
        {"something after the end of image", everyRow + QByteArray(5000, '\x7f'), 10, 1},
        {"no restart markers", writeJpeg(image, {}), 0, 0},
        {"intervals that end inside a row", writeJpeg(image, {0, 5}), 0, 0},
        {"intervals of two rows' MCUs", writeJpeg(image, {0, 26}), 5, 2},
        {"progressive", writeJpeg(image, {1, 0, true}), 0, 0},
        {"cut short", everyRow.first(everyRow.size() * 2 / 3), 0, 0},
        {"a marker out of turn", misnumbered, 0, 0},
        {"a marker missing", everyRow.first(everyRow.indexOf("\xFF\xD2")) + everyRow.mid(everyRow.indexOf("\xFF\xD2") + 2),
         0, 0},
        {"not a JPEG", QByteArray("GIF89a") + everyRow, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<RestartLayout> layout = restartLayout(c.jpeg);
        // Stops the whole test at the first wrong verdict; the cases after it are not run.
        ASSERT_EQ(layout.has_value(), c.intervals > 0);
        if (layout) {
            EXPECT_EQ(int(layout->intervals.size()), c.intervals);
            EXPECT_EQ(layout->rowsPerInterval, c.rowsPerInterval);
            EXPECT_EQ(layout->mcuHeight, 16);
            EXPECT_EQ(layout->height, 150);
        }
    }
}

// Checks restartStrip by itself, with a single decoder on each cut-out strip, so that a fault in
// the cutting is not mistaken for one in the threading.
TEST(JpegStrips, AStripIsAJpegOfItsRowsAlone)
{
    const QImage image = photo(203, 150);
    const QByteArray jpeg = writeJpeg(image, {1, 0});
    const std::optional<RestartLayout> layout = restartLayout(jpeg);
    ASSERT_TRUE(layout);
    QString error;
    const QImage whole = decodeJpegStrips(jpeg, 8, &error, JpegWarnings::AllFail, {}, 1);
    ASSERT_FALSE(whole.isNull()) << error.toStdString();
    // Rows 3 to 8 of ten, eleven restarts renumbered: no warning about their order.
    const QByteArray middle = restartStrip(jpeg, *layout, 2, 9);
    // Intervals 2 to 8, the end being exclusive, make seven MCU rows. The strip starts at picture
    // row 32, so its row 16 is the whole picture's row 48, where the comparison below begins.
    const QImage strip = decodeJpegStrips(middle, 8, &error, JpegWarnings::AllFail, {}, 1);
    ASSERT_EQ(strip.size(), QSize(203, 7 * 16)) << error.toStdString();
    // Apart from the rows next to its edges, whose colour is drawn from the rows around them.
    EXPECT_TRUE(samePixels(strip.copy(0, 16, 203, 5 * 16), whole.copy(0, 3 * 16, 203, 5 * 16)));
    // The last interval is only partly filled: 150 - 128 leaves 22 pixel rows, one full MCU row of
    // 16 and 6 more. The strip's own height has to say so, or padding rows would show.
    const QImage last = decodeJpegStrips(restartStrip(jpeg, *layout, 8, 10), 8, &error, JpegWarnings::AllFail, {}, 1);
    EXPECT_EQ(last.size(), QSize(203, 150 - 8 * 16)) << error.toStdString();
}

// The picture from a single strip is the reference; two and eight strips must match it byte for
// byte, at each decoding scale and with or without a shrink on top.
TEST(JpegStrips, SamePixelsAsOneDecoderAtEveryScale)
{
    const QImage landscape = photo(1203, 777, 1);
    const QImage portrait = photo(650, 1001, 2);
    const QByteArray wide = writeJpeg(landscape, {1, 0});
    const struct {
        const char *what;
        QByteArray jpeg;
        QSize shrinkTo; ///< at 8 eighths; halved at 4, and so on
    } cases[] = {
        {"landscape", wide, {}},
        {"landscape, shrunk", wide, {865, 577}},
        {"landscape, shrunk across only", wide, {1000, 777}},
        {"portrait, shrunk", writeJpeg(portrait, {1, 0}), {471, 700}},
        {"two rows an interval", writeJpeg(landscape, {2, 0}), {901, 600}},
        {"shrunk to fewer rows than strips", wide, {80, 7}},
        {"a motion photo's video after it", wide + QByteArray(100000, '\x55'), {}},
    };
    for (const auto &c : cases) {
        for (const int eighths : {8, 7, 6, 4, 3, 2, 1}) {
            for (const bool shrunk : {false, true}) {
                // A case without a shrink size holds an invalid QSize, which counts as empty.
                if (shrunk && c.shrinkTo.isEmpty()) {
                    continue;
                }
                SCOPED_TRACE(testing::Message() << c.what << ", eighths " << eighths << (shrunk ? ", shrunk" : ""));
                // QSize divides with rounding, not truncation. The height of 7 becomes 2 at two
                // eighths (1.75) and 1 at one eighth (0.875).
                const QSize to = shrunk ? c.shrinkTo * eighths / 8 : QSize();
                QString error;
                int used = 0;
                const QImage one = decodeJpegStrips(c.jpeg, eighths, &error, JpegWarnings::AllFail, to, 1, &used);
                // Needed before the comparison, as two failed decodes would count as the same
                // pixels.
                ASSERT_FALSE(one.isNull()) << error.toStdString();
                EXPECT_EQ(used, 1);
                for (const int strips : {2, 8}) {
                    const QImage parallel
                        = decodeJpegStrips(c.jpeg, eighths, &error, JpegWarnings::AllFail, to, strips, &used);
                    // Fewer where the intervals or the shrunk rows are too few to share out.
                    EXPECT_LE(used, strips);
                    // Keeps the test honest: a silent fall back to one decoder would match
                    // trivially. Only a picture one row high, 80 by 7 at one eighth, may stay in
                    // one piece.
                    if (!shrunk || to.height() > 1) {
                        EXPECT_GT(used, 1);
                    }
                    EXPECT_TRUE(samePixels(parallel, one)) << strips << " strips";
                }
            }
        }
    }
}

// Damage must give a null image and a message whichever way the file is decoded, so that the
// number of threads never decides whether a broken picture is shown.
TEST(JpegStrips, DamageIsRefusedAsByOneDecoder)
{
    const QByteArray jpeg = writeJpeg(photo(1203, 777), {1, 0});
    const std::optional<RestartLayout> layout = restartLayout(jpeg);
    ASSERT_TRUE(layout);
    // Half of one interval's data lost: the layout still holds, the interval's decoder runs out.
    const auto [from, to] = layout->intervals[30];
    // Keeps the first and last quarter of the interval: of 400 bytes, 0 to 99 and 300 to 399. The
    // markers on both sides stay, so their order still holds.
    const QByteArray lost = jpeg.first(from + (to - from) / 4) + jpeg.mid(from + (to - from) * 3 / 4);
    // Otherwise the case would go to one decoder and never reach damage inside a strip.
    ASSERT_TRUE(restartLayout(lost));
    const struct {
        const char *what;
        QByteArray jpeg;
        bool strips; ///< decoded in strips all the same
    } cases[] = {
        {"bytes lost inside an interval", lost, true},
        {"cut short", jpeg.first(jpeg.size() * 2 / 3), false},
        {"cut just before the end of image", jpeg.first(jpeg.size() - 2), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (const JpegWarnings warnings : {JpegWarnings::DamageFails, JpegWarnings::AllFail}) {
            for (const QSize shrinkTo : {QSize(), QSize(865, 577)}) {
                // Fresh for each combination, so a message left from an earlier failure cannot
                // satisfy the check below.
                QString error;
                int used = 0;
                EXPECT_TRUE(decodeJpegStrips(c.jpeg, 8, &error, warnings, shrinkTo, 8, &used).isNull());
                EXPECT_FALSE(error.isEmpty());
                // Both truncated files lack the end of image, so they have no layout and must not
                // be split, though eight strips are asked for.
                EXPECT_EQ(used > 1, c.strips);
                EXPECT_TRUE(decodeJpegStrips(c.jpeg, 8, &error, warnings, shrinkTo, 1).isNull());
                EXPECT_TRUE(decodeJpegScaled(c.jpeg, 8, &error, warnings, shrinkTo).isNull());
            }
        }
    }
}

// Stray bytes are a warning, not damage: AllFail must refuse the file and DamageFails must accept
// it, in strips as in one piece.
TEST(JpegStrips, StrayBytesBeforeARestartMarkerAsForOneDecoder)
{
    // Bytes libjpeg does not expect at the end of an interval: a warning it only gives when it
    // reads the restart marker after them, counting those it has read ahead, never before the
    // end of image.
    const QByteArray jpeg = writeJpeg(photo(1203, 777), {1, 0});
    QByteArray everywhere = jpeg;
    int count = 0;
    // Goes from the back, so an insertion shifts only what has been visited already. 777 rows make
    // 49 intervals with 48 markers between them, numbered in turns of eight, so the last marker is
    // a D7 and none is missed.
    for (qsizetype at = everywhere.lastIndexOf("\xFF\xD7"); at > 0; at = everywhere.lastIndexOf('\xFF', at - 1)) {
        const char code = everywhere[at + 1];
        // Passes over an FF that is not a restart marker, such as one followed by a stuffed zero
        // in the entropy-coded data.
        if (code >= '\xD0' && code <= '\xD7') {
            // One to seven bytes in turn, so that the amount a decoder has read ahead differs from
            // interval to interval. None is FF, so no new marker arises.
            everywhere.insert(at, QByteArray(1 + count++ % 7, '\x5a'));
        }
    }
    QFile file(QStringLiteral(SOLVENNA_SOURCE_DIR "/tests/components/data/stray-before-restart.jpg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const struct {
        const char *what;
        QByteArray jpeg;
        QSize shrinkTo; ///< at 8 eighths
        bool anySize;   ///< a small picture, cut into strips all the same
    } cases[] = {
        {"at every interval's end", everywhere, {865, 577}, false},
        {"read ahead, at the end of a strip's own rows, 4:2:2", file.readAll(), {25, 70}, true},
    };
    for (const auto &c : cases) {
        // The stray bytes must not cost the file its layout, or the strips would not be tried at
        // all.
        ASSERT_TRUE(restartLayout(c.jpeg)) << c.what;
        for (const bool shrunk : {false, true}) {
            for (const int eighths : {8, 4}) {
                SCOPED_TRACE(testing::Message() << c.what << ", eighths " << eighths << (shrunk ? ", shrunk" : ""));
                const QSize to = shrunk ? c.shrinkTo * eighths / 8 : QSize();
                QString error;
                int used = 0;
                EXPECT_TRUE(decodeJpegStrips(c.jpeg, eighths, &error, JpegWarnings::AllFail, to, 1).isNull());
                EXPECT_TRUE(
                    decodeJpegStrips(c.jpeg, eighths, &error, JpegWarnings::AllFail, to, 8, &used, c.anySize).isNull());
                // Shows that the refusal came from decoding in strips; the small picture gets
                // there only through the last argument.
                EXPECT_GT(used, 1);
                const QImage one = decodeJpegStrips(c.jpeg, eighths, &error, JpegWarnings::DamageFails, to, 1);
                // The same file passes once warnings are tolerated, and a null image must not
                // reach samePixels.
                ASSERT_FALSE(one.isNull()) << "no damage";
                EXPECT_TRUE(samePixels(
                    decodeJpegStrips(c.jpeg, eighths, &error, JpegWarnings::DamageFails, to, 8, &used, c.anySize), one));
            }
        }
    }
}

/** Every output pixel the mean of the input area it covers, in double precision. */
QImage referenceAverage(const QImage &in, QSize to)
{
    QImage out(to, QImage::Format_RGB32);
    // Input pixels per output pixel, seldom a whole number: 401 to 289 gives about 1.3875.
    const double sx = double(in.width()) / to.width();
    const double sy = double(in.height()) / to.height();
    for (int oy = 0; oy < to.height(); ++oy) {
        for (int ox = 0; ox < to.width(); ++ox) {
            double sum[3] = {0, 0, 0};
            // From the first input row touched to the last, rounded outwards; std::min holds back
            // a product that floating point pushes just past the last row.
            for (int y = int(oy * sy); y < std::min(in.height(), int(std::ceil((oy + 1) * sy))); ++y) {
                // The share of this row inside the output pixel's span. At a scale of 1.3875,
                // output 1 spans 1.3875 to 2.775, so input 1 counts 0.6125 and input 2 counts
                // 0.775, together 1.3875.
                const double h = std::min((oy + 1) * sy, y + 1.0) - std::max(oy * sy, double(y));
                for (int x = int(ox * sx); x < std::min(in.width(), int(std::ceil((ox + 1) * sx))); ++x) {
                    const double w = std::min((ox + 1) * sx, x + 1.0) - std::max(ox * sx, double(x));
                    const QRgb p = in.pixel(x, y);
                    sum[0] += w * h * qRed(p);
                    sum[1] += w * h * qGreen(p);
                    sum[2] += w * h * qBlue(p);
                }
            }
            // Dividing by the area covered makes the weights sum to one; adding 0.5 rounds to
            // nearest.
            const auto channel = [&](int k) { return qBound(0, int(sum[k] / (sx * sy) + 0.5), 255); };
            out.setPixel(ox, oy, qRgb(channel(0), channel(1), channel(2)));
        }
    }
    return out;
}

// Shrinks in bands of output rows, one after the other, which must together give the same picture
// as one band.
QImage shrink(const QImage &in, QSize to, int bands)
{
    const AreaScale scale(in.size(), to);
    QImage out(to, QImage::Format_RGB32);
    // A colour that stands out, so that a row no band writes fails the comparison.
    out.fill(Qt::magenta);
    // A band ends where the next begins, as both use the same division: 120 rows in 7 bands split
    // at 17, 34, 51, 68, 85 and 102, the last band taking 18. With more bands than rows some would
    // be empty, so callers ask for one band then.
    for (int b = 0; b < bands; ++b) {
        AreaShrink band(scale, out.bits(), out.bytesPerLine(), to.height() * b / bands, to.height() * (b + 1) / bands);
        // Each band is offered all input rows from the top, including those that belong to other
        // bands, and has to pick its own. A row on a border between bands can count in both.
        for (int y = 0; y < in.height(); ++y) {
            band.add(in.constScanLine(y), y);
        }
        EXPECT_TRUE(band.done());
    }
    return out;
}

// Allows one step of difference in a channel, for rounding, but a mean of only 0.02, so a steady
// bias cannot pass.
TEST(AreaShrink, WithinAStepOfThePlainAverageToTheEdges)
{
    const QImage grain = photo(401, 263, 5);
    const struct {
        const char *what;
        QSize to;
    } cases[] = {
        {"as the display from a copy, 3840 to 2765", {289, 189}},
        {"by a little over half", {190, 120}},
        {"to a tenth", {40, 26}},
        {"across only", {300, 263}},
        {"down only", {401, 100}},
        {"to a pixel", {1, 1}},
        {"not at all", {401, 263}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QImage expected = referenceAverage(grain, c.to);
        const QImage shrunk = shrink(grain, c.to, 1);
        ASSERT_EQ(shrunk.size(), c.to);
        const ImageDifference d = imageDifference(shrunk, expected, DifferenceOf::EachChannel);
        EXPECT_LE(d.most, 1);
        EXPECT_LE(d.mean, 0.02);
        // The opaque fourth byte must be there up to the last corner, as samePixels compares it as
        // well.
        EXPECT_EQ(qAlpha(shrunk.pixel(c.to.width() - 1, c.to.height() - 1)), 255);
        // Bands of rows make the same picture as one pass over them all.
        EXPECT_TRUE(samePixels(shrink(grain, c.to, 7 < c.to.height() ? 7 : 1), shrunk));
    }
}

// Exact values, where the test above leaves a step of tolerance.
TEST(AreaShrink, FlatColourAndTheEdgesStayExact)
{
    QImage flat(333, 222, QImage::Format_RGB32);
    flat.fill(qRgb(255, 0, 129));
    // 333 to 240 is a fractional scale, so the weights are uneven; if they summed to slightly less
    // than the whole, 255 would come out as 254.
    EXPECT_TRUE(samePixels(shrink(flat, {240, 160}, 3), [] {
        QImage expected(240, 160, QImage::Format_RGB32);
        expected.fill(qRgb(255, 0, 129));
        return expected;
    }()));
    // A white last column and row, halved: the last pixels are theirs alone, the ones before untouched.
    QImage edged(8, 6, QImage::Format_RGB32);
    edged.fill(Qt::black);
    for (int i = 0; i < 8; ++i) {
        edged.setPixel(i, 5, qRgb(255, 255, 255));
    }
    for (int i = 0; i < 6; ++i) {
        edged.setPixel(7, i, qRgb(255, 255, 255));
    }
    // Each output pixel covers exactly two by two input pixels, so the means can be worked out by
    // hand.
    const QImage half = shrink(edged, {4, 3}, 1);
    // Two white pixels of four: 127.5, rounded up to 128. The bottom left pixel below is the same
    // case turned on its side.
    EXPECT_EQ(half.pixel(3, 0), qRgb(128, 128, 128));
    EXPECT_EQ(half.pixel(0, 2), qRgb(128, 128, 128));
    // The corner has three white pixels of four: 191.25, rounded to 191.
    EXPECT_EQ(half.pixel(3, 2), qRgb(191, 191, 191));
    // Covers columns 4 and 5 and rows 2 and 3, right beside the white edge; anything above zero
    // would mean that neighbours leak in.
    EXPECT_EQ(half.pixel(2, 1), qRgb(0, 0, 0));
}

} // namespace
