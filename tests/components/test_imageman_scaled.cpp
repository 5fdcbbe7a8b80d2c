// Loading a JPEG for a smaller zoom: decoded reduced, shown as the whole
// decode would show it, with the picture's own size reported. A picture
// fitted to a display's size: from its file, or scaled from another.
#include "components/imageman/imageman.h"
#include "components/imageman/resample.h"
#include "support/detail.h"
#include "support/imagebytes.h"
#include "support/libjpegbytes.h"
#include "support/testhome.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Saves a patterned JPEG and returns its path. The three channels climb at different rates and
// wrap at 256, giving sharp edges and colours that differ across the picture, so a shift, a turn
// or a loss of detail shows up in a comparison.
QString writeJpeg(const QTemporaryDir &dir, const QString &name, QSize size, bool grey = false)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            image.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, ((x + y) * 3) % 256));
        }
    }
    // The painter is a temporary, so it has finished with the image by the end of this statement,
    // before the image is converted or saved. The square starts at a third of each side: 256, 170
    // for 768 x 512.
    QPainter(&image).fillRect(size.width() / 3, size.height() / 3, 40, 40, Qt::white);
    const QString path = dir.filePath(name);
    (grey ? image.convertToFormat(QImage::Format_Grayscale8) : image).save(path, "jpeg", 90);
    return path;
}

// The largest value is 89 * 2 + 59 = 237, so the ramp fits a byte and rises without wrapping.
QImage gradientGrey()
{
    QImage image(90, 60, QImage::Format_Grayscale8);
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 90; ++x) {
            image.scanLine(y)[x] = static_cast<uchar>(x * 2 + y);
        }
    }
    return image;
}

// Loads each file twice, whole and with a load zoom, and puts both handles through the same
// display control. The reported size must be the file's own, although the pixels held may be
// fewer.
TEST(ImageManLoadZoom, ShowsWhatTheWholeDecodeShowsAndKeepsTheOwnSize)
{
    QTemporaryDir dir;
    const struct {
        const char *what;
        QSize size;
        // The load is given both zooms before the picture's shape is known. shownAt is the one
        // that fits the shape: landscape for 768 x 512, portrait for 512 x 768.
        int landscape, portrait, shownAt;
        // A tolerance of 0 admits no difference at all. The large photo gets 6: at 48 percent it
        // is shown 768 x 480, which a half-size decode of 800 x 500 still covers.
        double tolerance; ///< reduced-transform decoding differs slightly from decoding whole and scaling
    } cases[] = {
        {"landscape at 83", {768, 512}, 83, 62, 83, 0},
        {"portrait at 62", {512, 768}, 83, 62, 62, 0},
        {"a photo twice the display, decoded at half size", {1600, 1000}, 48, 48, 48, 6},
        {"grey pictures take the usual way", {640, 400}, 50, 50, 50, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The case's description also picks the format: one that begins with "grey" is saved as
        // greyscale, so rewording it changes what is tested.
        const QString path = writeJpeg(dir, QStringLiteral("P.SVB"), c.size, QByteArray(c.what).startsWith("grey"));
        ImageMan whole;
        whole.setImageFile(path);
        ImageMan reduced;
        // The zooms must be set before the file, since they steer how it is decoded.
        reduced.setLoadZoom(c.landscape, c.portrait);
        reduced.setImageFile(path);
        ASSERT_TRUE(reduced.ImageHandle());
        EXPECT_EQ(reduced.ImageWidth(), c.size.width());
        EXPECT_EQ(reduced.ImageHeight(), c.size.height());
        EXPECT_EQ(reduced.ImageColors(), whole.ImageColors());

        ImageMan display;
        display.setImageHandle(whole.ImageHandle());
        display.setZoomPercent(c.shownAt);
        const QImage expected = display.displayImage();
        // Only the handle changes here; the zoom set above stays, so both pictures are drawn under
        // the same conditions.
        display.setImageHandle(reduced.ImageHandle());
        const QImage shown = display.displayImage();
        ASSERT_EQ(shown.size(), expected.size());
        EXPECT_LE(meanDifference(shown, expected), c.tolerance);

        // Shown at another zoom after all, it is scaled from what was loaded, to the right size.
        display.setZoomPercent(100);
        EXPECT_EQ(display.displayImage().size(), c.size);
    }
}

// Half a JPEG still begins with an intact header that gives its dimensions, so a size could be
// read from it. The load must nevertheless end with no handle and a width of 0.
TEST(ImageManLoadZoom, BrokenJpegIsNoPictureOnTheReducedWayToo)
{
    QTemporaryDir dir;
    const QString path = writeJpeg(dir, QStringLiteral("CUT.SVB"), {768, 512});
    QFile f(path);
    // ReadWrite keeps the contents, whereas WriteOnly alone would empty the file before it could
    // be cut in half.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.resize(f.size() / 2);
    f.close();
    ImageMan reduced;
    reduced.setLoadZoom(83, 62);
    reduced.setImageFile(path);
    EXPECT_FALSE(reduced.ImageHandle());
    EXPECT_EQ(reduced.ImageWidth(), 0);
}

// Checks a fit in two steps: first the handle's pixels, place and own size against the whole photo
// resampled, then what a control really paints from that handle.
TEST(ImageManFitted, FitsTheFileInsideTheSizeCentredOnBlack)
{
    QTemporaryDir dir;
    const struct {
        const char *what;
        QSize file;
        QSize fit;
        QRect picture;    ///< where the picture lies inside the fit; black around it
        double tolerance; ///< a reduced decode differs a little from the whole one scaled
    } cases[] = {
        {"a large copy, decoded reduced", {3840, 2560}, {1382, 922}, {0, 0, 1382, 922}, 6},
        {"a wider photo: black above and below", {1920, 1080}, {1382, 922}, {0, 72, 1382, 777}, 4},
        {"a portrait photo, scaled up", {512, 768}, {720, 1080}, {0, 0, 720, 1080}, 4},
        {"a shape a pixel off is stretched, not framed", {768, 512}, {1382, 922}, {0, 0, 1382, 922}, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = writeJpeg(dir, QStringLiteral("SLV0001.SVH"), c.file);
        // The empty handle means there is no fallback, so the result can come from the file alone.
        const ImageMan::Handle fitted = ImageMan::fitted(path, {}, c.fit, 1);
        ASSERT_TRUE(fitted);
        // For 1920 x 1080 in 1382 x 922 the height is 1382 * 1080 / 1920 = 777, and half of the
        // remaining 145 rows puts the top at 72. For 768 x 512 the exact height would be 921.33,
        // so the picture is stretched to 922 instead of leaving a thin black line.
        ASSERT_EQ(QRect(fitted->origin, fitted->image.size()), c.picture);
        EXPECT_TRUE(fitted->fitted);
        EXPECT_EQ(fitted->size, c.file) << "the picture's own size";

        const QImage whole = QImage(path).convertToFormat(QImage::Format_RGB32);
        const QImage expected = imageman::resampledForDisplay(whole, c.picture.size());
        EXPECT_LE(meanDifference(fitted->image, expected), c.tolerance);
        // Decoded at half its size, the copy loses a little of the detail near that size's limit.
        EXPECT_GE(laplacianVariance(fitted->image) / laplacianVariance(expected), 0.94) << "as sharp as the whole photo resampled";

        // Drawn as it is, whatever the display's zoom, at its place, black around it.
        ImageMan display;
        // The control takes exactly the fitted size, so positions in the grabbed image are the
        // same as those in the fit.
        display.resize(c.fit);
        display.setImageHandle(fitted);
        display.setZoomPercent(37);
        EXPECT_EQ(display.displayImage().size(), c.picture.size());
        const QImage drawn = display.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(drawn.size(), c.fit);
        EXPECT_LE(meanDifference(drawn.copy(c.picture), fitted->image), 0.5);
        // Holds for the wide photo alone. Its picture covers rows 72 to 848, so row 36 and the
        // last row, 921, must both be black.
        if (c.picture.top() > 0) {
            EXPECT_EQ(drawn.pixel(c.fit.width() / 2, c.picture.top() / 2), qRgb(0, 0, 0));
            EXPECT_EQ(drawn.pixel(c.fit.width() / 2, c.fit.height() - 1), qRgb(0, 0, 0));
        }
    }
}

// An empty path, a missing file and a file of plain text must all lead to the same result: the
// fallback handle scaled to the size asked for.
TEST(ImageManFitted, WithoutAReadableFileTheFallbackIsScaledAndTheRatioKept)
{
    QTemporaryDir dir;
    ImageMan loader;
    loader.setImageFile(writeJpeg(dir, QStringLiteral("SLV0001.SVB"), {768, 512}));
    ASSERT_TRUE(loader.ImageHandle());
    const QString broken = dir.filePath(QStringLiteral("SLV0001.SVH"));
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    // Closing flushes the text to disk, so the fit finds a file that exists but does not decode.
    f.close();
    for (const QString &path : {QString(), dir.filePath(QStringLiteral("MISSING.SVH")), broken}) {
        SCOPED_TRACE(path.toStdString());
        const ImageMan::Handle fitted = ImageMan::fitted(path, loader.ImageHandle(), {1536, 1024}, 2);
        ASSERT_TRUE(fitted);
        // The size asked for is in device pixels: the image is 1536 x 1024 and carries the ratio 2
        // as well, rather than being doubled by it.
        EXPECT_EQ(fitted->image.size(), QSize(1536, 1024));
        EXPECT_EQ(fitted->image.devicePixelRatio(), 2);
        // The own size is carried over from the fallback, not taken from the scaled result.
        EXPECT_EQ(fitted->size, QSize(768, 512));
        const QImage expected = imageman::resampledForDisplay(loader.ImageHandle()->image, {1536, 1024});
        EXPECT_LE(meanDifference(fitted->image, expected), 1);
    }
    EXPECT_FALSE(ImageMan::fitted(broken, {}, {1536, 1024}, 1)) << "nothing to fit";
    EXPECT_FALSE(ImageMan::fitted(QString(), loader.ImageHandle(), {}, 1)) << "no size to fit";
}


/** Writes a flat picture of one colour as a JPEG file at path; its bytes differ for each colour. */
void writeFlat(const QString &path, QSize size, QColor colour, int quality)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    // A failed assertion here returns from this helper alone; the calling test is marked as failed
    // but runs on.
    ASSERT_TRUE(image.save(path, "jpeg", quality));
}

// A picture decoded ahead stands for decoding the file only while it is that
// file, unchanged, asked for in the same way; otherwise the file is decoded
// as it is now.
TEST(ImageManPrepared, TakenOnlyForTheSameUnchangedFileAskedForTheSameWay)
{
    QTemporaryDir dir;
    const QString path = writeJpeg(dir, QStringLiteral("SLV0001.SVB"), {768, 512});
    const QString other = writeJpeg(dir, QStringLiteral("SLV0002.SVB"), {512, 768});
    // The result is kept for the whole test, so each later load is offered the same picture, even
    // after the file has changed.
    const ImageMan::Prepared ahead = ImageMan::prepare(path, 83, 62);
    ASSERT_TRUE(ahead.picture);

    ImageMan plain;
    plain.setLoadZoom(83, 62);
    plain.setImageFile(path);
    ASSERT_TRUE(plain.ImageHandle());
    EXPECT_EQ(ahead.picture->image, plain.ImageHandle()->image) << "what loading the file gives";
    EXPECT_EQ(ahead.picture->size, QSize(768, 512));

    const struct {
        const char *what;
        QString file;
        // Only the landscape zoom varies; the portrait zoom is 62 throughout. A portrait file is
        // therefore refused for its path, not for its zooms.
        int landscapeZoom;
        bool taken;
    } cases[] = {
        {"the same file at the same zooms", path, 83, true},
        {"other zooms", path, 100, false},
        {"another file", other, 83, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ImageMan control;
        control.setLoadZoom(c.landscapeZoom, 62);
        control.setImageFile(c.file, &ahead);
        ASSERT_TRUE(control.ImageHandle());
        // Compares handles, not pixels: equal handles mean the prepared picture itself was taken,
        // while a new decode gives another handle even if its pixels are the same.
        EXPECT_EQ(control.ImageHandle() == ahead.picture, c.taken);
        ImageMan fresh;
        fresh.setLoadZoom(c.landscapeZoom, 62);
        fresh.setImageFile(c.file);
        // Taken or not, the prepared picture must never change what is shown, so the pixels have
        // to match a load that was offered none.
        EXPECT_EQ(control.ImageHandle()->image, fresh.ImageHandle()->image);
    }

    // Written again since (another picture, other bytes): the file as it is now.
    const qint64 before = QFileInfo(path).size();
    writeFlat(path, {768, 512}, QColor(20, 200, 40), 75);
    // A different length proves that the bytes on disk have changed, whatever the resolution of
    // file times.
    ASSERT_NE(QFileInfo(path).size(), before);
    ImageMan control;
    control.setLoadZoom(83, 62);
    control.setImageFile(path, &ahead);
    ASSERT_TRUE(control.ImageHandle());
    EXPECT_NE(control.ImageHandle(), ahead.picture);
    // At full size the old pattern has a green of 200 * 5 % 256 = 232 here, too far from 200 to
    // pass. The margin of 8 allows for JPEG loss.
    const QRgb centre = control.ImageHandle()->image.pixel(300, 200);
    EXPECT_LE(qAbs(qGreen(centre) - 200), 8) << "the new picture's green";

    // Gone since: no picture, as for any missing file.
    QFile::remove(path);
    // The control still holds the green picture from the load before, so this also checks that a
    // failed load clears it.
    control.setImageFile(path, &ahead);
    EXPECT_FALSE(control.ImageHandle());
}

// Offers one fit to several requests that each differ in a single respect, then a fit that failed,
// then the first fit again after its file was rewritten.
TEST(ImageManPrepared, AFitIsTakenOnlyAtItsSizeAndRatioAndAFailedOneFallsBack)
{
    QTemporaryDir dir;
    const QString copy = writeJpeg(dir, QStringLiteral("SLV0001.SVH"), {3840, 2560});
    const QSize size(1382, 922);
    const ImageMan::Prepared ahead = ImageMan::prepareFitted(copy, size, 1);
    ASSERT_TRUE(ahead.picture);
    EXPECT_EQ(ahead.picture->image, ImageMan::fitted(copy, {}, size, 1)->image) << "what fitting the file gives";

    EXPECT_EQ(ImageMan::fitted(copy, {}, size, 1, &ahead), ahead.picture);
    // With no fallback given, a picture of this size can only come from fitting the file anew.
    const ImageMan::Handle otherSize = ImageMan::fitted(copy, {}, {1536, 1024}, 1, &ahead);
    ASSERT_TRUE(otherSize);
    EXPECT_EQ(otherSize->image.size(), QSize(1536, 1024));
    // The pixel size is the same as prepared and only the ratio differs, so matching on size alone
    // would return a picture marked with ratio 1.
    const ImageMan::Handle otherRatio = ImageMan::fitted(copy, {}, size, 2, &ahead);
    ASSERT_TRUE(otherRatio);
    EXPECT_NE(otherRatio, ahead.picture);
    EXPECT_EQ(otherRatio->image.devicePixelRatio(), 2);
    const ImageMan::Prepared loaded = ImageMan::prepare(copy, 0, 0);
    EXPECT_NE(ImageMan::fitted(copy, {}, size, 1, &loaded), loaded.picture) << "a loaded picture is no fit";

    // A copy that held no picture when it was fitted ahead: the fallback, as without it.
    const QString broken = dir.filePath(QStringLiteral("SLV0002.SVH"));
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    f.close();
    const ImageMan::Prepared none = ImageMan::prepareFitted(broken, size, 1);
    EXPECT_FALSE(none.picture);
    ImageMan loader;
    loader.setImageFile(writeJpeg(dir, QStringLiteral("SLV0002.SVB"), {768, 512}));
    // The failed preparation must not be taken as the answer: a null picture in it still leads to
    // the loader's handle being scaled.
    const ImageMan::Handle fallen = ImageMan::fitted(broken, loader.ImageHandle(), size, 1, &none);
    ASSERT_TRUE(fallen);
    EXPECT_EQ(fallen->image, ImageMan::fitted(broken, loader.ImageHandle(), size, 1)->image);

    // Written again since: fitted as it is now.
    writeFlat(copy, {3840, 2560}, QColor(20, 200, 40), 75);
    const ImageMan::Handle now = ImageMan::fitted(copy, {}, size, 1, &ahead);
    ASSERT_TRUE(now);
    EXPECT_NE(now, ahead.picture);
    EXPECT_LE(qAbs(qGreen(now->image.pixel(600, 400)) - 200), 8);
}

/** A colour JPEG written by libjpeg itself, so that no image plugin of Qt is loaded for it. */
QByteArray libjpegColour(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            // Multiplying before dividing keeps the integer ramp smooth, and the result stays
            // below 255: at width 96 the last column gets 95 * 255 / 96 = 252.
            row[x * 3] = static_cast<unsigned char>(x * 255 / w);
            row[x * 3 + 1] = static_cast<unsigned char>(y * 255 / h);
            row[x * 3 + 2] = 96;
        }
    }
    return libjpegBytes(image);
}

// Looks through the files mapped into the process for one under Qt's imageformats directory, where
// its image plugins lie. Where the map cannot be opened, the answer is false.
bool imagePluginLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

// Qt, left to find a JPEG's format from its content, loads every image plugin of the
// machine (WebP, MNG, TIFF, ...) first. In a fresh child, where no test has loaded one.
TEST(ImageManLoad, ColourJpegLoadsWithoutAnyImagePlugin)
{
    // In this style the child starts the test program anew for this one test. A plain fork would
    // inherit plugins that earlier tests had loaded into the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code: 0 needs both the right size and no plugin mapped.
    // The empty pattern accepts whatever it prints, so the line on stderr is there for reading a
    // failure.
    EXPECT_EXIT(
        {
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("PLAIN.SVB"));
            QFile f(path);
            const bool written = f.open(QIODevice::WriteOnly) && f.write(libjpegColour(96, 64)) > 0;
            f.close();
            ImageMan loader;
            loader.setImageFile(path);
            const bool shown = written && loader.ImageWidth() == 96 && loader.ImageHeight() == 64;
            std::fprintf(stderr, "shown %d, plugin loaded %d\n", shown, imagePluginLoaded());
            std::exit(shown && !imagePluginLoaded() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

/** An APP1 EXIF block that holds only an orientation, in either byte order. */
QByteArray exifOrientation(int orientation, bool bigEndian)
{
    // Header, entry count, one entry and the offset of the next directory: 26 bytes. The zeros
    // left unwritten matter, as a next offset of 0 ends the list.
    QByteArray tiff(8 + 2 + 12 + 4, '\0');
    char *at = tiff.data();
    // The type of the value decides how many bytes are written, so the casts in the calls below
    // set the field widths.
    const auto put = [bigEndian](char *to, auto v) { bigEndian ? qToBigEndian(v, to) : qToLittleEndian(v, to); };
    std::memcpy(at, bigEndian ? "MM" : "II", 2);
    put(at + 2, quint16(42));
    put(at + 4, quint32(8)); // the first directory
    put(at + 8, quint16(1)); // of one entry:
    put(at + 10, quint16(0x0112)); // orientation,
    put(at + 12, quint16(3)); // a SHORT,
    put(at + 14, quint32(1)); // one of them,
    // A SHORT fills the first two bytes of the four-byte value field in either byte order; the
    // other two stay zero.
    put(at + 18, quint16(orientation));
    // The two zero bytes are added separately because a QByteArray made from a literal would stop
    // at the first of them.
    const QByteArray exif = QByteArray("Exif") + QByteArray(2, '\0') + tiff;
    QByteArray app1 = QByteArray::fromHex("ffe1") + QByteArray(2, '\0') + exif;
    // JPEG lengths are big-endian whatever order the block inside uses. The length counts its own
    // two bytes but not the marker: 32 + 2 = 34, written just after the marker.
    qToBigEndian(quint16(exif.size() + 2), app1.data() + 2);
    return app1;
}

// Whatever way a JPEG takes, the control shows what Qt's own reader makes of it.
TEST(ImageManLoad, JpegShowsWhatQtsReaderShows)
{
    QTemporaryDir dir;
    const QString original = writeJpeg(dir, QStringLiteral("ORIG.JPG"), {120, 80});
    QFile f(original);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray plain = f.readAll();
    f.close();
    QImage source(120, 80, QImage::Format_RGB32);
    source.fill(QColor(200, 40, 90));
    QByteArray progressive;
    {
        // The buffer and writer live in their own block, so they are finished before the bytes are
        // used in the cases.
        QBuffer buffer(&progressive);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(source));
    }
    const struct {
        const char *what;
        // The EXIF block goes in after the first two bytes, the start-of-image marker, and the
        // rest of the file follows unchanged.
        QByteArray bytes;
    } cases[] = {
        {"plain colour", plain},
        {"progressive", progressive},
        {"turned, Motorola order", plain.left(2) + exifOrientation(6, true) + plain.mid(2)},
        {"turned, Intel order", plain.left(2) + exifOrientation(8, false) + plain.mid(2)},
        {"mirrored", plain.left(2) + exifOrientation(2, false) + plain.mid(2)},
        {"orientation as stored", plain.left(2) + exifOrientation(1, true) + plain.mid(2)},
        {"grey", [] {
             // Built in place by a lambda that is called at once, since saving to memory takes
             // several statements.
             QByteArray grey;
             QBuffer buffer(&grey);
             buffer.open(QIODevice::WriteOnly);
             gradientGrey().save(&buffer, "jpeg", 90);
             return grey;
         }()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QStringLiteral("CASE.SVB"));
        QFile out(path);
        // The cases share one path, so the file is emptied first; otherwise a shorter case would
        // keep the tail of a longer one.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.bytes);
        out.close();

        QBuffer buffer;
        buffer.setData(c.bytes);
        QImageReader reader(&buffer, "jpeg");
        // Off by default in Qt's reader. Without it the turned and mirrored cases would be
        // compared with the picture as stored.
        reader.setAutoTransform(true);
        const QImage expected = reader.read();
        ASSERT_FALSE(expected.isNull());

        ImageMan loader;
        loader.setImageFile(path);
        ImageMan display;
        display.setImageHandle(loader.ImageHandle());
        display.setZoomPercent(100);
        const QImage shown = display.displayImage();
        // For the two turned cases the expected size is 80 x 120 rather than 120 x 80, so a missed
        // turn already fails here, before pixels are compared.
        ASSERT_EQ(shown.size(), expected.size());
        EXPECT_LE(meanDifference(shown, expected.convertToFormat(QImage::Format_RGB32)), 0.0);
        // Greyscale counts as 256 colours, anything else as 256 * 256 * 256 = 16777216.
        EXPECT_EQ(loader.ImageColors(), expected.format() == QImage::Format_Grayscale8 ? 256 : 16777216);
    }
}

} // namespace
