// The show window against what the disk does while it runs: bad and huge
// pictures, pictures and folders that change or vanish between two ticks, and
// a soundtrack file cut short or deleted while it plays.
#include "components/imageman/imageman.h"
#include "components/mmcontrol/mmcontrol.h"
#include "platform/win16/region.h"
#include "saver/frmshow.h"
#include "showfixture.h"
#include "support/bombs.h"
#include "support/imagebytes.h"
#include "support/testhome.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// Damages pictures, a folder or a soundtrack around a running show and checks that the show passes
// over what it cannot use, or ends once with a message when the folder is gone. A test writes its
// files, names them in catalogue() and sets its options before start(), which shows the first
// picture. Direct calls to tmrShowTimer() then stand for ticks, so files can change at a known
// point between two of them; the soak test waits for the real timer instead. Results are read from
// trace events, shown names and the count in ends.
QByteArray jpeg(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return imageBytes(image, "jpeg");
}

using bombs::gifBomb;
using bombs::pngOf;

class ShowFaults : public ShowFixture {
protected:
    void SetUp() override
    {
        ShowFixture::SetUp();
        settings.Style = 1;
        // The entry starts with a value so that the missing-folder test can see it emptied.
        home.write(QStringLiteral("c/windows/system.ini"), "[boot]\r\nscrnsave.exe=C:\\WINDOWS\\SSSOLVEN.SCR\r\n");
        // The environment belongs to the whole process, so TearDown takes this back before the
        // next test.
        qputenv("SOLVENNA_AUTOANSWER", "1");
    }
    void TearDown() override
    {
        ShowFixture::TearDown();
        qunsetenv("SOLVENNA_AUTOANSWER");
    }

    // Writing under an existing name replaces the file, which is how a picture is swapped or cut
    // between two ticks.
    void picture(const QString &name, const QByteArray &bytes) { home.write(Images + name + ".SVB", bytes); }
};

struct Bad {
    // Also becomes part of the test's name, so it must be unique and free of spaces and
    // punctuation.
    const char *name;
    // A function rather than the bytes themselves, so that a large file is built only when its own
    // case runs.
    std::function<QByteArray()> bytes;
    QSize readAs; ///< the picture the decoder may make of it; invalid: no picture
};

void PrintTo(const Bad &b, std::ostream *os)
{
    *os << b.name;
}

class BadPicture : public ShowFaults, public ::testing::WithParamInterface<Bad> { };

// The bad file sits between two good ones, so the test sees both that it is reached and that the
// show gets past it.
TEST_P(BadPicture, TheShowGoesOnWithTheNextPicture)
{
    picture(QStringLiteral("SLV0001"), jpeg(768, 512, Qt::red));
    picture(QStringLiteral("BAD0000"), GetParam().bytes());
    picture(QStringLiteral("SLV0002"), jpeg(768, 512, Qt::green));
    catalogue({QStringLiteral("SLV0001"), QStringLiteral("BAD0000"), QStringLiteral("SLV0002")});
    start();
    const QSize readAs = GetParam().readAs;
    window->tmrShowTimer();
    // A readable picture takes up a tick of its own, so SLV0002 needs a second one. An unreadable
    // file is passed over within the same tick.
    if (readAs.isValid()) {
        window->tmrShowTimer();
    }
    const QStringList expected = readAs.isValid() ? QStringList{QStringLiteral("SLV0001"), QStringLiteral("BAD0000"),
                                                                QStringLiteral("SLV0002")}
                                                  : QStringList{QStringLiteral("SLV0001"), QStringLiteral("SLV0002")};
    EXPECT_EQ(shownNames(), expected);
    EXPECT_EQ(ends, 0);
    EXPECT_TRUE(window->tmrShow->isActive());
    const auto images = trace.events(QStringLiteral("image"));
    // Three events in both cases, because a refused file is traced too, with an error in place of
    // a size. The assertion also guards images[1] below.
    ASSERT_EQ(images.size(), 3);
    if (readAs.isValid()) {
        EXPECT_EQ(QSize(images[1][QStringLiteral("width")].toInt(), images[1][QStringLiteral("height")].toInt()),
                  readAs);
    } else {
        EXPECT_FALSE(images[1][QStringLiteral("error")].toString().isEmpty()) << "the bad file was loaded as a picture";
    }
    EXPECT_EQ(platform::liveRegionCount(), 0);
}

// The two sides of the cap are 7000 x 7000, 49 million pixels, and 8000 x 8000, 64 million. Moving
// the cap out of that range means changing these cases. An empty last member is an invalid QSize,
// meaning that no picture is expected.
INSTANTIATE_TEST_SUITE_P(
    Files, BadPicture,
    ::testing::Values(Bad{"PngHeaderClaiming30000Square", [] { return pngOf(30000, 30000, false); }, {}},
                      // Small files that decode to huge pictures: refused above the image control's pixel cap,
                      // shown below it, and either way the show goes on.
                      Bad{"PngBombOverThePixelCap", [] { return pngOf(8000, 8000, true); }, {}},
                      Bad{"PngBombUnderThePixelCap", [] { return pngOf(7000, 7000, true); }, QSize(7000, 7000)},
                      Bad{"GifScreenClaiming30000Square", [] { return gifBomb(30000, 30000, 1, 1); }, {}},
                      Bad{"GifBombOverThePixelCap", [] { return gifBomb(8000, 8000, 8000, 8000); }, {}},
                      Bad{"GifBombUnderThePixelCap", [] { return gifBomb(7000, 7000, 7000, 7000); }, QSize(7000, 7000)},
                      // A small screen with a frame far larger than it: the frame is cut to the screen.
                      Bad{"GifBombFrameBeyondItsScreen", [] { return gifBomb(1, 1, 30000, 30000).left(64 * 1024); },
                          QSize(1, 1)},
                      Bad{"TextFile", [] { return QByteArray("This is not a picture.\r\nSLV0001\r\n"); }, {}}),
    [](const auto &p) { return std::string(p.param.name); });

// Follows the order round the catalogue: with SLV0002 gone the first tick goes from SLV0001 to
// SLV0003. The second wraps to SLV0001, now cut short, and finds SLV0002 still missing, which
// leaves only SLV0003.
TEST_F(ShowFaults, PicturesDeletedOrReplacedWhileTheShowIsOn)
{
    for (const char *name : {"SLV0001", "SLV0002", "SLV0003"}) {
        picture(QString::fromLatin1(name), jpeg(768, 512, Qt::red));
    }
    catalogue({QStringLiteral("SLV0001"), QStringLiteral("SLV0002"), QStringLiteral("SLV0003")});
    start();
    ASSERT_EQ(shownNames(), QStringList{QStringLiteral("SLV0001")});

    // The next is deleted, the one after it becomes a portrait picture, then it is cut short.
    QFile::remove(home.file(Images + QStringLiteral("SLV0002.SVB")));
    picture(QStringLiteral("SLV0003"), jpeg(512, 768, Qt::blue));
    window->tmrShowTimer();
    EXPECT_EQ(shownNames().last(), QStringLiteral("SLV0003"));
    // 400 is the width of the portrait display, where the landscape picture first written would
    // give 768, so the replaced file is the one that was read.
    EXPECT_EQ(trace.events(QStringLiteral("picture")).last()[QStringLiteral("width")].toInt(), 400);

    const QByteArray whole = home.read(Images + QStringLiteral("SLV0001.SVB"));
    picture(QStringLiteral("SLV0001"), whole.left(whole.size() / 3));
    window->tmrShowTimer();
    EXPECT_EQ(shownNames().last(), QStringLiteral("SLV0003")) << "the cut file was passed over";
    EXPECT_EQ(ends, 0);
    EXPECT_TRUE(window->tmrShow->isActive());
}

TEST_F(ShowFaults, TheSoakIntervalReplacesTheClampedSpeedAndRevealsLeaveNoRegion)
{
    picture(QStringLiteral("SLV0001"), jpeg(768, 512, Qt::red));
    picture(QStringLiteral("SLV0002"), jpeg(768, 512, Qt::green));
    catalogue({QStringLiteral("SLV0001"), QStringLiteral("SLV0002")});
    settings.Style = 0;
    settings.Sound = 1;
    // SDL reads this when its audio starts, so it must be set before start(); the dummy driver
    // needs no sound device.
    qputenv("SDL_AUDIODRIVER", "dummy");
    qputenv("SOLVENNA_SOAK_INTERVAL_MS", "40");
    start();
    qunsetenv("SOLVENNA_SOAK_INTERVAL_MS");
    EXPECT_EQ(window->tmrShow->interval(), 40);
    // The macro runs the event loop while it waits, so here the 40 ms timer makes the ticks by
    // itself.
    QTRY_VERIFY(trace.events(QStringLiteral("transition")).size() >= 3);
    for (const QJsonObject &e : trace.events(QStringLiteral("transition"))) {
        // The default of -1 makes an event without a region count fail instead of passing as 0.
        EXPECT_EQ(e[QStringLiteral("regions")].toInt(-1), 0);
    }
}

// One tick must be enough to find that no picture is left, show a single box and end the show
// once, with nothing further shown.
TEST_F(ShowFaults, TheImageFolderGoneEndsWithTheNotFoundMessage)
{
    picture(QStringLiteral("SLV0001"), jpeg(768, 512, Qt::red));
    picture(QStringLiteral("SLV0002"), jpeg(768, 512, Qt::green));
    catalogue({QStringLiteral("SLV0001"), QStringLiteral("SLV0002")});
    start();
    ASSERT_EQ(shownNames().size(), 1);

    ASSERT_TRUE(QDir(home.file(Images)).removeRecursively());
    window->tmrShowTimer();
    EXPECT_EQ(ends, 1);
    const auto boxes = trace.events(QStringLiteral("msgbox"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0][QStringLiteral("title")].toString(), QStringLiteral("Solvenna Screen Saver Images Not Found"));
    // The line break right after the equals sign makes this match only an entry whose value is
    // empty.
    EXPECT_TRUE(home.read(QStringLiteral("c/windows/system.ini")).contains("scrnsave.exe=\r\n"));
    EXPECT_EQ(shownNames().size(), 1);
}

// --- soundtrack ------------------------------------------------------------------

bool makeTrack(const QString &path)
{
    // Generates 0.3 seconds of a mono 440 Hz tone, short enough to finish several times within the
    // waits below. execute() returns a negative number when the program cannot be started, so a
    // missing sox gives false as well.
    return QProcess::execute(QStringLiteral("sox"),
                             {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("22050"), QStringLiteral("-c"),
                              QStringLiteral("1"), path, QStringLiteral("synth"), QStringLiteral("0.3"),
                              QStringLiteral("sine"), QStringLiteral("440")})
           == 0;
}

enum class TrackFault { CutBeforeStart, CutWhilePlaying, DeletedWhilePlaying, HeaderOnly };

class Soundtrack : public ShowFaults, public ::testing::WithParamInterface<TrackFault> {
protected:
    // Applies the case's fault to the file on disk. The two cuts do the same thing here and differ
    // only in whether the test calls this before or after start(). The return type is void because
    // gtest's ASSERT macros require it.
    void spoil(const QString &track) const
    {
        QFile file(track);
        switch (GetParam()) {
        case TrackFault::CutBeforeStart:
        case TrackFault::CutWhilePlaying:
            ASSERT_TRUE(file.resize(file.size() / 3));
            break;
        case TrackFault::HeaderOnly:
            // A plain PCM WAV header takes 44 bytes, so 30 leave no sample at all.
            ASSERT_TRUE(file.resize(30));
            break;
        case TrackFault::DeletedWhilePlaying:
            ASSERT_TRUE(file.remove());
            break;
        }
    }
};

TEST_P(Soundtrack, TheShowGoesOnWhenTheTrackIsCutShortOrDeleted)
{
    const QString track = home.file(Images + QStringLiteral("SndTrack.Wav"));
    if (!makeTrack(track)) {
        GTEST_SKIP() << "sox is not available";
    }
    qputenv("SDL_AUDIODRIVER", "dummy");
    picture(QStringLiteral("SLV0001"), jpeg(64, 48, Qt::red));
    picture(QStringLiteral("SLV0002"), jpeg(64, 48, Qt::green));
    catalogue({QStringLiteral("SLV0001"), QStringLiteral("SLV0002")});
    settings.Sound = 2;
    const bool beforeStart = GetParam() == TrackFault::CutBeforeStart || GetParam() == TrackFault::HeaderOnly;
    if (beforeStart) {
        spoil(track);
    }
    start();
    if (!beforeStart) {
        // A finished play proves that the track was open and running before the file is spoiled.
        QTRY_VERIFY_WITH_TIMEOUT(!trace.events(QStringLiteral("mci_done")).isEmpty(), 10000);
        spoil(track);
    }
    // Whatever was opened keeps playing and starting again; a file that could not be opened stays silent.
    const bool opened = window->mmSndTrack->Mode() != MMControl::ModeNotOpen;
    if (opened) {
        // The first further finish may belong to a play begun before the fault; the second must
        // come from a restart after it.
        const qsizetype restarts = trace.events(QStringLiteral("mci_done")).size();
        QTRY_VERIFY_WITH_TIMEOUT(trace.events(QStringLiteral("mci_done")).size() >= restarts + 2, 10000);
    }
    // Two ticks after start() make three shown names from two pictures, so the catalogue has
    // wrapped round.
    window->tmrShowTimer();
    window->tmrShowTimer();
    EXPECT_EQ(shownNames().size(), 3);
    EXPECT_EQ(ends, 0);
    EXPECT_TRUE(window->tmrShow->isActive());
    window->InputCount = 3;
    window->CheckExit(true);
    EXPECT_EQ(ends, 1);
    // Holds for a track that never opened and demands that one which did is closed by the exit.
    EXPECT_EQ(window->mmSndTrack->Mode(), MMControl::ModeNotOpen);
}

INSTANTIATE_TEST_SUITE_P(Faults, Soundtrack,
                         ::testing::Values(TrackFault::CutBeforeStart, TrackFault::CutWhilePlaying,
                                           TrackFault::DeletedWhilePlaying, TrackFault::HeaderOnly),
                         [](const auto &p) {
                             switch (p.param) {
                             case TrackFault::CutBeforeStart:
                                 return "CutBeforeStart";
                             case TrackFault::CutWhilePlaying:
                                 return "CutWhilePlaying";
                             case TrackFault::DeletedWhilePlaying:
                                 return "DeletedWhilePlaying";
                             case TrackFault::HeaderOnly:
                                 return "HeaderOnly";
                             }
                             return "";
                         });

} // namespace
