// The show's first picture decoded on a thread of its own: given only for the
// file it was asked for, its copy fitted for the picture's shape, and the
// thread done whenever it is dropped.
#include "saver/firstpicture.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString writePicture(const QTemporaryDir &dir, const QString &name, QSize size, const char *format = "jpeg")
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            image.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, ((x + y) * 3) % 256));
        }
    }
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path, format, 90));
    return path;
}

constexpr QSize LandscapeFit(2765, 1843);
constexpr QSize PortraitFit(1440, 2160);

TEST(FirstPicture, GivesThePictureAndTheCopyFittedForThePicturesShapeOnly)
{
    QTemporaryDir dir;
    const struct {
        const char *what;
        QSize picture;
        const char *format; ///< of the picture: a PNG's shape is known only once it is decoded
        QSize copy;
        QSize fit;   ///< the size the copy is fitted at
        QSize other; ///< the size it is not
    } cases[] = {
        {"landscape", {768, 512}, "jpeg", {3840, 2560}, LandscapeFit, PortraitFit},
        {"portrait", {512, 768}, "jpeg", {2560, 3840}, PortraitFit, LandscapeFit},
        {"portrait PNG", {512, 768}, "png", {2560, 3840}, PortraitFit, LandscapeFit},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FirstPicture::Request request;
        request.picture = writePicture(dir, QStringLiteral("SLV0001.SVB"), c.picture, c.format);
        request.landscapeZoom = 100;
        request.portraitZoom = 78;
        request.copy = writePicture(dir, QStringLiteral("SLV0001.SVH"), c.copy);
        request.landscapeFit = LandscapeFit;
        request.portraitFit = PortraitFit;
        request.ratio = 1;
        FirstPicture first(request);

        EXPECT_FALSE(first.picture(dir.filePath(QStringLiteral("SLV0002.SVB")))) << "another file";
        const auto picture = first.picture(request.picture);
        ASSERT_TRUE(picture && picture->picture);
        EXPECT_EQ(picture->landscapeZoom, 100);
        EXPECT_EQ(picture->portraitZoom, 78);
        EXPECT_EQ(picture->picture->ownSize(), c.picture);

        EXPECT_FALSE(first.copy(request.copy, c.other, 1)) << "fitted for the other shape";
        EXPECT_FALSE(first.copy(request.copy, c.fit, 2)) << "at another ratio";
        EXPECT_FALSE(first.copy(dir.filePath(QStringLiteral("SLV0002.SVH")), c.fit, 1)) << "another copy";
        const auto copy = first.copy(request.copy, c.fit, 1);
        ASSERT_TRUE(copy && copy->picture);
        EXPECT_EQ(copy->fit, c.fit);
        EXPECT_EQ(copy->picture->image, ImageMan::fitted(request.copy, {}, c.fit, 1)->image);
    }
}

TEST(FirstPicture, WithoutACopyOrAReadablePictureNothingIsFitted)
{
    QTemporaryDir dir;
    FirstPicture::Request drawnAsItIs;
    drawnAsItIs.picture = writePicture(dir, QStringLiteral("SLV0001.SVB"), {768, 512});
    FirstPicture first(drawnAsItIs);
    ASSERT_TRUE(first.picture(drawnAsItIs.picture)->picture);
    EXPECT_FALSE(first.copy(QString(), {}, 1));

    FirstPicture::Request missing;
    missing.picture = dir.filePath(QStringLiteral("MISSING.SVB"));
    missing.copy = writePicture(dir, QStringLiteral("MISSING.SVH"), {3840, 2560});
    missing.landscapeFit = LandscapeFit;
    missing.portraitFit = PortraitFit;
    FirstPicture none(missing);
    const auto picture = none.picture(missing.picture);
    ASSERT_TRUE(picture);
    EXPECT_FALSE(picture->picture);
    EXPECT_FALSE(picture->error.isEmpty());
    EXPECT_FALSE(none.copy(missing.copy, LandscapeFit, 1)) << "no picture, no shape to fit its copy for";
}

// The show may end while the thread decodes: dropped at once, it waits for the
// thread, which then touches nothing of it (the sanitizer run sees to that).
TEST(FirstPicture, DroppedWhileDecodingWaitsForItsThread)
{
    QTemporaryDir dir;
    FirstPicture::Request request;
    request.picture = writePicture(dir, QStringLiteral("SLV0001.SVB"), {768, 512});
    request.copy = writePicture(dir, QStringLiteral("SLV0001.SVH"), {3840, 2560});
    request.landscapeFit = LandscapeFit;
    request.portraitFit = PortraitFit;
    for (int i = 0; i < 3; ++i) {
        auto first = std::make_unique<FirstPicture>(request);
        first.reset();
    }
    FirstPicture after(request);
    EXPECT_TRUE(after.picture(request.picture)->picture);
}

} // namespace
