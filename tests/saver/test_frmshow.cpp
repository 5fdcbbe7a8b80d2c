// The show window in this process on the offscreen screen (800 x 600): the
// slideshow cycle, the reveals, the soundtrack and the counting of input.
#include "components/imageman/imageman.h"
#include "components/mmcontrol/mmcontrol.h"
#include "design/transitions.h"
#include "platform/win16/region.h"
#include "saver/frmshow.h"
#include "showfixture.h"
#include "support/imagebytes.h"
#include "support/testhome.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <ostream>

namespace wipe {
// Found by argument-dependent lookup, so it has to sit in the same namespace as Rect. When two
// bands differ, the failure message then shows their edges as (left, top, right, bottom) instead
// of raw bytes.
void PrintTo(const Rect &r, std::ostream *os)
{
    *os << '(' << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ')';
}
} // namespace wipe

namespace {

/**
 * SDL starts its audio once per process, at the first "Open" of any test: from
 * then on everything this process plays goes to this file, in real time.
 */
const QString PlayedAudio = [] {
    // The process id keeps test processes that run side by side from writing into one another's
    // file. applicationPid() is static, so it works here, before any application object exists.
    const QString path
        = QDir::tempPath() + QStringLiteral("/solvenna-test-audio-%1.raw").arg(QCoreApplication::applicationPid());
    // SDL reads both variables when its audio starts. Setting them in the initializer of a
    // namespace-scope constant puts them in place before main runs, and so before any test can
    // open a track.
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", path.toLocal8Bit());
    return path;
}();

// Encodes a plain colour with a yellow block over its middle half: at 768 x 512 the block starts
// at 192, 128 and measures 384 x 256. The colour of the border tells the pictures of one test
// apart.
QByteArray jpeg(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.fillRect(width / 4, height / 4, width / 2, height / 2, Qt::yellow);
    // The painter has to let go of the image before it is encoded; otherwise the image would be
    // read while painting on it is still open.
    painter.end();
    return imageBytes(image, "jpeg", 85);
}

// A missing field, or one that is not a number, reads as 0. A comparison with 0 therefore does not
// prove that the event carries the field, while a comparison with another value does.
int intOf(const QJsonObject &e, const char *field)
{
    return e.value(QLatin1String(field)).toInt();
}

// Base of the tests below. It adds to the shared fixture a writer for picture files and the
// clean-up of the one environment variable a test here sets.
class Show : public ShowFixture {
protected:
    void TearDown() override
    {
        // TearDown also runs after a failed ASSERT or a skip, so the variable is removed however
        // the test ends. It belongs to the whole process: left set, the 8 bit display would carry
        // over into the tests that follow.
        ShowFixture::TearDown();
        qunsetenv("SOLVENNA_BITSPIXEL");
    }

    // Takes the file name with its extension, whereas the catalogue lists the names without one. A
    // name put in the catalogue but not written here stands for a missing file.
    void picture(const QString &file, const QByteArray &bytes) { home.write(Images + file, bytes); }
};

// The style is left at its default, which rotates. The first reveal comes from start() and eight
// more from the ticks, nine in all, so the last one shows the rotation going back from effect 7 to
// effect 0.
TEST_F(Show, RandomRotatesThroughTheEightEffectsAndNoneDrawsWhole)
{
    picture(QStringLiteral("SLV0001.SVB"), jpeg(768, 512, Qt::red));
    picture(QStringLiteral("SLV0002.SVB"), jpeg(768, 512, Qt::green));
    catalogue({QStringLiteral("SLV0001"), QStringLiteral("SLV0002")});
    start();
    for (int i = 0; i < 8; ++i) {
        // The tick is called directly, so the test does not wait for the interval and each call
        // makes exactly one picture change.
        window->tmrShowTimer();
    }
    QList<int> styles;
    for (const QJsonObject &e : trace.events(QStringLiteral("transition"))) {
        styles.append(intOf(e, "style"));
    }
    EXPECT_EQ(styles, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 0}));
    EXPECT_EQ(shownNames().mid(0, 4), (QStringList{QStringLiteral("SLV0001"), QStringLiteral("SLV0002"),
                                                   QStringLiteral("SLV0001"), QStringLiteral("SLV0002")}));
    EXPECT_TRUE(trace.events(QStringLiteral("mci")).isEmpty()) << "no soundtrack, no command";
    EXPECT_FALSE(window->picShow->isVisible());
    EXPECT_FALSE(window->picShow->ImageHandle()) << "the loader keeps no second copy of the picture";
    // Checked after nine reveals: a region that an effect created and did not release would still
    // be counted here.
    EXPECT_EQ(platform::liveRegionCount(), 0);

    // "None": one redraw, no bands; only the 1 x 1 corner of the preparation is invalidated.
    delete window;
    // Cleared at once, so that the pointer does not dangle while the settings are rebuilt and
    // start() makes the next window.
    window = nullptr;
    settings = Settings{};
    settings.ImageDir = QStringLiteral("C:\\SOLVENNA\\IMAGES\\");
    settings.ScreenClass = 1;
    settings.Style = 1;
    // A second capture for the second show. The counts below are exact, and the nine reveals of
    // the first show would spoil them if both were read from one trace.
    TraceCapture none;
    start();
    const auto transitions = none.events(QStringLiteral("transition"));
    ASSERT_EQ(transitions.size(), 1);
    EXPECT_EQ(intOf(transitions[0], "style"), frmShow::StyleNone);
    EXPECT_EQ(intOf(transitions[0], "steps"), 0);
    const auto invalidated = none.events(QStringLiteral("invalidate"));
    ASSERT_EQ(invalidated.size(), 1);
    EXPECT_EQ(intOf(invalidated[0], "right"), 1);
    EXPECT_EQ(intOf(invalidated[0], "bottom"), 1);
}

// Runs the effect a second time into a recording sink and compares that list with the bands in the
// trace, one by one. A band that is shifted, left out or out of order fails at its own index.
TEST_F(Show, TheTraceTellsEveryInvalidatedBandWhereTheEffectPutsIt)
{
    // "From Top" moves its bands down the picture, "From Left" across it.
    picture(QStringLiteral("SLV0001.SVB"), jpeg(768, 512, Qt::red));
    catalogue({QStringLiteral("SLV0001")});
    for (const int effect : {0, 2}) {
        SCOPED_TRACE(wipe::effectName(effect));
        delete window;
        window = nullptr;
        settings = Settings{};
        settings.ImageDir = QStringLiteral("C:\\SOLVENNA\\IMAGES\\");
        settings.ScreenClass = 1;
        // The styles for a fixed effect start at 2, after the rotating default and "None" at 1:
        // effect 0 is style 2, effect 2 is style 4.
        settings.Style = 2 + effect;
        TraceCapture capture;
        start();
        // The effect is run again at the size the show really gave the picture, read from the
        // trace, so the expected bands do not depend on how the picture was scaled. value(0) gives
        // an empty object if no picture was placed, instead of reading past the end.
        const QJsonObject placed = capture.events(QStringLiteral("picture")).value(0);
        // Keeps the invalidated rectangles in the order they arrive. Steps and updates are
        // dropped, since the comparison is about where the bands lie and not about when they are
        // painted.
        struct Bands : wipe::Sink {
            std::vector<wipe::Rect> all;
            void step(int) override { }
            void invalidate(const wipe::Rect &r) override { all.push_back(r); }
            void update() override { }
        } expected;
        wipe::runEffect(effect, intOf(placed, "width"), intOf(placed, "height"), 2, expected);
        // Keeps the comparison from passing on next to nothing: with an empty list the loop below
        // would check no band at all.
        ASSERT_GT(expected.all.size(), 2U);

        // The 1 x 1 corner of the preparation, then the effect's bands in order.
        const QList<QJsonObject> invalidated = capture.events(QStringLiteral("invalidate"));
        // Checked before the loop because the loop reads invalidated at i + 1: expected band 0 is
        // compared with event 1, and the last band with the last event.
        ASSERT_EQ(static_cast<size_t>(invalidated.size()), expected.all.size() + 1);
        for (size_t i = 0; i < expected.all.size(); ++i) {
            const QJsonObject &e = invalidated[static_cast<qsizetype>(i) + 1];
            const wipe::Rect traced{intOf(e, "left"), intOf(e, "top"), intOf(e, "right"), intOf(e, "bottom")};
            ASSERT_EQ(traced, expected.all[i]) << "band " << i;
        }
    }
}

// With one picture there is nothing to change to, so the timer stays off after the reveal and
// TransitionBusy stays set. That flag is the state in which the direct call to ShowTransition
// below has to be turned away.
TEST_F(Show, OnePictureStaysAndASecondRevealIsRefused)
{
    picture(QStringLiteral("SLV0001.SVB"), jpeg(768, 512, Qt::red));
    catalogue({QStringLiteral("SLV0001")});
    settings.Style = 2;
    start();
    EXPECT_EQ(trace.events(QStringLiteral("transition")).size(), 1);
    EXPECT_FALSE(window->tmrShow->isActive());
    EXPECT_TRUE(window->TransitionBusy);
    // Goes through the whole timer trace, because isActive() tells just the present state and
    // would miss a timer that was switched on and off again.
    for (const QJsonObject &e : trace.events(QStringLiteral("timer"))) {
        EXPECT_FALSE(e[QStringLiteral("enabled")].toBool()) << "the timer was enabled";
    }

    // A refused call must leave no trace of itself: no second transition event, the index still at
    // 0 and the timer still off.
    window->ShowTransition(0, 768, 512, 14, 44);
    EXPECT_EQ(trace.events(QStringLiteral("transition")).size(), 1) << "a reveal ran while one was under way";
    EXPECT_EQ(window->PictureIndex, 0);
    EXPECT_FALSE(window->tmrShow->isActive());
}

// The limit applies to the lines of the catalogue, not to the files found: a single picture file
// exists, yet 101 names are counted. They sit at indexes 0 to 100, so the last one kept is the
// 101st line.
TEST_F(Show, OnlyTheFirst101CatalogueLinesAreUsed)
{
    QStringList names;
    for (int i = 1; i <= 150; ++i) {
        // Pads the number with zeros to six digits: 1 becomes P000001 and 150 becomes P000150.
        names.append(QStringLiteral("P%1").arg(i, 6, 10, QLatin1Char('0')));
    }
    catalogue(names);
    picture(QStringLiteral("P000001.SVB"), jpeg(64, 48, Qt::red));
    settings.Style = 1;
    start();
    EXPECT_EQ(window->PictureCount, 101);
    EXPECT_EQ(window->PictureNames.last(), QStringLiteral("P000101"));
}

// PictureIndex is the entry to try next, and MissingCount grows with the entries passed over until
// the index wraps. After start() the index is 1. The first tick passes over 1 and 2, shows 3 and
// leaves 4. The second passes over 4 to 8, wraps, shows 0 and leaves 1.
TEST_F(Show, MissingAndBadPicturesAreSkippedWithinOneTick)
{
    picture(QStringLiteral("SLV0000.SVB"), jpeg(768, 512, Qt::red));
    picture(QStringLiteral("SLV0003.SVB"), jpeg(768, 512, Qt::green));
    // Bad pictures: each loads as no picture and is passed over like a missing file.
    const QByteArray whole = jpeg(768, 512, Qt::blue);
    // A PNG header that claims 100000 x 100000 pixels.
    const QByteArray huge = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000186a0000186a00802000000");
    picture(QStringLiteral("EMPTY00.SVB"), {});
    // Half a JPEG has a valid start, so the format is recognised and the fault appears only while
    // decoding. The noise and the text have no picture signature at all.
    picture(QStringLiteral("CUT0000.SVB"), whole.left(whole.size() / 2));
    picture(QStringLiteral("NOISE00.SVB"), QByteArray(4096, '\x5a'));
    picture(QStringLiteral("TEXT000.SVB"), "SLV0001\r\nSLV0002\r\n");
    picture(QStringLiteral("HUGE000.SVB"), huge + QByteArray(64, '\0'));
    catalogue({QStringLiteral("SLV0000"), QStringLiteral("SLV0001"), QStringLiteral("SLV0002"),
               QStringLiteral("SLV0003"), QStringLiteral("EMPTY00"), QStringLiteral("CUT0000"),
               QStringLiteral("NOISE00"), QStringLiteral("TEXT000"), QStringLiteral("HUGE000")});
    settings.Style = 1;
    start();
    ASSERT_EQ(shownNames(), QStringList{QStringLiteral("SLV0000")});

    // Index 1 and 2 have no file: both are passed over in the same tick.
    window->tmrShowTimer();
    EXPECT_EQ(shownNames().last(), QStringLiteral("SLV0003"));
    EXPECT_EQ(window->PictureIndex, 4);
    EXPECT_EQ(window->MissingCount, 2);

    // The five bad files and the wrap: the next picture shown is the first again.
    window->tmrShowTimer();
    EXPECT_EQ(shownNames().last(), QStringLiteral("SLV0000"));
    EXPECT_EQ(window->MissingCount, 0) << "reset when the index wrapped";
    // The index has wrapped and moved on: entry 0 is on the screen and entry 1 is next.
    EXPECT_EQ(window->PictureIndex, 1);
    // Files that exist leave an image event whether or not they decode: three good loads (SLV0000,
    // SLV0003, SLV0000 again) and the five bad ones. The two missing files leave none.
    EXPECT_EQ(trace.events(QStringLiteral("image")).size(), 3 + 5);
    // A run of bad files must neither end the saver nor stop the cycle, so no end is counted and
    // the timer is on for the next change.
    EXPECT_EQ(ends, 0);
    EXPECT_TRUE(window->tmrShow->isActive());
}

// Speed is in seconds and the interval in milliseconds. Without sound, 0 is raised to 1 and 80
// lowered to 65. With Sound 3 the lower bound is 7, so 3 gives 7000 while 9 stays at 9000. The
// cases at 1 and 65 show that the bounds themselves are allowed.
TEST_F(Show, SpeedIsClampedAtFirstActivation)
{
    picture(QStringLiteral("SLV0001.SVB"), jpeg(64, 48, Qt::red));
    picture(QStringLiteral("SLV0002.SVB"), jpeg(64, 48, Qt::green));
    catalogue({QStringLiteral("SLV0001"), QStringLiteral("SLV0002")});
    const struct {
        int sound, speed, interval;
    } cases[] = {{3, 3, 7000}, {3, 9, 9000}, {0, 0, 1000}, {0, 1, 1000}, {0, 80, 65000}, {0, 65, 65000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "Sound " << c.sound << " Speed " << c.speed);
        settings.Style = 1;
        settings.Sound = static_cast<int16_t>(c.sound);
        settings.Speed = static_cast<int16_t>(c.speed);
        // The bounds are applied as the window starts, so each case needs a window of its own;
        // changing the settings under a running one would not test this.
        start();
        EXPECT_EQ(window->tmrShow->interval(), c.interval);
        EXPECT_TRUE(window->tmrShow->isActive());
        delete window;
        window = nullptr;
    }
}

// A picture stands at least its whole time wherever in a clock second the show
// starts: the time from the end of a reveal (the timer on) to the next change
// (the tick switching it off) is never shorter than the interval.
TEST_F(Show, APictureNeverStandsShorterThanItsTimeWhereverInASecondTheShowStarts)
{
    // Two pictures are needed here: with a single one the timer is never switched on and there is
    // no standing time to measure.
    picture(QStringLiteral("SLV0001.SVB"), jpeg(64, 48, Qt::red));
    picture(QStringLiteral("SLV0002.SVB"), jpeg(64, 48, Qt::green));
    catalogue({QStringLiteral("SLV0001"), QStringLiteral("SLV0002")});
    settings.Style = 1;
    settings.Speed = 1;
    for (const int offset : {50, 250, 450, 650, 850}) {
        SCOPED_TRACE(testing::Message() << "started " << offset << " ms into a second");
        // Past the offset within the current second, or into the next one.
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(QDateTime::currentMSecsSinceEpoch() % 1000 - offset) < 20, 2000);
        // Begins a new trace for each offset, so that the timer events can be read by position: 0,
        // 1 and 2 belong to this start and not to the one before.
        const TraceCapture run;
        start();
        QTRY_VERIFY_WITH_TIMEOUT(run.events(QStringLiteral("timer")).size() >= 3, 5000);
        const auto timer = run.events(QStringLiteral("timer"));
        // The interval set, the timer on once the first picture is revealed, then off at the tick.
        ASSERT_TRUE(timer[1][QStringLiteral("enabled")].toBool());
        ASSERT_FALSE(timer[2][QStringLiteral("enabled")].toBool());
        const qint64 stood = timer[2][QStringLiteral("t")].toInteger() - timer[1][QStringLiteral("t")].toInteger();
        // The bound is one-sided, since a busy machine may deliver a tick late. Timer on at 5250
        // and off at 6250 gives 1000 and passes; off at 6000, on the full clock second, would give
        // 750 and fail.
        EXPECT_GE(stood, 1000);
        delete window;
        window = nullptr;
    }
}

TEST_F(Show, TrueColourOnA256ColourDisplayShowsTheNoticeWhileReducing)
{
    // Set before start(), so that the window finds an 8 bit display when it looks at the colour
    // depth.
    qputenv("SOLVENNA_BITSPIXEL", "8");
    picture(QStringLiteral("SLV0001.SVB"), jpeg(768, 512, Qt::red));
    catalogue({QStringLiteral("slv0001 ")});
    // The catalogue entry is in lower case and ends in a space. The file exists both with that
    // space and under the plain name, so the test does not hang on which of them is opened. The
    // notice must show the name trimmed and in capitals.
    home.write(Images + QStringLiteral("slv0001 .SVB"), jpeg(768, 512, Qt::red));
    settings.Style = 1;
    start();
    EXPECT_TRUE(window->LowColorDisplay);

    // Puts three kinds of event into one list, because their order is the point: the notice has to
    // be up before the slow reduction starts and gone before the picture is revealed.
    QStringList order;
    QString notice;
    for (const QJsonObject &e : trace.events()) {
        const QString ev = e[QStringLiteral("ev")].toString();
        if (ev == QLatin1String("notice")) {
            order.append(e[QStringLiteral("visible")].toBool() ? QStringLiteral("shown") : QStringLiteral("hidden"));
            // Overwritten by each notice event, so the text compared below is the one carried by
            // the event that hides the label.
            notice = e[QStringLiteral("text")].toString();
        } else if (ev == QLatin1String("image_reduce") || ev == QLatin1String("transition")) {
            order.append(ev);
        }
    }
    EXPECT_EQ(order, (QStringList{QStringLiteral("shown"), QStringLiteral("image_reduce"), QStringLiteral("hidden"),
                                  QStringLiteral("transition")}));
    EXPECT_EQ(notice,
              QStringLiteral("SLV0001 was saved in 16.7 Million colors. Now Translating for 256 color display..."));
    EXPECT_LE(window->ImageMan1->ImageColors(), 256) << "the display got the reduced picture";
    EXPECT_FALSE(window->lbl24msg->isVisible());
    // At the bottom, centred.
    const QRect label = window->lbl24msg->geometry();
    // The label's top edge lies 35 pixels above the bottom of the window, at 565 in a window 600
    // high.
    EXPECT_EQ(label.top(), window->height() - 35);
    EXPECT_EQ(label.left(), (window->width() - label.width()) / 2);
}

// --- soundtrack ------------------------------------------------------------------

QStringList mciCommands(const QList<QJsonObject> &events)
{
    // Keeps the order of the trace and puts a marker where a reveal took place, so that one
    // comparison shows which commands came before the picture and which after. Other events are
    // left out.
    QStringList commands;
    for (const QJsonObject &e : events) {
        if (e[QStringLiteral("ev")].toString() == QLatin1String("mci")) {
            commands.append(e[QStringLiteral("command")].toString());
        } else if (e[QStringLiteral("ev")].toString() == QLatin1String("transition")) {
            commands.append(QStringLiteral("(transition)"));
        }
    }
    return commands;
}

// Blocks until sox has written a mono sine tone of 0.4 s, which is 22050 x 0.4 = 8820 samples. A
// sox that cannot be started gives a negative result, so this returns false and the caller skips
// its test.
bool makeTrack(const QString &path)
{
    return QProcess::execute(QStringLiteral("sox"),
                             {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("22050"), QStringLiteral("-c"),
                              QStringLiteral("1"), path, QStringLiteral("synth"), QStringLiteral("0.4"),
                              QStringLiteral("sine"), QStringLiteral("440")})
           == 0;
}

// Needs the event loop: the end of the track is noticed while the QTRY lines below let events run,
// and the handling of that end sends Stop, Prev and Play.
TEST_F(Show, SoundtrackPlaysAfterTheFirstRevealRestartsAtItsEndAndClosesOnInput)
{
    if (!makeTrack(home.file(Images + QStringLiteral("SndTrack.Wav")))) {
        GTEST_SKIP() << "sox is not available";
    }
    // Removes what an earlier process with the same id may have left, before the first Open makes
    // SDL create the file. Old samples would otherwise count towards the size checked below.
    QFile::remove(PlayedAudio);

    picture(QStringLiteral("SLV0001.SVB"), jpeg(64, 48, Qt::red));
    picture(QStringLiteral("SLV0002.SVB"), jpeg(64, 48, Qt::green));
    catalogue({QStringLiteral("SLV0001"), QStringLiteral("SLV0002")});
    settings.Style = 1;
    settings.Sound = 3;
    settings.Speed = 2;
    start();
    EXPECT_EQ(window->tmrShow->interval(), 7000);
    // Asks for up to seven entries but expects six, so an extra command sent right after the track
    // begins to play fails the comparison too.
    EXPECT_EQ(mciCommands(trace.events()).mid(0, 7),
              (QStringList{QStringLiteral("Play"), QStringLiteral("Play"), QStringLiteral("(transition)"),
                           QStringLiteral("Play"), QStringLiteral("Open"), QStringLiteral("Play")}))
        << "the play checks reach a closed device; the track opens and plays after the first reveal";

    // The 0.4 s track ends and starts again from its beginning, more than once.
    QTRY_VERIFY_WITH_TIMEOUT(trace.events(QStringLiteral("mci_done")).size() >= 2, 10000);
    // A separate wait, because the end of a track is traced before the commands that answer it;
    // two ends seen do not yet mean two restarts carried out.
    QTRY_VERIFY_WITH_TIMEOUT(mciCommands(trace.events()).count(QStringLiteral("Prev")) >= 2, 5000);
    const QStringList commands = mciCommands(trace.events());
    // Looks at the first restart. indexOf gives -1 when there was none, and the ASSERT stops the
    // test before that is used as a position.
    const qsizetype stop = commands.indexOf(QStringLiteral("Stop"));
    ASSERT_GE(stop, 0);
    EXPECT_EQ(commands.mid(stop, 3),
              (QStringList{QStringLiteral("Stop"), QStringLiteral("Prev"), QStringLiteral("Play")}));
    EXPECT_TRUE(window->tmrShow->isActive()) << "the timer runs again after the restart";
    // SDL wrote what it played: proof that sound left the player (22050 Hz, 0.4 s, played twice).
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(PlayedAudio).size() > 22050, 5000);

    // Input that ends the saver closes the track first.
    window->InputCount = 3;
    // With three events already counted this one is the fourth, which ends the saver. Close has to
    // be the last command in the trace and the device no longer open.
    window->CheckExit(true);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(mciCommands(trace.events()).last(), QStringLiteral("Close"));
    EXPECT_EQ(window->mmSndTrack->Mode(), MMControl::ModeNotOpen);
    QFile::remove(PlayedAudio);
}

// The counterpart of the test above: there the restart of the track switches the timer on again,
// here, with a single picture, it must leave it off.
TEST_F(Show, ASinglePictureStaysWhenTheSoundtrackStartsAgain)
{
    if (!makeTrack(home.file(Images + QStringLiteral("SndTrack.Wav")))) {
        GTEST_SKIP() << "sox is not available";
    }
    picture(QStringLiteral("SLV0001.SVB"), jpeg(64, 48, Qt::red));
    catalogue({QStringLiteral("SLV0001")});
    settings.Style = 1;
    settings.Sound = 1;
    start();
    QTRY_VERIFY_WITH_TIMEOUT(mciCommands(trace.events()).count(QStringLiteral("Prev")) >= 1, 10000);
    // The restart must not start the timer: its tick would take the picture off the screen.
    EXPECT_FALSE(window->tmrShow->isActive());
    // One picture event in all: the restart has not drawn the picture a second time.
    EXPECT_EQ(trace.events(QStringLiteral("picture")).size(), 1);
    EXPECT_TRUE(window->ImageMan1->isVisible());
}

// --- input ---------------------------------------------------------------------

enum class Target { Window, Picture, Loader };
// Keystroke stands for a press and its release together, and PictureChange is no input at all but
// a tick of the show, which forgives one counted event.
enum class Action { Move, Press, Release, Keystroke, PictureChange };

// One step of a sequence with the state expected after it. The position is relative to the target
// widget and has no meaning for keystrokes and picture changes.
struct Input {
    Target target;
    Action action;
    int x = 0;
    int y = 0;
    int countAfter = 0; ///< InputCount afterwards; -1: the saver has ended
};

// A named run of inputs sent to one window. The count carries over from step to step, so the order
// matters, and a step that ends the saver has to be the last.
struct Sequence {
    const char *what;
    std::vector<Input> inputs;
};

void PrintTo(const Sequence &s, std::ostream *os)
{
    *os << s.what;
}

// Takes the parameter through WithParamInterface because Show is already a test fixture;
// TestWithParam would bring in the test base class a second time.
class Counting : public Show, public ::testing::WithParamInterface<Sequence> {
protected:
    // Delivers the event straight to the widget and returns once it is handled, so the count can
    // be read right after. The real pointer and the keyboard focus play no part.
    void send(const Input &in)
    {
        QWidget *target = in.target == Target::Window    ? static_cast<QWidget *>(window)
                          : in.target == Target::Picture ? static_cast<QWidget *>(window->ImageMan1)
                                                         : static_cast<QWidget *>(window->picShow);
        const QPointF pos(in.x, in.y);
        // The event carries both positions, and they have to agree for a handler that reads the
        // screen position instead of the local one.
        const QPointF global = target->mapToGlobal(pos);
        switch (in.action) {
        case Action::Move: {
            QMouseEvent e(QEvent::MouseMove, pos, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(target, &e);
            break;
        }
        case Action::Press: {
            QMouseEvent e(QEvent::MouseButtonPress, pos, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &e);
            break;
        }
        case Action::Release: {
            // The two button arguments differ on purpose: the left button caused the event, but
            // none is held any more once it is released. For the press above, both name the left
            // button.
            QMouseEvent e(QEvent::MouseButtonRelease, pos, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(target, &e);
            break;
        }
        case Action::Keystroke: {
            QKeyEvent down(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QApplication::sendEvent(target, &down);
            // The press alone may bring the count to four. The release is then not sent, as it
            // would reach a saver that has already ended.
            if (ends == 0) {
                QKeyEvent up(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
                QApplication::sendEvent(target, &up);
            }
            break;
        }
        case Action::PictureChange:
            window->tmrShowTimer();
            break;
        }
    }
};

TEST_P(Counting, EndsOnTheFourthUnforgivenEvent)
{
    picture(QStringLiteral("SLV0001.SVB"), jpeg(768, 512, Qt::red));
    picture(QStringLiteral("SLV0002.SVB"), jpeg(768, 512, Qt::green));
    catalogue({QStringLiteral("SLV0001"), QStringLiteral("SLV0002")});
    settings.Style = 1;
    const Sequence &seq = GetParam();
    // The first input decides how the window is set up: a sequence that begins on the loader must
    // run before any picture is shown, the others after the first reveal.
    if (seq.inputs.front().target == Target::Loader) {
        // Before the first picture the loader covers the whole window.
        window = frmShow::load(settings);
        ASSERT_TRUE(window->picShow->isVisible());
        ASSERT_EQ(window->picShow->geometry(), window->rect());
    } else {
        start();
    }
    int i = 0;
    for (const Input &in : seq.inputs) {
        SCOPED_TRACE(testing::Message() << "input " << i++);
        send(in);
        // Once the saver has ended only the number of ends is checked, and it must be exactly one;
        // the counter is no longer looked at.
        if (in.countAfter < 0) {
            EXPECT_EQ(ends, 1) << "the saver did not end";
        } else {
            EXPECT_EQ(ends, 0) << "the saver ended too soon";
            EXPECT_EQ(window->InputCount, in.countAfter);
        }
    }
}

// Over the black area a move counts if it differs from the first recorded position, not from the
// last: after 5, 5 a move to 6, 5 counts and the return to 5, 5 does not. A record of 0, 0 looks
// like none, so the next move replaces it. Over the picture, a move counts when x and y are both
// above 0, even if repeated. A keystroke counts three, a picture change takes one off but stops at
// 1, and releasing the button on the black area ends the show whatever the count.
INSTANTIATE_TEST_SUITE_P(Sequences, Counting,
                         ::testing::Values(Sequence{"mouse moves over the black area",
                                                    {{Target::Window, Action::Move, 5, 5, 0},
                                                     {Target::Window, Action::Move, 6, 5, 1},
                                                     {Target::Window, Action::Move, 5, 5, 1},
                                                     {Target::Window, Action::Move, 7, 5, 2},
                                                     {Target::Window, Action::Move, 8, 9, 3},
                                                     {Target::Window, Action::Move, 9, 9, -1}}},
                                           Sequence{"a first move onto 0, 0 is recorded again by the next",
                                                    {{Target::Window, Action::Move, 0, 0, 0},
                                                     {Target::Window, Action::Move, 3, 3, 0},
                                                     {Target::Window, Action::Move, 4, 3, 1}}},
                                           Sequence{"keystrokes with a picture change between",
                                                    {{Target::Window, Action::Keystroke, 0, 0, 3},
                                                     {Target::Window, Action::PictureChange, 0, 0, 2},
                                                     {Target::Window, Action::Keystroke, 0, 0, -1}}},
                                           Sequence{"picture changes forgive down to 1 only",
                                                    {{Target::Picture, Action::Press, 5, 5, 1},
                                                     {Target::Picture, Action::Release, 5, 5, 2},
                                                     {Target::Window, Action::PictureChange, 0, 0, 1},
                                                     {Target::Window, Action::PictureChange, 0, 0, 1}}},
                                           Sequence{"a click on the black area ends at once",
                                                    {{Target::Window, Action::Press, 3, 3, 1},
                                                     {Target::Window, Action::Release, 3, 3, -1}}},
                                           Sequence{"two clicks on the picture",
                                                    {{Target::Picture, Action::Press, 100, 100, 1},
                                                     {Target::Picture, Action::Release, 100, 100, 2},
                                                     {Target::Picture, Action::Press, 100, 100, 3},
                                                     {Target::Picture, Action::Release, 100, 100, -1}}},
                                           Sequence{"movement over the picture, except its leftmost column and top row",
                                                    {{Target::Picture, Action::Move, 0, 50, 0},
                                                     {Target::Picture, Action::Move, 50, 0, 0},
                                                     {Target::Picture, Action::Move, 50, 50, 1},
                                                     {Target::Picture, Action::Move, 50, 50, 2},
                                                     {Target::Picture, Action::Move, 1, 1, 3},
                                                     {Target::Picture, Action::Move, 2, 1, -1}}},
                                           Sequence{"mouse actions on the loader before the first picture do not count",
                                                    {{Target::Loader, Action::Move, 10, 10, 0},
                                                     {Target::Loader, Action::Move, 20, 30, 0},
                                                     {Target::Loader, Action::Press, 20, 30, 0},
                                                     {Target::Loader, Action::Release, 20, 30, 0},
                                                     {Target::Window, Action::Keystroke, 0, 0, 3}}}));

} // namespace
