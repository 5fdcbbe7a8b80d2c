// The show's pictures prepared on a thread of their own: made as the show
// would make them itself (the picture at its zooms, the copy fitted for the
// picture's shape), taken only while the folder still holds them as they
// were, and waited for without holding the window's events.
#include "saver/pictureahead.h"

#include "support/testhome.h"

#include <QImage>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

constexpr QSize LandscapeFit(2765, 1843);
constexpr QSize PortraitFit(1440, 2160);
const QString Images = QStringLiteral("c/solvenna/images/");
const QString Dir = QStringLiteral("C:\\SOLVENNA\\IMAGES\\");

class PictureAheadTest : public ::testing::Test {
protected:
    void SetUp() override { home.mkdir(Images); }

    void write(const QString &name, QSize size, const char *format = "jpeg", int shade = 0)
    {
        QImage image(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                image.setPixel(x, y, qRgb((x * 7 + shade) % 256, (y * 5) % 256, ((x + y) * 3) % 256));
            }
        }
        ASSERT_TRUE(image.save(home.file(Images + name), format, 90));
    }

    static PictureAhead::Request request(const QString &name, bool fitted)
    {
        PictureAhead::Request r;
        r.picture = Dir + name + QStringLiteral(".SVB");
        r.landscapeZoom = 100;
        r.portraitZoom = 78;
        if (fitted) {
            r.copy = Dir + name + QStringLiteral(".SVH");
            r.landscapeFit = LandscapeFit;
            r.portraitFit = PortraitFit;
        }
        return r;
    }

    static PictureAhead::Result take(PictureAhead &ahead, const PictureAhead::Request &r)
    {
        return ahead.take(r, [] { return false; });
    }

    TestHome home;
};

TEST_F(PictureAheadTest, MakesThePictureAndTheCopyFittedForThePicturesShape)
{
    const struct {
        const char *what;
        QSize picture;
        const char *format; ///< of the picture: a PNG's shape is known only once it is decoded
        QSize copy;
        QSize fit;
    } cases[] = {
        {"landscape", {768, 512}, "jpeg", {3840, 2560}, LandscapeFit},
        {"portrait", {512, 768}, "jpeg", {2560, 3840}, PortraitFit},
        {"portrait PNG", {512, 768}, "png", {2560, 3840}, PortraitFit},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write(QStringLiteral("SLV0001.SVB"), c.picture, c.format);
        // Found without regard to case, as every picture file.
        write(QStringLiteral("slv0001.svh"), c.copy);
        PictureAhead ahead;
        const PictureAhead::Request r = request(QStringLiteral("SLV0001"), true);
        ahead.prepare(r);
        const PictureAhead::Result made = take(ahead, r);
        ASSERT_TRUE(made && made->found && made->loaded.picture);
        EXPECT_EQ(made->loaded.picture->ownSize(), c.picture);
        EXPECT_EQ(made->loaded.landscapeZoom, 100);
        EXPECT_EQ(made->loaded.portraitZoom, 78);
        ASSERT_TRUE(made->drawn);
        EXPECT_EQ(made->drawnFit, c.fit);
        EXPECT_EQ(made->source, r.copy);
        EXPECT_EQ(made->drawn->image, ImageMan::fitted(r.copy, {}, c.fit, 1)->image);
        QFile::remove(home.file(Images + QStringLiteral("slv0001.svh")));
    }
}

TEST_F(PictureAheadTest, WithoutACopyThePictureIsFittedAndAMissingPictureIsFoundMissing)
{
    write(QStringLiteral("SLV0001.SVB"), {768, 512});
    PictureAhead ahead;
    const PictureAhead::Request fitted = request(QStringLiteral("SLV0001"), true);
    const PictureAhead::Result drawnFromItself = take(ahead, fitted);
    ASSERT_TRUE(drawnFromItself && drawnFromItself->drawn);
    EXPECT_EQ(drawnFromItself->source, fitted.picture);
    EXPECT_FALSE(drawnFromItself->copyFound);
    EXPECT_EQ(drawnFromItself->drawn->image,
              ImageMan::fitted(QString(), drawnFromItself->loaded.picture, LandscapeFit, 1)->image);

    const PictureAhead::Result asItIs = take(ahead, request(QStringLiteral("SLV0001"), false));
    ASSERT_TRUE(asItIs && asItIs->loaded.picture);
    EXPECT_FALSE(asItIs->drawn) << "drawn as it is, nothing to fit";

    const PictureAhead::Result missing = take(ahead, request(QStringLiteral("SLV0002"), true));
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->found);

    home.write(Images + QStringLiteral("SLV0003.SVB"), "not a picture");
    const PictureAhead::Result unreadable = take(ahead, request(QStringLiteral("SLV0003"), true));
    ASSERT_TRUE(unreadable && unreadable->found);
    EXPECT_FALSE(unreadable->loaded.picture);
    EXPECT_FALSE(unreadable->loaded.error.isEmpty());
}

// Prepared while the previous picture stood, then changed in the folder: the
// show takes the folder as it is when the picture's turn comes.
TEST_F(PictureAheadTest, APictureOrCopyChangedOrGoneSinceItWasPreparedIsMadeAfresh)
{
    enum Change { None, PictureRewritten, PictureGone, CopyRewritten, CopyGone, CopyCame };
    const struct {
        const char *what;
        Change change;
    } cases[] = {
        {"unchanged: the one prepared", None},
        {"the picture written again", PictureRewritten},
        {"the picture deleted", PictureGone},
        {"the copy written again", CopyRewritten},
        {"the copy deleted", CopyGone},
        {"a copy added", CopyCame},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write(QStringLiteral("SLV0001.SVB"), {768, 512});
        QFile::remove(home.file(Images + QStringLiteral("SLV0001.SVH")));
        if (c.change != CopyCame) {
            write(QStringLiteral("SLV0001.SVH"), {1920, 1280});
        }
        PictureAhead ahead;
        const PictureAhead::Request r = request(QStringLiteral("SLV0001"), true);
        ahead.prepare(r);
        // Done preparing: whatever comes after it on the thread runs after it.
        ASSERT_TRUE(ahead.run([] {}, [] { return false; }));
        switch (c.change) {
        case None:
            break;
        case PictureRewritten:
            write(QStringLiteral("SLV0001.SVB"), {512, 768});
            break;
        case PictureGone:
            QFile::remove(home.file(Images + QStringLiteral("SLV0001.SVB")));
            break;
        case CopyRewritten:
            write(QStringLiteral("SLV0001.SVH"), {1920, 1280}, "jpeg", 128);
            break;
        case CopyGone:
            QFile::remove(home.file(Images + QStringLiteral("SLV0001.SVH")));
            break;
        case CopyCame:
            write(QStringLiteral("SLV0001.SVH"), {1920, 1280});
            break;
        }
        const PictureAhead::Result taken = take(ahead, r);
        ASSERT_TRUE(taken);
        const PictureAhead::Picture now = PictureAhead::make(r);
        EXPECT_EQ(taken->found, now.found);
        if (now.found) {
            ASSERT_TRUE(taken->loaded.picture && taken->drawn);
            EXPECT_EQ(taken->loaded.picture->image, now.loaded.picture->image);
            EXPECT_EQ(taken->source, now.source);
            EXPECT_EQ(taken->drawn->image, now.drawn->image);
        }
        EXPECT_TRUE(PictureAhead::stillCurrent(r, *taken));
    }
}

// The window waits for the thread while its events run: a timer fires during a
// long task, and a show that stops gets no result while the task goes on.
TEST_F(PictureAheadTest, WaitingLetsTheWindowsEventsRunAndEndsWhenTheShowStops)
{
    PictureAhead ahead;
    std::atomic<bool> release = false;
    bool fired = false;
    QTimer::singleShot(50, [&fired] { fired = true; });
    bool stopped = false;
    QTimer::singleShot(100, [&stopped] { stopped = true; });
    const bool done = ahead.run(
        [&release] {
            while (!release) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        },
        [&stopped] { return stopped; });
    EXPECT_FALSE(done) << "waited for a task that never ends";
    EXPECT_TRUE(fired) << "the window's events were held while it waited";
    EXPECT_TRUE(stopped);
    release = true;
    // The thread goes on with what comes next once the stalled task ends.
    EXPECT_TRUE(ahead.run([] {}, [] { return false; }));
}

// Dropped while preparing, it waits for its thread, which then touches nothing
// of it (the sanitizer run sees to that).
TEST_F(PictureAheadTest, DroppedWhilePreparingWaitsForItsThread)
{
    write(QStringLiteral("SLV0001.SVB"), {768, 512});
    write(QStringLiteral("SLV0001.SVH"), {3840, 2560});
    const PictureAhead::Request r = request(QStringLiteral("SLV0001"), true);
    for (int i = 0; i < 3; ++i) {
        auto ahead = std::make_unique<PictureAhead>();
        ahead->prepare(r);
        ahead.reset();
    }
    PictureAhead after;
    const PictureAhead::Result taken = take(after, r);
    ASSERT_TRUE(taken);
    EXPECT_TRUE(taken->drawn);
}

} // namespace
