// Loading a JPEG for a smaller zoom: decoded reduced, shown as the whole
// decode would show it, with the picture's own size reported. A picture
// fitted to a display's size: from its file, or scaled from another.
#include "components/imageman/imageman.h"
#include "support/testhome.h"

#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString writeJpeg(const QTemporaryDir &dir, const QString &name, QSize size, bool grey = false)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            image.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, ((x + y) * 3) % 256));
        }
    }
    QPainter(&image).fillRect(size.width() / 3, size.height() / 3, 40, 40, Qt::white);
    const QString path = dir.filePath(name);
    (grey ? image.convertToFormat(QImage::Format_Grayscale8) : image).save(path, "jpeg", 90);
    return path;
}

/** The average over all pixels of the largest channel difference. */
double averageDifference(const QImage &a, const QImage &b)
{
    qint64 sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += qMax(qAbs(qRed(p) - qRed(q)), qMax(qAbs(qGreen(p) - qGreen(q)), qAbs(qBlue(p) - qBlue(q))));
        }
    }
    return static_cast<double>(sum) / (qint64(a.width()) * a.height());
}

TEST(ImageManLoadZoom, ShowsWhatTheWholeDecodeShowsAndKeepsTheOwnSize)
{
    QTemporaryDir dir;
    const struct {
        const char *what;
        QSize size;
        int landscape, portrait, shownAt;
        double tolerance; ///< reduced-transform decoding differs slightly from decoding whole and scaling
    } cases[] = {
        {"landscape at 83", {768, 512}, 83, 62, 83, 0},
        {"portrait at 62", {512, 768}, 83, 62, 62, 0},
        {"a photo twice the display, decoded at half size", {1600, 1000}, 48, 48, 48, 4},
        {"grey pictures take the usual way", {640, 400}, 50, 50, 50, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = writeJpeg(dir, QStringLiteral("P.SVB"), c.size, QByteArray(c.what).startsWith("grey"));
        ImageMan whole;
        whole.setImageFile(path);
        ImageMan reduced;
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
        display.setImageHandle(reduced.ImageHandle());
        const QImage shown = display.displayImage();
        ASSERT_EQ(shown.size(), expected.size());
        EXPECT_LE(averageDifference(shown, expected), c.tolerance);

        // Shown at another zoom after all, it is scaled from what was loaded, to the right size.
        display.setZoomPercent(100);
        EXPECT_EQ(display.displayImage().size(), c.size);
    }
}

TEST(ImageManLoadZoom, BrokenJpegIsNoPictureOnTheReducedWayToo)
{
    QTemporaryDir dir;
    const QString path = writeJpeg(dir, QStringLiteral("CUT.SVB"), {768, 512});
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.resize(f.size() / 2);
    f.close();
    ImageMan reduced;
    reduced.setLoadZoom(83, 62);
    reduced.setImageFile(path);
    EXPECT_FALSE(reduced.ImageHandle());
    EXPECT_EQ(reduced.ImageWidth(), 0);
}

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
        const ImageMan::Handle fitted = ImageMan::fitted(path, {}, c.fit, 1);
        ASSERT_TRUE(fitted);
        ASSERT_EQ(QRect(fitted->origin, fitted->image.size()), c.picture);
        EXPECT_TRUE(fitted->fitted);
        EXPECT_EQ(fitted->size, c.file) << "the picture's own size";

        const QImage whole = QImage(path).convertToFormat(QImage::Format_RGB32);
        const QImage expected = whole.scaled(c.picture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_LE(averageDifference(fitted->image, expected), c.tolerance);

        // Drawn as it is, whatever the display's zoom, at its place, black around it.
        ImageMan display;
        display.resize(c.fit);
        display.setImageHandle(fitted);
        display.setZoomPercent(37);
        EXPECT_EQ(display.displayImage().size(), c.picture.size());
        const QImage drawn = display.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(drawn.size(), c.fit);
        EXPECT_LE(averageDifference(drawn.copy(c.picture), fitted->image), 0.5);
        if (c.picture.top() > 0) {
            EXPECT_EQ(drawn.pixel(c.fit.width() / 2, c.picture.top() / 2), qRgb(0, 0, 0));
            EXPECT_EQ(drawn.pixel(c.fit.width() / 2, c.fit.height() - 1), qRgb(0, 0, 0));
        }
    }
}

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
    f.close();
    for (const QString &path : {QString(), dir.filePath(QStringLiteral("MISSING.SVH")), broken}) {
        SCOPED_TRACE(path.toStdString());
        const ImageMan::Handle fitted = ImageMan::fitted(path, loader.ImageHandle(), {1536, 1024}, 2);
        ASSERT_TRUE(fitted);
        EXPECT_EQ(fitted->image.size(), QSize(1536, 1024));
        EXPECT_EQ(fitted->image.devicePixelRatio(), 2);
        EXPECT_EQ(fitted->size, QSize(768, 512));
        const QImage expected
            = loader.ImageHandle()->image.scaled(1536, 1024, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_LE(averageDifference(fitted->image, expected), 1);
    }
    EXPECT_FALSE(ImageMan::fitted(broken, {}, {1536, 1024}, 1)) << "nothing to fit";
    EXPECT_FALSE(ImageMan::fitted(QString(), loader.ImageHandle(), {}, 1)) << "no size to fit";
}

} // namespace
