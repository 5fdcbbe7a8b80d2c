/*
 * Exercises the ImageMan control through its public calls, signals, trace events and the pixels it
 * puts on screen. Tests build a picture in memory, write it through the ImageManTest fixture and
 * load it by DOS path; display tests then hand the loaded picture to a second control or repaint
 * parts of the window. Tables of named cases drive most of the checks on formats, colour counts,
 * reduction, bands, keys and bad files. Screen checks need an exposed window, so showExposed comes
 * before the pixels are read back.
 */
#include "components/imageman/imageman.h"

#include "platform/win16/region.h"
#include "support/bytefields.h"
#include "support/imagebytes.h"
#include "support/testhome.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QRandomGenerator>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

/** A picture whose every pixel tells where it came from: red follows x, green follows y. */
QImage gradient(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Pixel (40, 30) of a 64 x 48 picture gets red 40 * 255 / 63 = 161 and green 30 * 255
            // / 47 = 162. qMax keeps the divisor from being 0 when a side is one pixel long.
            image.setPixel(x, y, qRgb(x * 255 / qMax(1, w - 1), y * 255 / qMax(1, h - 1), 96));
        }
    }
    return image;
}

QImage filled(int w, int h, QColor color)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

/** The pictures of these tests are written at quality 90 unless a case says otherwise. */
QByteArray encode(const QImage &image, const char *format, int quality = 90)
{
    return imageBytes(image, format, quality);
}

// Qt writes no GIF; a 1 x 1 picture whose two-colour palette holds white at index 0.
const QByteArray OnePixelGif = QByteArray::fromHex("474946383961010001008000"
                                                   "00ffffff000000"
                                                   "2c00000000010001000002024401003b");

// The CRC that PNG chunks carry, computed bit by bit from the low end. In a PNG it covers the
// chunk's type and data but not its length.
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        // The cast keeps a byte from 0x80 up from being sign-extended, which would flip the upper
        // 24 bits of crc too.
        crc ^= static_cast<quint8>(byte);
        for (int k = 0; k < 8; ++k) {
            // 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial
            // is applied without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

/** A well-formed PNG header (valid CRCs) for a picture of w x h RGB pixels, with no pixel data. */
QByteArray pngClaiming(quint32 w, quint32 h)
{
    // The header data is 13 bytes long: two 4-byte sizes and five bytes of format. The type is
    // part of ihdr because the checksum covers it, while the length written before it is left out.
    const QByteArray ihdr = QByteArray("IHDR") + be32(w) + be32(h) + QByteArray::fromHex("0802000000");
    return QByteArray::fromHex("89504e470d0a1a0a") + be32(13) + ihdr + be32(crc32(ihdr)) + be32(0) + QByteArray("IEND")
           + be32(crc32("IEND"));
}

/** A 24-bit BMP header for w x h pixels, with no pixel data. */
QByteArray bmpClaiming(quint32 w, quint32 h)
{
    const quint32 imageSize = w * 3 * h;
    // 54 is the 14-byte file header plus the 40-byte information header, so the pixels are said to
    // start right where these bytes end.
    return QByteArray("BM") + le32(54 + imageSize) + le32(0) + le32(54) + le32(40) + le32(w) + le32(h) + le16(1)
           + le16(24) + le32(0) + le32(imageSize) + le32(2835) + le32(2835) + le32(0) + le32(0);
}

/** Names a table row in failure messages instead of dumping its bytes. */
template <typename Case>
requires requires(const Case &c)
{
    c.name;
}
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the case
// structs. The constraint limits it to types that have a name member.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class ImageManTest : public ::testing::Test {
protected:
    /** Writes the bytes as a picture file in the image folder; @return its DOS path. */
    QString picture(const QString &name, const QByteArray &bytes)
    {
        // The tests pass lower-case names, while the returned path is in capitals. A load
        // therefore succeeds only if the DOS path is matched to the file without regard to case.
        home.write(QStringLiteral("c/solvenna/images/") + name, bytes);
        return QStringLiteral("C:\\SOLVENNA\\IMAGES\\") + name.toUpper();
    }

    /** What the window really shows: its backing store, not a fresh rendering. */
    static QImage onScreen(QWidget &w)
    {
        // Converting to RGB32 lets pixels be compared directly with qRgb values, whatever format
        // the screen grab has.
        return w.screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    }

    static void showExposed(QWidget &w)
    {
        w.show();
        // A failed ASSERT leaves this helper but not the test that called it; the test goes on
        // with its next statement.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        // Lets paints that are still queued happen now, so that a test which counts or compares
        // paints afterwards starts from a settled window.
        QApplication::processEvents();
    }

    /** Invalidates band (and second, when it is not empty) and updates once. */
    static void invalidateAndUpdate(ImageMan &display, const QRect &band, const QRect &second = {})
    {
        // Both bands are invalidated before the single UpdateWindow below, so they reach the
        // control as one update and not as two.
        for (const QRect &r : {band, second}) {
            if (r.isEmpty()) {
                continue;
            }
            // QRect::right() and bottom() name the last pixel inside, while the region's right and
            // bottom lie one past it. A band from x 14 with width 172 has right() 185 and needs
            // 186.
            const platform::HRGN rgn = platform::CreateRectRgn(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
            platform::InvalidateRgn(display.hWnd(), rgn, false);
            // Invalidating does not take over the region, so it is deleted here; the Band test
            // counts the regions left alive.
            platform::DeleteObject(rgn);
        }
        platform::UpdateWindow(display.hWnd());
    }

    TestHome home;
};

// --- loading -----------------------------------------------------------------

struct FormatCase {
    const char *name;
    // A function and not the bytes themselves, so that encoding happens in the test that asks for
    // it and not while the table is built.
    std::function<QByteArray()> bytes;
    QSize size;
    QPoint probe;
    QRgb expected;
    // Largest difference allowed per colour channel: 0 for formats that keep pixels exactly, 12
    // for JPEG and WebP, which do not.
    int tolerance;
};

class LoadFormat : public ImageManTest, public ::testing::WithParamInterface<FormatCase> { };

// Every format is saved under the same .svb name, so the loader can tell them apart only by their
// content. Besides size and one probe pixel, the test fixes what a load reports: two Progress
// signals and one trace event.
TEST_P(LoadFormat, LoadsByContentWhateverTheExtension)
{
    const FormatCase &c = GetParam();
    const QString path = picture(QStringLiteral("slv0001.svb"), c.bytes());
    // The capture and the spy below must exist before the load, or they would miss what it
    // reports.
    TraceCapture trace;
    ImageMan loader;
    QSignalSpy progress(&loader, &ImageMan::Progress);

    loader.setImageFile(path);

    // Stops the test when nothing was loaded, since the next line uses the handle.
    ASSERT_EQ(QSize(loader.ImageWidth(), loader.ImageHeight()), c.size);
    const QRgb got = loader.ImageHandle()->image.pixel(c.probe);
    EXPECT_NEAR(qRed(got), qRed(c.expected), c.tolerance);
    EXPECT_NEAR(qGreen(got), qGreen(c.expected), c.tolerance);
    EXPECT_NEAR(qBlue(got), qBlue(c.expected), c.tolerance);
    EXPECT_EQ(loader.ImageFile(), path);

    // A load reports exactly its start, 0, and its end, 100, with no steps between.
    ASSERT_EQ(progress.size(), 2);
    EXPECT_EQ(progress.at(0).at(0).toInt(), 0);
    EXPECT_EQ(progress.at(1).at(0).toInt(), 100);

    const auto events = trace.events(QStringLiteral("image"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].value(QStringLiteral("file")).toString(), path);
    EXPECT_EQ(events[0].value(QStringLiteral("width")).toInt(), c.size.width());
    EXPECT_EQ(events[0].value(QStringLiteral("colors")).toInteger(), loader.ImageColors());
}

const QImage Sample = gradient(64, 48);
// Taken from Sample, so it must stay below it: globals of one source file are initialised in the
// order they are written.
const QRgb SampleProbe = Sample.pixel(40, 30);

INSTANTIATE_TEST_SUITE_P(
    Formats, LoadFormat,
    ::testing::Values(
        FormatCase{"JPEG", [] { return encode(Sample, "jpeg", 95); }, {64, 48}, {40, 30}, SampleProbe, 12},
        // A phone's motion photo: an MP4 video after the picture's end, marker-like bytes and all.
        FormatCase{"MotionPhotoJpeg",
                   [] {
                       return encode(Sample, "jpeg", 95) + QByteArray::fromHex("00000018667479706d703432")
                              + "\xFF\xDA\x00\x08" + QByteArray(3000, '\x55');
                   },
                   {64, 48},
                   {40, 30},
                   SampleProbe,
                   12},
        FormatCase{"PNG", [] { return encode(Sample, "png"); }, {64, 48}, {40, 30}, SampleProbe, 0},
        FormatCase{"BMP", [] { return encode(Sample, "bmp"); }, {64, 48}, {40, 30}, SampleProbe, 0},
        FormatCase{"GIF", [] { return OnePixelGif; }, {1, 1}, {0, 0}, qRgb(255, 255, 255), 0},
        FormatCase{"WebP", [] { return encode(Sample, "webp", 100); }, {64, 48}, {40, 30}, SampleProbe, 12},
        FormatCase{"TIFF", [] { return encode(Sample, "tiff"); }, {64, 48}, {40, 30}, SampleProbe, 0}),
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(ImageManTest, ExifOrientationIsApplied)
{
    // A JPEG stored 40 x 20 with orientation 6 (turn 90 degrees clockwise) shows 20 x 40.
    QByteArray jpeg = encode(filled(40, 20, Qt::gray), "jpeg");
    const QByteArray tiff = QByteArray::fromHex("4d4d002a00000008"
                                                "0001"
                                                "011200030000000100060000"
                                                "00000000");
    const QByteArray exif = QByteArray("Exif") + QByteArray(2, '\0') + tiff;
    // The length field is written as two zero bytes and filled in once the payload is complete. It
    // counts itself but not the marker: 32 bytes of payload give 34.
    QByteArray app1 = QByteArray::fromHex("ffe1") + QByteArray(2, '\0') + exif;
    qToBigEndian(quint16(exif.size() + 2), app1.data() + 2);
    // Offset 2 is right behind the start marker, ahead of the other segments.
    jpeg.insert(2, app1);

    ImageMan loader;
    loader.setImageFile(picture(QStringLiteral("rot.svb"), jpeg));
    // The swapped sides show that the reported size is that of the turned picture and not that of
    // the stored one.
    EXPECT_EQ(loader.ImageWidth(), 20);
    EXPECT_EQ(loader.ImageHeight(), 40);
}

struct ColorCase {
    const char *name;
    std::function<QByteArray()> bytes;
    // The ImageColors value expected for the file.
    qint64 colors;
};

// colors may be 1 to 256. The 256 pixels run through the indices in order, so each table entry is
// used at least once.
QImage indexed(int colors)
{
    QImage image(16, 16, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < colors; ++i) {
        // With 256 colours, entries 0 and 1 come out equal, because 1 * 255 / 256 is 0. The
        // expected count of 256 is thus one of palette entries and not of different colours.
        table.append(qRgb(i * 255 / colors, 0, 255 - i * 255 / colors));
    }
    image.setColorTable(table);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            image.setPixel(x, y, uint((y * 16 + x) % colors));
        }
    }
    return image;
}

class Colors : public ImageManTest, public ::testing::WithParamInterface<ColorCase> { };

// A palette picture counts its table entries, so 200 entries give 200 and not 256. Grey gives 256,
// one-bit pictures 2, and true colour 2 to the power of 24, which is 16777216.
TEST_P(Colors, ImageColorsFollowsTheFilesDepth)
{
    ImageMan loader;
    loader.setImageFile(picture(QStringLiteral("depth.svb"), GetParam().bytes()));
    // A failed load reports 0 colours; this makes it show up as a failed load and not as a wrong
    // count.
    ASSERT_GT(loader.ImageWidth(), 0);
    EXPECT_EQ(loader.ImageColors(), GetParam().colors);
}

INSTANTIATE_TEST_SUITE_P(
    Depths, Colors,
    ::testing::Values(
        ColorCase{"TrueColourJpeg", [] { return encode(Sample, "jpeg"); }, 16777216},
        ColorCase{"TrueColourPng", [] { return encode(Sample, "png"); }, 16777216},
        ColorCase{"GreyJpeg", [] { return encode(Sample.convertToFormat(QImage::Format_Grayscale8), "jpeg"); }, 256},
        ColorCase{"GreyPng", [] { return encode(Sample.convertToFormat(QImage::Format_Grayscale8), "png"); }, 256},
        ColorCase{"Palette16Png", [] { return encode(indexed(16), "png"); }, 16},
        ColorCase{"Palette200Png", [] { return encode(indexed(200), "png"); }, 200},
        ColorCase{"Palette256Bmp", [] { return encode(indexed(256), "bmp"); }, 256},
        ColorCase{"MonoPng", [] { return encode(Sample.convertToFormat(QImage::Format_Mono), "png"); }, 2},
        ColorCase{"PaletteGif", [] { return OnePixelGif; }, 2}),
    [](const auto &p) { return std::string(p.param.name); });

// --- colour reduction ----------------------------------------------------------

struct ReduceCase {
    const char *name;
    int paletteMode;
    int reduceMode;
    // Whether this pair of modes should turn a true-colour picture into one with a palette.
    bool reduces;
};

class Reduce : public ImageManTest, public ::testing::WithParamInterface<ReduceCase> { };

// Loads a true-colour picture, sets both modes and looks at the handle again. Either the handle is
// the very same one, or it is a new palette picture of the same size that still resembles the
// source.
TEST_P(Reduce, OnlyTheOptimisedPaletteReducesATrueColourPicture)
{
    // 128 x 128 pixels, nearly all of them different colours.
    QImage rich(128, 128, QImage::Format_RGB32);
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            rich.setPixel(x, y, qRgb(x * 2, y * 2, (x * 7 + y * 3) % 256));
        }
    }
    ImageMan loader;
    loader.setImageFile(picture(QStringLiteral("rich.svb"), encode(rich, "png")));
    // Kept across the mode changes, so that the end of the test can show that reduction made a new
    // picture and left the shared one alone.
    const ImageMan::Handle before = loader.ImageHandle();
    ASSERT_EQ(loader.ImageColors(), 16777216);

    loader.setPaletteMode(GetParam().paletteMode);
    loader.setReduceMode(GetParam().reduceMode);

    const ImageMan::Handle after = loader.ImageHandle();
    ASSERT_TRUE(after);
    if (!GetParam().reduces) {
        // The same handle, not merely equal pixels: modes that do not reduce must not produce
        // another picture.
        EXPECT_EQ(after, before);
        EXPECT_EQ(loader.ImageColors(), 16777216);
        return;
    }
    EXPECT_EQ(after->image.format(), QImage::Format_Indexed8);
    EXPECT_LE(loader.ImageColors(), 256);
    EXPECT_EQ(after->image.size(), rich.size());
    // Counts the colours that pixels really show, since a palette may have entries that no pixel
    // uses.
    QSet<QRgb> used;
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            used.insert(after->image.pixel(x, y));
        }
    }
    EXPECT_LE(used.size(), 256);
    EXPECT_GT(used.size(), 64) << "the palette should be used, not collapsed";
    // A palette can be well used and still be wrong; the mean difference per channel catches
    // colours mapped to the wrong entries.
    EXPECT_LT(imageDifference(after->image, rich, DifferenceOf::EachChannel).mean, 12)
        << "the reduced picture should still look like the original";
    // A holder of the old handle keeps the true-colour picture.
    EXPECT_EQ(before->image.format(), QImage::Format_RGB32);
}

// Reduction needs palette mode 3 together with reduce mode 1 or 4. The other rows each break one
// half of that: a different palette mode, reduce mode 0, or a reduce code that has no effect.
INSTANTIATE_TEST_SUITE_P(Modes, Reduce,
                         ::testing::Values(ReduceCase{"OptimisedDithered", 3, 4, true},
                                           ReduceCase{"OptimisedNearest", 3, 1, true},
                                           ReduceCase{"NoPalette", 0, 4, false}, ReduceCase{"NoReduction", 3, 0, false},
                                           ReduceCase{"UnknownCode", 3, 2, false}),
                         [](const auto &p) { return std::string(p.param.name); });

// The gradient has 256 x 64 different colours, far more than a palette holds, so both controls
// have to approximate. Only the reduce mode differs between them.
TEST_F(ImageManTest, DitheringChangesTheReducedPixelsOfASmoothGradient)
{
    const QString path = picture(QStringLiteral("smooth.svb"), encode(gradient(256, 64), "png"));
    ImageMan dithered;
    ImageMan nearest;
    dithered.setImageFile(path);
    nearest.setImageFile(path);
    dithered.setPaletteMode(3);
    nearest.setPaletteMode(3);
    dithered.setReduceMode(4);
    nearest.setReduceMode(1);
    // Makes sure that reduction took place, because two unreduced pictures would be equal for
    // another reason.
    ASSERT_EQ(dithered.ImageHandle()->image.format(), QImage::Format_Indexed8);
    // Both sides are turned into plain colours first, so that the comparison does not depend on
    // how the two palettes are arranged.
    EXPECT_NE(dithered.ImageHandle()->image.convertToFormat(QImage::Format_RGB32),
              nearest.ImageHandle()->image.convertToFormat(QImage::Format_RGB32));
}

// --- hand-over, zoom and painting ------------------------------------------------

/** Counts paint events of the watched widget. */
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        // Returning false passes the event on, so the watched widget still paints as usual.
        return false;
    }
};

// The loader and the display are separate controls that share one picture through its handle.
// Setting the handle and the zoom must not paint, because the caller decides when the new picture
// appears.
TEST_F(ImageManTest, HandleSharesThePixelsAndDoesNotRepaint)
{
    ImageMan loader;
    loader.setImageFile(picture(QStringLiteral("a.svb"), encode(gradient(80, 60), "png")));
    ImageMan display;
    display.resize(80, 60);
    showExposed(display);
    PaintCounter counter;
    // Installed after the window has settled, so that the paints of its first showing are not
    // counted.
    display.installEventFilter(&counter);

    display.setImageHandle(loader.ImageHandle());
    display.setZoomPercent(78);
    // A repaint that was merely queued by the two calls above would be delivered here and counted.
    QApplication::processEvents();

    EXPECT_EQ(counter.paints, 0) << "handing over must leave the screen alone";
    // Equal addresses prove that the pixels are shared; a copy would have the same content at
    // another address.
    EXPECT_EQ(display.ImageHandle()->image.constBits(), loader.ImageHandle()->image.constBits());
    EXPECT_EQ(display.ImageWidth(), 80);

    // An empty file name releases the loader's picture. The display must keep its own hold on the
    // pixels.
    loader.setImageFile(QString());
    EXPECT_EQ(loader.ImageWidth(), 0);
    EXPECT_EQ(display.ImageWidth(), 80) << "releasing the loader's picture keeps the display's";
}

// Scaling is done once for a picture and zoom and then reused, however often the control redraws
// or updates a band. A new zoom adds one more scaling.
TEST_F(ImageManTest, ZoomScalesOncePerPictureAndZoom)
{
    ImageMan display;
    display.resize(120, 90);
    display.setImageFile(picture(QStringLiteral("z.svb"), encode(gradient(100, 80), "png")));
    display.setZoomPercent(50);
    showExposed(display);

    const QImage first = display.displayImage();
    EXPECT_EQ(first.size(), QSize(50, 40));
    for (int i = 0; i < 5; ++i) {
        display.redraw();
        // Two-row bands at y 0, 2, 4, 6 and 8, so partial updates are covered as well as full
        // redraws.
        invalidateAndUpdate(display, QRect(0, 2 * i, 120, 2));
    }
    EXPECT_EQ(display.scaleCount(), 1);
    // The same cache key means the same image data, so the picture was not scaled again to an
    // equal result.
    EXPECT_EQ(display.displayImage().cacheKey(), first.cacheKey());

    display.setZoomPercent(83);
    // 80 * 83 / 100 is 66.4, which gives a height of 66.
    EXPECT_EQ(display.displayImage().size(), QSize(83, 66));
    display.redraw();
    EXPECT_EQ(display.scaleCount(), 2);
}

struct BandCase {
    const char *name;
    int zoom;
    QRect band;
    QRect second; ///< a second band of the same update, or none
};

class Band : public ImageManTest, public ::testing::WithParamInterface<BandCase> { };

// The screen starts out red from the old picture. The new picture is handed over without a paint,
// then the bands are updated and every pixel is checked, so both a missed pixel and one painted
// too many fail.
TEST_P(Band, RepaintingABandTouchesOnlyThatBandFromTheNewPicture)
{
    const BandCase &c = GetParam();
    ImageMan display;
    display.resize(200, 100);
    display.setImageFile(picture(QStringLiteral("old.svb"), encode(filled(200, 100, Qt::red), "png")));
    showExposed(display);
    display.redraw();
    // Makes sure that the old picture is really on screen, or the pixels outside the bands would
    // prove nothing.
    ASSERT_EQ(onScreen(display).pixel(100, 50), qRgb(255, 0, 0));

    ImageMan loader;
    loader.setImageFile(picture(QStringLiteral("new.svb"), encode(gradient(300, 150), "png")));
    display.setImageHandle(loader.ImageHandle());
    display.setZoomPercent(c.zoom);
    // The expected pixels come from the control's own scaled picture, so this test judges where
    // pixels go and not how they are scaled.
    const QImage expected = display.displayImage();

    invalidateAndUpdate(display, c.band, c.second);

    const QImage shown = onScreen(display);
    ASSERT_EQ(shown.size(), QSize(200, 100));
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 200; ++x) {
            QRgb want = qRgb(255, 0, 0);
            if (c.band.contains(x, y) || c.second.contains(x, y)) {
                // In HalfSizePastTheEdge the picture is 150 x 75: (20, 70) lies in the band and
                // shows the picture, (160, 70) lies right of it and is black, and (160, 90) is
                // outside the band and stays red.
                want = expected.rect().contains(x, y) ? expected.pixel(x, y) : qRgb(0, 0, 0);
            }
            ASSERT_EQ(shown.pixel(x, y), want) << "at " << x << "," << y;
        }
    }
    // Fails if either the helper or the control leaves a region undeleted during the update.
    EXPECT_EQ(platform::liveRegionCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Zooms, Band,
    ::testing::Values(BandCase{"FullSizeRow", 100, QRect(14, 20, 172, 2), {}},
                      BandCase{"FullSizeColumn", 100, QRect(90, 14, 2, 72), {}},
                      // 300 x 150 at 50 % is 150 x 75: the band runs past the picture into black.
                      BandCase{"HalfSizePastTheEdge", 50, QRect(10, 60, 180, 20), {}},
                      // Two bands in one update, as the effects towards and from the centre make them.
                      BandCase{"TwoColumns", 100, QRect(14, 14, 2, 72), QRect(184, 14, 2, 72)},
                      BandCase{"TwoColumnsOnePastTheEdge", 50, QRect(20, 10, 2, 80), QRect(160, 10, 2, 80)}),
    [](const auto &p) { return std::string(p.param.name); });

// White is shown first, so the black at the end must come from the redraw after the release. The
// two opposite corners stand for the whole 40 x 30 area.
TEST_F(ImageManTest, ReleasedPictureRedrawsBlack)
{
    ImageMan display;
    display.resize(40, 30);
    display.setImageFile(picture(QStringLiteral("w.svb"), encode(filled(40, 30, Qt::white), "png")));
    showExposed(display);
    display.redraw();
    ASSERT_EQ(onScreen(display).pixel(20, 15), qRgb(255, 255, 255));

    display.setImageFile(QString());
    display.redraw();
    const QImage shown = onScreen(display);
    EXPECT_EQ(shown.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(39, 29), qRgb(0, 0, 0));
}

// --- events --------------------------------------------------------------------

class EventLog {
public:
    // The lambdas write to this object for as long as the control lives, so the control must not
    // raise events once the log is gone. Each signal becomes one line of its name and arguments,
    // such as "mdown 2 2 10 12" for button, shift state, x and y.
    explicit EventLog(ImageMan &control)
    {
        QObject::connect(&control, &ImageMan::KeyDown,
                         [this](int k, int s) { log << QStringLiteral("down %1 %2").arg(k).arg(s); });
        QObject::connect(&control, &ImageMan::KeyPress, [this](int a) { log << QStringLiteral("press %1").arg(a); });
        QObject::connect(&control, &ImageMan::KeyUp,
                         [this](int k, int s) { log << QStringLiteral("up %1 %2").arg(k).arg(s); });
        QObject::connect(&control, &ImageMan::MouseDown, [this](int b, int s, int x, int y) {
            log << QStringLiteral("mdown %1 %2 %3 %4").arg(b).arg(s).arg(x).arg(y);
        });
        QObject::connect(&control, &ImageMan::MouseUp, [this](int b, int s, int x, int y) {
            log << QStringLiteral("mup %1 %2 %3 %4").arg(b).arg(s).arg(x).arg(y);
        });
        QObject::connect(&control, &ImageMan::MouseMove, [this](int b, int s, int x, int y) {
            log << QStringLiteral("move %1 %2 %3 %4").arg(b).arg(s).arg(x).arg(y);
        });
    }
    QStringList log;
};

struct KeyCase {
    const char *name;
    // Sends the keystroke to the widget it is given, so the table can hold plain keys and keys
    // with modifiers alike.
    std::function<void(QWidget *)> stroke;
    QStringList expected;
};

class Keys : public ImageManTest, public ::testing::WithParamInterface<KeyCase> { };

TEST_P(Keys, KeystrokeRaisesKeyDownKeyPressKeyUp)
{
    ImageMan control;
    control.resize(50, 50);
    showExposed(control);
    // Connected after the window is shown, so events raised while it appears are not logged.
    EventLog events(control);
    GetParam().stroke(&control);
    EXPECT_EQ(events.log, GetParam().expected);
}

// down and up carry a key code, which is 65 for both a and A, then the shift state: 1 for Shift, 2
// for Ctrl. press carries the character, 97 or 65. F1 and the arrow have none, while Escape gives
// 27. When a modifier itself is released, the state is already 0.
INSTANTIATE_TEST_SUITE_P(
    Strokes, Keys,
    ::testing::Values(
        KeyCase{"Letter", [](QWidget *w) { QTest::keyClick(w, 'a'); }, {"down 65 0", "press 97", "up 65 0"}},
        // The modifier is a key of its own, pressed before and released after.
        KeyCase{"ShiftedLetter",
                [](QWidget *w) { QTest::keyClick(w, 'A', Qt::ShiftModifier); },
                {"down 16 1", "down 65 1", "press 65", "up 65 1", "up 16 0"}},
        KeyCase{"Digit", [](QWidget *w) { QTest::keyClick(w, '7'); }, {"down 55 0", "press 55", "up 55 0"}},
        KeyCase{"Escape", [](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); }, {"down 27 0", "press 27", "up 27 0"}},
        KeyCase{"FunctionKeyHasNoCharacter",
                [](QWidget *w) { QTest::keyClick(w, Qt::Key_F1); },
                {"down 112 0", "up 112 0"}},
        KeyCase{"ArrowWithCtrl",
                [](QWidget *w) { QTest::keyClick(w, Qt::Key_Left, Qt::ControlModifier); },
                {"down 17 2", "down 37 2", "up 37 2", "up 17 0"}}),
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(ImageManTest, MouseEventsUseTheControlsOwnCoordinates)
{
    QWidget window;
    window.resize(300, 200);
    // Owned by window, which deletes its children, so there is no delete here.
    auto *control = new ImageMan(&window);
    // Placed away from the window's corner, so that coordinates relative to the window would show
    // up: the move to (5, 7) would then read (45, 37).
    control->setGeometry(40, 30, 100, 80);
    showExposed(window);
    EventLog events(*control);

    QTest::mouseMove(control, QPoint(5, 7));
    QTest::mousePress(control, Qt::RightButton, Qt::ControlModifier, QPoint(10, 12));
    QTest::mouseRelease(control, Qt::RightButton, Qt::ControlModifier, QPoint(10, 12));

    // The right button is reported as 2 and Ctrl as shift state 2; a move with no button held
    // reports 0 for both.
    EXPECT_EQ(events.log, QStringList({"move 0 0 5 7", "mdown 2 2 10 12", "mup 2 2 10 12"}));
    EXPECT_EQ(control->focusPolicy(), Qt::StrongFocus);
}

// The second half loads the same path again with the events back on. It expects both signals, so a
// repeated load of the current file must not be skipped.
TEST_F(ImageManTest, ProgressEventsCanBeSwitchedOff)
{
    const QString path = picture(QStringLiteral("p.svb"), encode(Sample, "png"));
    ImageMan loader;
    QSignalSpy progress(&loader, &ImageMan::Progress);
    loader.setProgressEvents(false);
    loader.setImageFile(path);
    EXPECT_EQ(loader.ImageWidth(), 64);
    EXPECT_EQ(progress.size(), 0);
    loader.setProgressEvents(true);
    loader.setImageFile(path);
    EXPECT_EQ(progress.size(), 2);
}

// --- bad input -------------------------------------------------------------------

struct BadCase {
    const char *name;
    std::function<QByteArray()> bytes; // null: the file does not exist
};

class BadFile : public ImageManTest, public ::testing::WithParamInterface<BadCase> { };

// Each bad file is loaded over a good picture, so a failure must also remove what was there
// before: no size, no colours, no handle and a black window.
TEST_P(BadFile, LoadsAsNoPictureAndSaysWhy)
{
    ImageMan loader;
    loader.resize(50, 40);
    loader.setImageFile(picture(QStringLiteral("good.svb"), encode(Sample, "png")));
    ASSERT_GT(loader.ImageWidth(), 0);
    // An empty function makes this condition false, and then no file is written at all. The path
    // is still a valid one in the image folder.
    const QString path = GetParam().bytes ? picture(QStringLiteral("bad.svb"), GetParam().bytes())
                                          : QStringLiteral("C:\\SOLVENNA\\IMAGES\\NONE.SVB");
    // Starts after the good load, so the single event expected below is the one for the bad file.
    TraceCapture trace;

    loader.setImageFile(path);

    EXPECT_EQ(loader.ImageWidth(), 0);
    EXPECT_EQ(loader.ImageHeight(), 0);
    EXPECT_EQ(loader.ImageColors(), 0);
    EXPECT_FALSE(loader.ImageHandle());
    showExposed(loader);
    loader.redraw();
    EXPECT_EQ(onScreen(loader).pixel(25, 20), qRgb(0, 0, 0));

    const auto events = trace.events(QStringLiteral("image"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].value(QStringLiteral("file")).toString(), path);
    // Requires a reason but leaves its wording open, as the cases fail in different ways.
    EXPECT_FALSE(events[0].value(QStringLiteral("error")).toString().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadFile,
    ::testing::Values(BadCase{"Missing", nullptr}, BadCase{"Empty", [] { return QByteArray(); }},
                      BadCase{"RandomBytes",
                              [] {
                                  // The fixed seed makes the bytes the same in every run, so a
                                  // failure can be repeated.
                                  QRandomGenerator random(7);
                                  QByteArray bytes(4096, '\0');
                                  for (char &b : bytes) {
                                      b = static_cast<char>(random.bounded(256));
                                  }
                                  return bytes;
                              }},
                      BadCase{"TruncatedJpeg",
                              [] {
                                  // The cut leaves the start of the file intact, so the format is
                                  // recognised and the load has to fail on the missing data.
                                  const QByteArray jpeg = encode(gradient(200, 150), "jpeg");
                                  return jpeg.left(jpeg.size() * 2 / 5);
                              }},
                      BadCase{"TruncatedPng",
                              [] {
                                  const QByteArray png = encode(gradient(200, 150), "png");
                                  return png.left(png.size() / 2);
                              }},
                      BadCase{"HugePngHeader", [] { return pngClaiming(100000, 100000); }},
                      BadCase{"HugeBmpHeader", [] { return bmpClaiming(100000, 100000); }},
                      // Found by fuzzing: rows of 50765 bits across 2130640897 pixels, 1572865 of
                      // them, take more bytes than 64 bits can count.
                      BadCase{"BmpRowsPastAnyFileSize",
                              [] {
                                  // The length is given because the bytes contain zeros, at the
                                  // first of which a plain C string would end.
                                  return QByteArray("BM\xc6\0\0\0\0\0\0\0(\0\0\0\x08\x01\0\0\x01\0\xff~"
                                                    "\x01\0\x18\0RBM\xc6\0\0\0\0",
                                                    34);
                              }},
                      BadCase{"PngHeaderWithoutPixels", [] { return pngClaiming(2000, 1000); }},
                      // Real, tiny files whose pictures the decoder could hold but the cap refuses.
                      BadCase{"PngOverThePixelCap",
                              [] {
                                  // 7100 x 7100 is 50,410,000 pixels, yet at one bit each they
                                  // take only about 6.3 million bytes, so it is the number of
                                  // pixels and not the memory that rules the picture out.
                                  QImage mono(7100, 7100, QImage::Format_Mono);
                                  mono.fill(0);
                                  return encode(mono, "png");
                              }},
                      BadCase{"TruncatedBmp",
                              [] {
                                  // Uncompressed rows follow the header, so three fifths of the
                                  // file keep the header and a part of the rows.
                                  const QByteArray bmp = encode(gradient(200, 150), "bmp");
                                  return bmp.left(bmp.size() * 3 / 5);
                              }},
                      BadCase{"TruncatedGif", [] { return OnePixelGif.left(OnePixelGif.size() - 6); }},
                      BadCase{"TruncatedWebp",
                              [] {
                                  const QByteArray webp = encode(gradient(200, 150), "webp");
                                  return webp.left(webp.size() / 2);
                              }},
                      BadCase{"TruncatedTiff",
                              [] {
                                  const QByteArray tiff = encode(gradient(200, 150), "tiff");
                                  return tiff.left(tiff.size() / 2);
                              }},
                      BadCase{"IconFile", [] { return encode(gradient(32, 32), "ico"); }}),
    [](const auto &p) { return std::string(p.param.name); });

} // namespace
