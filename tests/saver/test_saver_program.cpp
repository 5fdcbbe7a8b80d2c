// The real program in saver mode: its endings (offscreen), and a show on an
// X display (Xvfb) with and without a window manager, watched through
// screenshots and ended with xdotool; filling larger and high-density screens.
#include "bandcoverage.h"
#include "components/imageman/resample.h"
#include "design/transitions.h"
#include "support/bytefields.h"
#include "support/detail.h"
#include "support/imagebytes.h"
#include "support/program.h"
#include "support/testhome.h"
#include "support/xvfb.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

#include <xcb/xcb.h>

namespace {

// Path below the test home where a test puts the pictures and the catalogue. It is the place that
// Ini names as C:\SOLVENNA\IMAGES, with "c" standing for the drive, so the two have to change
// together.
const QString Images = QStringLiteral("c/solvenna/images/");
// Ends in a line break, so that a test can append its own settings directly, as in Ini +
// "STYLE=2\r\nSPEED=1\r\n".
const QByteArray Ini = "IMG_DIR=C:\\SOLVENNA\\IMAGES\r\nMAIN_DIR=C:\\SOLVENNA\r\n";
// Differs from SystemIniOff in the value after "scrnsave.exe=" and nowhere else. The two are
// compared byte for byte, so the blank line, the remark and the CRLF endings have to survive the
// program's rewrite as well.
const QByteArray SystemIni = "[boot]\r\nshell=progman.exe\r\nscrnsave.exe=C:\\WINDOWS\\SSSOLVEN.SCR\r\n"
                             "\r\n[386Enh]\r\n; keep me\r\nwoafont=dosapp.fon\r\n";
const QByteArray SystemIniOff = "[boot]\r\nshell=progman.exe\r\nscrnsave.exe=\r\n"
                                "\r\n[386Enh]\r\n; keep me\r\nwoafont=dosapp.fon\r\n";

/** A picture with a different colour in each quarter, so that a wrong offset shows. */
QImage pattern(int width, int height)
{
    // The image starts with undefined contents; the four rectangles below have to cover it
    // completely.
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height / 2, QColor(200, 40, 40));
    // The right and lower parts take what integer halving leaves over, so odd sizes have no
    // unpainted column or row: a width of 637 is split into 318 and 319.
    painter.fillRect(width / 2, 0, width - width / 2, height / 2, QColor(40, 200, 40));
    painter.fillRect(0, height / 2, width / 2, height - height / 2, QColor(40, 40, 200));
    painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, QColor(220, 220, 60));
    return image;
}

QByteArray jpeg(const QImage &image)
{
    // JPEG loses detail even at this quality, so a test compares the screen with the decoded file
    // or within the tolerance of near(), not with the colours that pattern() painted.
    return imageBytes(image, "jpeg", 95);
}

// Returns the event of this name that is expected once in the run. A different number is recorded
// as a failure without stopping the test; with none found the result is an empty object, whose
// fields then fail the caller's comparisons instead of crashing it.
QJsonObject only(const ProgramRun &run, const char *name)
{
    const auto found = run.events(QString::fromLatin1(name));
    EXPECT_EQ(found.size(), 1) << name;
    return found.isEmpty() ? QJsonObject() : found.first();
}

TEST(SaverEndings, NothingToShowSaysSoAndEmptiesTheSaverEntry)
{
    // The box texts are compared character by character, including the double spaces between
    // sentences.
    const QString nothing = QStringLiteral("No Solvenna Screen Saver images have been selected.  Run the Solvenna "
                                           "Screen Saver to choose your images.  The Screen Saver has be turned off.");
    const QString notFound = QStringLiteral(
        "No Solvenna Screen Saver images (*.svb) were found in the C:\\SOLVENNA\\IMAGES directory.  The Solvenna "
        "Screen Saver has been turned OFF.  Run Solvenna to recreate the images.");
    // How the catalogue is prepared: None leaves it out, File writes the case's lines, Fifo puts a
    // named pipe in its place.
    enum Catalogue { None, File, Fifo };
    const struct {
        const char *what;
        Catalogue catalogue;
        QByteArray lines;
        QString text;
        QString title;
    } cases[] = {
        {"no catalogue, no pictures: an empty one is made",
         None,
         {},
         nothing,
         QStringLiteral("No Solvenna Screen Saver Images Selected")},
        {"empty catalogue", File, {}, nothing, QStringLiteral("No Solvenna Screen Saver Images Selected")},
        {"no file for any name", File, "SLV0001\r\nSLV0002\r\nSLV0003\r\n", notFound,
         QStringLiteral("Solvenna Screen Saver Images Not Found")},
        {"blank and over-long names", File, "\r\n" + QByteArray(5000, 'A') + "\r\n", notFound,
         QStringLiteral("Solvenna Screen Saver Images Not Found")},
        {"a catalogue that cannot be read (a FIFO without writer) reads as empty",
         Fifo,
         {},
         nothing,
         QStringLiteral("No Solvenna Screen Saver Images Selected")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new home for each case, because the run rewrites system.ini and may create the
        // catalogue; nothing of that may reach the next case.
        TestHome home;
        home.write(QStringLiteral("c/windows/Solvenna.ini"), Ini);
        home.write(QStringLiteral("c/windows/system.ini"), SystemIni);
        home.mkdir(Images);
        if (c.catalogue == File) {
            home.write(Images + QStringLiteral("Solvenna.dat"), c.lines);
        } else if (c.catalogue == Fifo) {
            // Opening a FIFO for reading normally blocks until somebody opens it for writing, and
            // here nobody does. A program that simply opened the catalogue would hang before its
            // message box.
            ASSERT_EQ(::mkfifo(QFile::encodeName(home.file(Images + QStringLiteral("Solvenna.dat"))).constData(), 0600),
                      0);
        }
        const ProgramRun run = runProgram({}, home.environment());
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0);

        const QJsonObject box = only(run, "msgbox");
        EXPECT_EQ(box[QStringLiteral("text")].toString(), c.text);
        EXPECT_EQ(box[QStringLiteral("title")].toString(), c.title);
        EXPECT_EQ(box[QStringLiteral("flags")].toInt(), 48);
        EXPECT_EQ(run.events(QStringLiteral("beep")).size(), 1);
        EXPECT_EQ(home.read(QStringLiteral("c/windows/system.ini")), SystemIniOff) << "only the saver entry changes";
        // In the case without a catalogue the test wrote none, so its existence here shows that
        // the program made it.
        EXPECT_TRUE(QFileInfo::exists(home.file(Images + QStringLiteral("Solvenna.dat"))));
        EXPECT_TRUE(run.events(QStringLiteral("picture")).isEmpty());

        // Pointer: hidden for the show, shown around the box, and shown at the end.
        QList<int> counts;
        for (const QJsonObject &e : run.events(QStringLiteral("cursor"))) {
            counts.append(e[QStringLiteral("count")].toInt());
        }
        // Comparing the whole list also catches a surplus or missing call: the hides and shows
        // have to balance, ending at 0.
        EXPECT_EQ(counts, (QList<int>{-1, 0, -1, 0}));
        const auto topmost = run.events(QStringLiteral("topmost"));
        ASSERT_FALSE(topmost.isEmpty());
        // The last event decides, since the state may be switched several times in a run; at the
        // end the window must no longer be topmost.
        EXPECT_FALSE(topmost.last()[QStringLiteral("on")].toBool());
    }
}

// --- on an X display ---------------------------------------------------------------

/** The program running in the background, watched through its trace. */
class LiveProgram {
public:
    /** extra: more environment, e.g. QT_SCALE_FACTOR. */
    LiveProgram(const TestHome &home, const XvfbServer &x, const QProcessEnvironment &extra = {})
        : m_trace(home.traceFile())
        , m_env(extra)
    {
        // Several runs may share one home, as when shownAlone() is called twice. Events left by
        // the earlier run would satisfy a wait before the new program had done anything.
        QFile::remove(m_trace);
        QProcessEnvironment env = home.environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), x.display());
        // Inserted last, so that the caller's values win over those of the home and over the two
        // set above.
        env.insert(m_env);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        // Does not wait for the process to come up. A program that could not be started shows
        // itself by its events never arriving.
        m_process.start(QStringLiteral(SOLVENNA_PROGRAM), {});
    }
    ~LiveProgram()
    {
        // Reached with the process alive when a test stops early or needs no orderly ending, as in
        // shownAlone(). Waiting after the kill makes sure that the process is gone before another
        // one uses the same home and display.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    // Reads the trace file anew on each call, so a condition polled in a wait sees what has been
    // added since. Two calls may therefore see different lengths; where positions or several kinds
    // of event must fit together, take all() once and work on that copy.
    QList<QJsonObject> events(const QString &name) const { return traceEvents(readTrace(m_trace), name); }
    QList<QJsonObject> all() const { return readTrace(m_trace); }
    // Follows what QProcess has noticed so far, so it can lag a little behind the real end of the
    // process.
    bool running() const { return m_process.state() == QProcess::Running; }
    // Waits up to ms milliseconds. Call it once per run: waitForFinished() returns false on a
    // timeout, but also for a process whose end QProcess has already registered.
    bool finished(int ms) { return m_process.waitForFinished(ms); }
    int exitCode() const { return m_process.exitCode(); }
    // The process must be running. Without one processId() is 0, and kill() with 0 would send the
    // signal to the test's own process group.
    void signal(int number) const { ::kill(static_cast<pid_t>(m_process.processId()), number); }

private:
    QString m_trace;
    QProcessEnvironment m_env;
    QProcess m_process;
};

/** How far the screen matches the picture placed at (left, top), 14 pixels in from its edges, and black around it. */
struct Look {
    int matchingRows = 0; ///< rows of the inset that show the picture
    int blackRows = 0;    ///< rows of the inset that are still black
    // Starts true and is cleared by the first probed pixel that is not exactly black.
    bool blackOutside = true;
};

bool near(QRgb a, QRgb b)
{
    // Each channel may differ by up to 39, which absorbs JPEG and scaling noise. The colours of
    // pattern() stay apart: red (200, 40, 40) and green (40, 200, 40) differ by 160 in two
    // channels, and each of the four has a channel of at least 200 to set it off from black.
    return qAbs(qRed(a) - qRed(b)) < 40 && qAbs(qGreen(a) - qGreen(b)) < 40 && qAbs(qBlue(a) - qBlue(b)) < 40;
}

// Samples each row of the inset at every 37th pixel and sorts it into matching, black or neither.
// The picture has to lie completely on the screen at (left, top), because the pixels are read
// without a range check.
Look look(const QImage &screen, const QImage &picture, int left, int top)
{
    Look l;
    for (int y = 14; y < picture.height() - 14; y += 1) {
        int match = 0;
        int black = 0;
        int samples = 0;
        for (int x = 20; x < picture.width() - 20; x += 37) {
            const QRgb shown = screen.pixel(left + x, top + y);
            match += near(shown, picture.pixel(x, y)) ? 1 : 0;
            black += near(shown, qRgb(0, 0, 0)) ? 1 : 0;
            ++samples;
        }
        // A row counts when all its samples agree, so a row that is revealed in part adds to
        // neither number. For a picture 768 wide that is 20 samples, from x = 20 to x = 723.
        l.matchingRows += match == samples ? 1 : 0;
        l.blackRows += black == samples ? 1 : 0;
    }
    // For a picture at (14, 44) on 800 x 600 the probes are (2, 2), (13, 144), (19, 49) and (797,
    // 597). The third lies within the picture's rectangle but in the 14 pixel margin around the
    // inset, which has to stay black too.
    for (const QPoint p : {QPoint(2, 2), QPoint(left - 1, top + 100), QPoint(left + 5, top + 5),
                           QPoint(screen.width() - 3, screen.height() - 3)}) {
        // A picture at the screen's left edge makes left - 1 negative; that probe is then left
        // out.
        if (p.x() >= 0 && p.y() >= 0 && screen.pixel(p) != qRgb(0, 0, 0)) {
            l.blackOutside = false;
        }
    }
    return l;
}

// The parameter is the name of the window manager to start; with an empty name the test runs
// without one.
class SaverOnX : public ::testing::TestWithParam<const char *> { };

TEST_P(SaverOnX, RevealsBandByBandAndEndsOnMouseMovement)
{
    XvfbServer x(QStringLiteral("800x600x24"));
    if (!x.isRunning()) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    const QString wm = QString::fromLatin1(GetParam());
    if (!wm.isEmpty() && !x.startWindowManager(wm)) {
        GTEST_SKIP() << wm.toStdString() << " is not available";
    }
    TestHome home;
    home.write(QStringLiteral("c/windows/Solvenna.ini"), Ini + "STYLE=2\r\nSPEED=1\r\n");
    // The references are the files as decoded, so that only placement and revealing are compared.
    const QByteArray firstFile = jpeg(pattern(768, 512));
    // Converted to RGB32 so that look() compares plain pixel values.
    const QImage first = QImage::fromData(firstFile).convertToFormat(QImage::Format_RGB32);
    home.write(Images + QStringLiteral("SLV0001.SVB"), firstFile);
    // Mirrored left to right, so that the second picture cannot pass for the first in a
    // screenshot.
    home.write(Images + QStringLiteral("SLV0002.SVB"), jpeg(pattern(768, 512).mirrored(true, false)));
    home.write(Images + QStringLiteral("Solvenna.dat"), "SLV0001\r\nSLV0002\r\n");

    LiveProgram program(home, x);
    // During the first reveal: a good part of the bands is on the screen, not all.
    QTRY_VERIFY_WITH_TIMEOUT(program.events(QStringLiteral("update")).size() > 60, 20000);
    // Taken before the trace is asked whether the reveal is over. If no transition has been traced
    // even after the grab, the screenshot certainly dates from the reveal; the other order would
    // leave a gap in which it could end.
    const QImage during = x.grab();
    ASSERT_FALSE(during.isNull());
    const bool stillRevealing = program.events(QStringLiteral("transition")).isEmpty();
    QTRY_VERIFY_WITH_TIMEOUT(!program.events(QStringLiteral("transition")).isEmpty(), 20000);
    // The transition event marks the end of the first reveal. This grab has to follow directly,
    // while the first picture is still standing.
    const QImage after = x.grab();

    const auto placed = program.events(QStringLiteral("picture"));
    ASSERT_FALSE(placed.isEmpty());
    EXPECT_EQ(placed[0][QStringLiteral("left")].toInt(), 14);
    EXPECT_EQ(placed[0][QStringLiteral("top")].toInt(), 44);
    const Look part = look(during, first, 14, 44);
    EXPECT_TRUE(stillRevealing) << "the reveal was over before 60 of its 243 bands had been seen";
    // Both limits leave room for timing. Of the 484 rows of the inset more than 100 must show the
    // picture and more than 100 must still be black, wherever between the first and the last bands
    // the grab fell.
    EXPECT_GT(part.matchingRows, 100) << "the top of the picture is revealed";
    EXPECT_GT(part.blackRows, 100) << "its bottom is still black";
    const Look whole = look(after, first, 14, 44);
    // look() visits the rows 14 to 497 of the 512, which makes 512 - 28 = 484; each of them has to
    // match at all its samples.
    EXPECT_EQ(whole.matchingRows, 512 - 28) << "the whole inset shows the picture after the reveal";
    EXPECT_TRUE(whole.blackOutside);

    EXPECT_EQ(program.events(QStringLiteral("transition")).first()[QStringLiteral("steps")].toInt(), 243);

    // The grab holds keyboard and pointer; xdotool's input still reaches the saver.
    const auto grab = program.events(QStringLiteral("grab"));
    ASSERT_FALSE(grab.isEmpty());
    EXPECT_EQ(grab.first()[QStringLiteral("keyboard")].toInt(), 0);
    EXPECT_EQ(grab.first()[QStringLiteral("pointer")].toInt(), 0);
    // One movement is not enough, because the first one merely gives the saver a position to
    // compare with. Each round goes to a new point, (100, 50), (137, 61) and so on, and the loop
    // stops as soon as the program is seen to have ended.
    for (int i = 0; i < 6 && program.running(); ++i) {
        x.run(QStringLiteral("xdotool"),
              {QStringLiteral("mousemove"), QString::number(100 + 37 * i), QString::number(50 + 11 * i)});
    }
    ASSERT_TRUE(program.finished(20000)) << "mouse movement did not end the saver";
    EXPECT_EQ(program.exitCode(), 0);
    const auto cursor = program.events(QStringLiteral("cursor"));
    ASSERT_FALSE(cursor.isEmpty());
    EXPECT_EQ(cursor.first()[QStringLiteral("count")].toInt(), -1);
    EXPECT_EQ(cursor.last()[QStringLiteral("count")].toInt(), 0) << "the pointer is shown again";
    EXPECT_FALSE(program.events(QStringLiteral("topmost")).last()[QStringLiteral("on")].toBool());
    // Once the program is gone the display takes input from anyone again.
    EXPECT_EQ(x.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("5")}),
              0);
}

std::string windowManagerName(const ::testing::TestParamInfo<const char *> &param)
{
    // GoogleTest does not accept an empty name for a parameter, so the run without a window
    // manager is called "none".
    return *param.param ? param.param : "none";
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, SaverOnX, ::testing::Values("", "openbox"), windowManagerName);

/** A silent wave file of `ms` milliseconds: 16-bit mono at 22050 Hz. */
QByteArray silentWave(int ms)
{
    // Dividing before doubling keeps the count a whole number of 2-byte samples: 1000 ms give
    // 22050 samples and 44100 bytes. The product is computed in 32 bits without sign, which limits
    // ms to 194783, a little over three minutes.
    const quint32 bytes = 22050u * ms / 1000 * 2;
    // The RIFF size counts what follows it: 36 bytes of headers and the samples, 44136 for one
    // second. 44100 is the byte rate, 22050 samples of 2 bytes. Zero bytes are silence in 16-bit
    // samples.
    return "RIFF" + le32(36 + bytes) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(22050) + le32(44100) + le16(2)
           + le16(16) + "data" + le32(bytes) + QByteArray(int(bytes), '\0');
}

/** Trace positions of the "Play" commands that start the track again after its end (each one follows a "Prev"). */
QList<qsizetype> restarts(const QList<QJsonObject> &trace)
{
    QList<qsizetype> found;
    QString previous;
    for (qsizetype i = 0; i < trace.size(); ++i) {
        if (trace[i][QStringLiteral("ev")].toString() != QLatin1String("mci")) {
            // Other events are passed over without touching previous, so a picture traced between
            // "Prev" and "Play" does not break up the pair.
            continue;
        }
        const QString command = trace[i][QStringLiteral("command")].toString();
        if (command == QLatin1String("Play") && previous == QLatin1String("Prev")) {
            found.append(i);
        }
        // Set after the test above, which needs the command before this one.
        previous = command;
    }
    return found;
}

// Counts the picture events strictly after the given index; a position at or beyond the last event
// gives 0.
qsizetype picturesAfter(const QList<QJsonObject> &trace, qsizetype position)
{
    qsizetype count = 0;
    for (qsizetype i = position + 1; i < trace.size(); ++i) {
        count += trace[i][QStringLiteral("ev")].toString() == QLatin1String("picture") ? 1 : 0;
    }
    return count;
}

TEST(SaverSoundtrack, PicturesGoOnChangingAtTheirPaceWhileAShorterTrackLoops)
{
    XvfbServer x(QStringLiteral("640x480x24"));
    if (!x.isRunning()) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    TestHome home;
    home.write(QStringLiteral("c/windows/Solvenna.ini"), Ini + "STYLE=1\r\nSPEED=1\r\nSOUND=1\r\n");
    const QByteArray file = jpeg(pattern(64, 48));
    QByteArray catalogue;
    // The digit completes a four-digit number, so this way of building names holds up to 9
    // pictures. All share one small file, since the test counts picture events and does not look
    // at the screen.
    for (int i = 1; i <= 6; ++i) {
        const QByteArray name = "SLV000" + QByteArray::number(i);
        home.write(Images + QString::fromLatin1(name) + QStringLiteral(".SVB"), file);
        catalogue += name + "\r\n";
    }
    home.write(Images + QStringLiteral("Solvenna.dat"), catalogue);
    home.write(Images + QStringLiteral("SndTrack.Wav"), silentWave(1000));

    // A picture's time two and a half times the track's, so that the track ends
    // at least twice while each picture stands (a real show clamps it to 7 s).
    QProcessEnvironment env;
    // SDL's dummy driver plays without a sound device, so the test does not depend on the
    // machine's audio.
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    env.insert(QStringLiteral("SOLVENNA_SOAK_INTERVAL_MS"), QStringLiteral("2500"));
    LiveProgram program(home, x, env);

    QTRY_VERIFY_WITH_TIMEOUT(restarts(program.all()).size() >= 2, 30000);
    // The trace file only grows while the program runs, so this index still points at the same
    // event in the longer traces read below.
    const qsizetype secondRestart = restarts(program.all())[1];
    // Without the hold the track's every end started the picture's count afresh: no picture came after the first.
    QTRY_VERIFY_WITH_TIMEOUT(picturesAfter(program.all(), secondRestart) >= 2, 30000);

    // Among the changes the track goes on looping.
    const qsizetype seen = program.all().size();
    QTRY_VERIFY_WITH_TIMEOUT(restarts(program.all()).last() >= seen, 30000);
    EXPECT_TRUE(program.running());
}

TEST(SaverPlacement, FixedSizesCentredOnBothScreenSizes)
{
    // The expected left edges lie 2 pixels left of the exact middle: (800 - 768) / 2 = 16 becomes
    // 14, (800 - 400) / 2 = 200 becomes 198 and (640 - 320) / 2 = 160 becomes 158. The 637 wide
    // picture, with 3 pixels to spare, is expected at 0.
    const struct {
        const char *screen;
        int landscapeLeft, landscapeTop, landscapeWidth, landscapeZoom;
        int portraitLeft, portraitTop, portraitWidth, portraitZoom;
    } cases[] = {
        {"640x480x24", 0, 27, 637, 83, 158, 0, 320, 62},
        {"800x600x24", 14, 44, 768, 100, 198, 0, 400, 78},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.screen);
        XvfbServer x(QString::fromLatin1(c.screen));
        if (!x.isRunning()) {
            GTEST_SKIP() << "Xvfb is not available";
        }
        TestHome home;
        home.write(QStringLiteral("c/windows/Solvenna.ini"), Ini + "STYLE=1\r\nSPEED=1\r\n");
        const QByteArray landscapeFile = jpeg(pattern(768, 512));
        // Decoded from the same bytes that the program reads, so that JPEG losses are on both
        // sides of the comparison.
        const QImage landscape = QImage::fromData(landscapeFile);
        home.write(Images + QStringLiteral("SLV0001.SVB"), landscapeFile);
        home.write(Images + QStringLiteral("SLV0002.SVB"), jpeg(pattern(512, 768)));

        LiveProgram program(home, x);
        QTRY_VERIFY_WITH_TIMEOUT(!program.events(QStringLiteral("transition")).isEmpty(), 20000);
        // Has to be taken before the wait for the second picture, which replaces the first on the
        // screen.
        const QImage shown = x.grab();
        QTRY_VERIFY_WITH_TIMEOUT(program.events(QStringLiteral("picture")).size() >= 2, 20000);
        const auto placed = program.events(QStringLiteral("picture"));
        EXPECT_EQ(placed[0][QStringLiteral("name")].toString(), QStringLiteral("SLV0001"));
        EXPECT_EQ(placed[0][QStringLiteral("left")].toInt(), c.landscapeLeft);
        EXPECT_EQ(placed[0][QStringLiteral("top")].toInt(), c.landscapeTop);
        EXPECT_EQ(placed[0][QStringLiteral("width")].toInt(), c.landscapeWidth);
        EXPECT_EQ(placed[0][QStringLiteral("zoom")].toInt(), c.landscapeZoom);
        EXPECT_EQ(placed[1][QStringLiteral("left")].toInt(), c.portraitLeft);
        EXPECT_EQ(placed[1][QStringLiteral("top")].toInt(), c.portraitTop);
        EXPECT_EQ(placed[1][QStringLiteral("width")].toInt(), c.portraitWidth);
        EXPECT_EQ(placed[1][QStringLiteral("zoom")].toInt(), c.portraitZoom);

        // "None" draws the picture whole at once, zoomed, at its place.
        const QImage expected = landscape.scaled(landscape.size() * c.landscapeZoom / 100, Qt::IgnoreAspectRatio,
                                                 Qt::SmoothTransformation);
        int matching = 0;
        for (int y = 5; y < expected.height() - 5; y += 25) {
            for (int xx = 5; xx < expected.width() - 5; xx += 25) {
                matching += near(shown.pixel(c.landscapeLeft + xx, c.landscapeTop + y), expected.pixel(xx, y)) ? 1 : 0;
            }
        }
        // The number of grid points the loops visit, from 5 to at most size - 6 in steps of 25.
        // For 768 x 512 that is 31 * 21 = 651, so more than 618 have to match; the rest is
        // allowance for points near the edges between the colours.
        const int samples = ((expected.height() - 11) / 25 + 1) * ((expected.width() - 11) / 25 + 1);
        EXPECT_GT(matching, samples * 95 / 100);
        // The pixel just above the middle of the picture. Both landscape placements leave room at
        // the top, 27 and 44 pixels, so the coordinate stays on the screen.
        EXPECT_EQ(shown.pixel(c.landscapeLeft + expected.width() / 2, c.landscapeTop - 1), qRgb(0, 0, 0));
        // Onto the black area (the first movement there only records the position), then a click.
        x.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("1"), QStringLiteral("1"),
                                          QStringLiteral("click"), QStringLiteral("1")});
        EXPECT_TRUE(program.finished(20000)) << "a click did not end the saver";
    }
}

// --- filling larger screens ----------------------------------------------------------

int field(const QJsonObject &e, const char *name)
{
    return e.value(QLatin1String(name)).toInt();
}

QRect placementOf(const QJsonObject &picture)
{
    // QRect takes a width and a height here, unlike wipe::Rect, which is filled with right and
    // bottom edges.
    return {field(picture, "left"), field(picture, "top"), field(picture, "width"), field(picture, "height")};
}

/** The rectangles each reveal invalidated (device pixels), in order: first the corner that prepares it, then its bands.
 */
QList<std::vector<wipe::Rect>> revealBands(const QList<QJsonObject> &trace)
{
    QList<std::vector<wipe::Rect>> reveals;
    std::vector<wipe::Rect> current;
    bool inReveal = false;
    for (const QJsonObject &e : trace) {
        const QString ev = e[QStringLiteral("ev")].toString();
        if (ev == QStringLiteral("picture")) {
            current.clear();
            inReveal = true;
        } else if (ev == QStringLiteral("invalidate") && inReveal) {
            // Right and bottom lie just outside the rectangle: a band from 28 to 32 and one from
            // 32 to 36 touch without overlapping.
            current.push_back({field(e, "left"), field(e, "top"), field(e, "right"), field(e, "bottom")});
        } else if (ev == QStringLiteral("transition") && inReveal) {
            reveals.append(current);
            // What is invalidated after the reveal is over no longer belongs to its bands.
            inReveal = false;
        }
    }
    return reveals;
}

/**
 * Runs the show with these settings on a catalogue of SLV0001 alone, whose
 * picture files are there already. @return the screen once it has been
 * revealed, null when it was not; trace: the run's events
 */
QImage shownAlone(const TestHome &home, const XvfbServer &x, const QByteArray &options, QList<QJsonObject> *trace,
                  const QProcessEnvironment &env = {})
{
    // Replaces the settings and the catalogue that the home had before. The options have to bring
    // their own line ends, and SPEED is already set here.
    home.write(QStringLiteral("c/windows/Solvenna.ini"), Ini + "SPEED=1\r\n" + options);
    home.write(Images + QStringLiteral("Solvenna.dat"), "SLV0001\r\n");
    LiveProgram program(home, x, env);
    if (!QTest::qWaitFor([&] { return !program.events(QStringLiteral("transition")).isEmpty(); }, 30000)) {
        // A null image tells the caller that no reveal was completed in time; *trace is then left
        // as it was.
        return {};
    }
    *trace = program.all();
    // The screenshot is made before the local program object is destroyed, so the show is still on
    // the display; only then does its destructor kill the process.
    return x.grab();
}

// The rectangles follow from the scale. For 1920 x 1080 it is the smaller of 1920 / 800 = 2.4 and
// 1080 / 600 = 1.8. The scaled design is 1440 wide, which leaves 240 at each side, so the
// landscape's left edge is 240 + 14 * 1.8 = 265.2, taken as 265, and its top 44 * 1.8 = 79.2,
// taken as 79. Its size 1382.4 x 921.6 becomes 1382 x 922.
struct FillCase {
    const char *screen;
    double scale;    ///< 1: the design as it is
    QRect landscape; ///< where a 768 x 512 picture is shown
    QRect portrait;  ///< where a 512 x 768 picture is shown
};

// GoogleTest finds this by its name and parameter type and uses it in messages; without it the
// structure would be printed as raw bytes.
void PrintTo(const FillCase &c, std::ostream *os)
{
    *os << c.screen;
}

// GoogleTest builds a new fixture for each test and parameter, so each starts with its own display
// and an empty home. SetUp() prepares the two picture files in memory; the tests decide under
// which names they go into the home.
class SaverFill : public ::testing::TestWithParam<FillCase> {
protected:
    void SetUp() override
    {
        x = std::make_unique<XvfbServer>(QString::fromLatin1(GetParam().screen));
        if (!x->isRunning()) {
            // Skipping in SetUp() also keeps the test body from running, so the tests may use x
            // without asking again.
            GTEST_SKIP() << "Xvfb is not available";
        }
        landscapeFile = jpeg(pattern(768, 512));
        portraitFile = jpeg(pattern(512, 768).mirrored(true, false));
    }
    // For a test that writes its own catalogue and starts the program itself. revealed() does not
    // need it: shownAlone() writes the settings file anew.
    void settings(const QByteArray &options)
    {
        home.write(QStringLiteral("c/windows/Solvenna.ini"), Ini + "SPEED=1\r\nFILL_SCREEN=1\r\n" + options);
    }
    /** The screen once the only picture of the catalogue has been revealed by style (the Style setting). */
    QImage revealed(const QByteArray &file, int style, QList<QJsonObject> *trace)
    {
        home.write(Images + QStringLiteral("SLV0001.SVB"), file);
        return shownAlone(home, *x, "FILL_SCREEN=1\r\nSTYLE=" + QByteArray::number(style) + "\r\n", trace);
    }

    std::unique_ptr<XvfbServer> x;
    TestHome home;
    QByteArray landscapeFile;
    QByteArray portraitFile;
};

TEST_P(SaverFill, EveryEffectsBandsTileTheScaledDisplayInItsStepCount)
{
    const FillCase &c = GetParam();
    // With STYLE=0 the show takes the effects in turn, starting with effect 0; the loop below
    // checks that order.
    settings("STYLE=0\r\n");
    home.write(Images + QStringLiteral("SLV0001.SVB"), landscapeFile);
    home.write(Images + QStringLiteral("SLV0002.SVB"), portraitFile);
    // Three pictures against eight effects in turn: 24 reveals show each effect on both shapes.
    home.write(Images + QStringLiteral("Solvenna.dat"), "SLV0001\r\nSLV0002\r\nSLV0001\r\n");
    QProcessEnvironment fast;
    fast.insert(QStringLiteral("SOLVENNA_SOAK_INTERVAL_MS"), QStringLiteral("1"));
    LiveProgram program(home, *x, fast);
    QTRY_VERIFY_WITH_TIMEOUT(program.events(QStringLiteral("transition")).size() >= 24, 120000);
    // One reading serves all three lists, so that the same index means the same reveal in each.
    // The show goes on meanwhile and may have traced more than 24.
    const QList<QJsonObject> trace = program.all();
    const QList<QJsonObject> placed = traceEvents(trace, QStringLiteral("picture"));
    const QList<QJsonObject> transitions = traceEvents(trace, QStringLiteral("transition"));
    QList<std::vector<wipe::Rect>> reveals = revealBands(trace);
    ASSERT_GE(reveals.size(), 24);
    for (std::vector<wipe::Rect> &rects : reveals) {
        ASSERT_FALSE(rects.empty());
        // Drops the corner that prepares the reveal. It is not one of the wipe's bands and would
        // count as an overlap against the design.
        rects.erase(rects.begin());
    }
    for (int i = 0; i < 24; ++i) {
        // The portrait is the second of the three catalogue entries.
        const bool portrait = i % 3 == 1;
        const int style = i % wipe::EffectCount;
        SCOPED_TRACE(testing::Message() << wipe::effectName(style) << (portrait ? " portrait" : " landscape"));
        ASSERT_EQ(field(transitions[i], "style"), style);
        const QRect place = placementOf(placed[i]);
        EXPECT_EQ(place, portrait ? c.portrait : c.landscape);
        // The trace carries a scale only when the show is scaled, so on 800 x 600 the field has to
        // be absent, not 1.
        EXPECT_EQ(placed[i].contains(QStringLiteral("scale")), c.scale != 1);

        // The design's wipe on the design's display, against what the show invalidated on its own.
        const QSize design = portrait ? QSize(400, 600) : QSize(768, 512);
        const std::vector<wipe::Rect> expected = designRects(style, design.width(), design.height());
        // Computed from the design's size alone, without c.scale: a larger screen gets larger
        // bands, not more of them.
        EXPECT_EQ(field(transitions[i], "steps"), wipe::effectLoop(style, design.width(), design.height(), 2).count())
            << "the step count stays";
        EXPECT_EQ(reveals[i].size(), expected.size());
        // The bands are measured from the display's own corner, not the screen's, so the size of
        // the display is enough here.
        const Coverage shown(reveals[i], place.width(), place.height());
        EXPECT_EQ(shown.outside, 0) << "bands outside the display";
        // The total number of rectangles would not show a band that is shifted or rounded wrongly.
        // This compares, pixel by pixel, how often each place is covered with how often the design
        // covers it.
        EXPECT_EQ(pixelsCountedOtherwise(shown, Coverage(expected, design.width(), design.height()), c.scale), 0)
            << "device pixels with a seam, gap or overlap the design does not have";
    }
}

TEST_P(SaverFill, TheRevealedPictureIsThePictureDrawnWhole)
{
    const FillCase &c = GetParam();
    const struct {
        const char *what;
        QByteArray file;
        int style; ///< the Style setting of the wiped reveal
        QRect place;
    } shapes[] = {
        {"landscape, From Top", landscapeFile, 2, c.landscape},
        {"portrait, Horizontal From Center", portraitFile, 7, c.portrait},
    };
    for (const auto &shape : shapes) {
        SCOPED_TRACE(shape.what);
        QList<QJsonObject> wholeTrace;
        // The same file is shown twice at the same place, first drawn whole and then wiped. The
        // first screenshot is the reference for the second.
        const QImage whole = revealed(shape.file, 1, &wholeTrace);
        QList<QJsonObject> wipedTrace;
        const QImage wiped = revealed(shape.file, shape.style, &wipedTrace);
        ASSERT_FALSE(whole.isNull());
        ASSERT_FALSE(wiped.isNull());
        const QRect place = shape.place;
        EXPECT_EQ(placementOf(traceEvents(wipedTrace, QStringLiteral("picture")).value(0)), place);

        // Drawn whole: the picture fills the display, scaled, with black around it.
        const QImage picture
            = QImage::fromData(shape.file).scaled(place.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        int matching = 0;
        int samples = 0;
        for (int y = 8; y < place.height() - 8; y += 23) {
            for (int xx = 8; xx < place.width() - 8; xx += 23) {
                matching += near(whole.pixel(place.left() + xx, place.top() + y), picture.pixel(xx, y)) ? 1 : 0;
                ++samples;
            }
        }
        EXPECT_GT(matching, samples * 95 / 100);
        // bottomRight() is the last pixel inside, so one step further is the first one outside.
        // For the landscape on 800 x 600 the points are (13, 43) and (782, 556). The portrait
        // fills the height of the screen, so both its points fall outside and are left out.
        for (const QPoint p : {place.topLeft() - QPoint(1, 1), place.bottomRight() + QPoint(1, 1)}) {
            if (whole.rect().contains(p)) {
                EXPECT_EQ(whole.pixel(p), qRgb(0, 0, 0)) << "outside the display";
            }
        }
        // Wiped: every revealed pixel is the whole picture's, and nothing else of the display shows.
        // The corner invalidated before the bands counts as revealed too.
        const Coverage bands(revealBands(wipedTrace).value(0), place.width(), place.height());
        int revealedPixels = 0;
        int differing = 0;
        int shownOutsideBands = 0;
        for (int y = 0; y < place.height(); ++y) {
            for (int xx = 0; xx < place.width(); ++xx) {
                const QPoint p(place.left() + xx, place.top() + y);
                if (bands.at(xx, y) > 0) {
                    ++revealedPixels;
                    // Compared exactly, without near(): both screenshots come from the program
                    // drawing the same file at the same size, so a band that was scaled on its
                    // own, or shifted by a pixel, shows up here.
                    differing += wiped.pixel(p) != whole.pixel(p) ? 1 : 0;
                } else {
                    shownOutsideBands += wiped.pixel(p) != qRgb(0, 0, 0) ? 1 : 0;
                }
            }
        }
        // The bands leave out the margin of the display. With 14 pixels on each side of 768 x 512
        // they can cover 740 x 484, about 91 percent, so 80 percent is reached by a complete
        // reveal but not by one that stopped early.
        EXPECT_GT(revealedPixels, place.width() * place.height() * 8 / 10);
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(shownOutsideBands, 0);
    }
}

/** The screen's size without its depth: "1920x1080". */
std::string fillCaseName(const ::testing::TestParamInfo<FillCase> &param)
{
    const std::string screen = param.param.screen;
    // Cuts at the last x, turning "1920x1080x24" into "1920x1080"; cutting at the first would
    // leave "1920".
    return screen.substr(0, screen.rfind('x'));
}

// Placements: the design's 800 x 600 screen scaled by the largest factor that fits and centred.
INSTANTIATE_TEST_SUITE_P(Screens, SaverFill,
                         ::testing::Values(FillCase{"800x600x24", 1, {14, 44, 768, 512}, {198, 0, 400, 600}},
                                           FillCase{"1024x768x24", 1.28, {18, 56, 983, 655}, {253, 0, 512, 768}},
                                           FillCase{"1920x1080x24", 1.8, {265, 79, 1382, 922}, {596, 0, 720, 1080}},
                                           FillCase{"2560x1440x24", 2.4, {354, 106, 1843, 1229}, {795, 0, 960, 1440}},
                                           FillCase{
                                               "3840x2160x24", 3.6, {530, 158, 2765, 1843}, {1193, 0, 1440, 2160}}),
                         fillCaseName);

TEST(SaverFillSharp, ScaledUpThePictureIsDrawnFromItsHighResolutionCopy)
{
    XvfbServer x(QStringLiteral("1920x1080x24"));
    if (!x.isRunning()) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    // The copy shows other colours than the picture, so that the screen tells which was drawn.
    const QImage picture = pattern(768, 512);
    // Turned by half a circle, so each quarter has the colour of the one diagonally opposite: the
    // top left is yellow in the copy and red in the picture. Both have the proportion 3 : 2, so
    // the shape does not give away which was drawn.
    const QImage copy = pattern(1920, 1280).mirrored(true, true);
    const struct {
        const char *what;
        QByteArray options;
        const char *copyName; ///< nullptr: no copy
        QByteArray copyBytes;
        // With filling on this is the landscape's place at scale 1.8. With filling off the picture
        // keeps its 768 x 512 and is placed as on the small screens: left (1920 - 768) / 2 - 2 =
        // 574, top (1080 - 512) / 2 = 284.
        QRect place;
        // Points to one of the two images above, which outlive the table.
        const QImage *drawn;
        const char *source; ///< the trace's source, nullptr: not scaled
    } cases[] = {
        {"the copy, found whatever the case of its name",
         "FILL_SCREEN=1\r\n",
         "slv0001.svh",
         jpeg(copy),
         {265, 79, 1382, 922},
         &copy,
         "C:\\SOLVENNA\\IMAGES\\SLV0001.SVH"},
        {"no copy: the picture scaled",
         "FILL_SCREEN=1\r\n",
         nullptr,
         {},
         {265, 79, 1382, 922},
         &picture,
         "C:\\SOLVENNA\\IMAGES\\SLV0001.SVB"},
        {"a copy that is no picture: the picture scaled",
         "FILL_SCREEN=1\r\n",
         "SLV0001.SVH",
         "not a JPEG",
         {265, 79, 1382, 922},
         &picture,
         "C:\\SOLVENNA\\IMAGES\\SLV0001.SVB"},
        {"filling off: as on any screen, the copy unused",
         "FILL_SCREEN=0\r\n",
         "SLV0001.SVH",
         jpeg(copy),
         {574, 284, 768, 512},
         &picture,
         nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new home for each case, so that the copy of an earlier case is not found by the one
        // without a copy.
        TestHome home;
        home.write(Images + QStringLiteral("SLV0001.SVB"), jpeg(picture));
        if (c.copyName) {
            home.write(Images + QString::fromLatin1(c.copyName), c.copyBytes);
        }
        QList<QJsonObject> trace;
        const QImage shown = shownAlone(home, x, "STYLE=1\r\n" + c.options, &trace);
        ASSERT_FALSE(shown.isNull());
        const QJsonObject placed = traceEvents(trace, QStringLiteral("picture")).value(0);
        EXPECT_EQ(placementOf(placed), c.place);
        // A picture that is not scaled has no source in the trace, which reads as an empty string
        // and so equals the empty one expected for nullptr.
        EXPECT_EQ(placed[QStringLiteral("source")].toString(), c.source ? QString::fromLatin1(c.source) : QString());

        // Made from the image that should have been drawn. Had the program taken the other one,
        // the quarters would have the wrong colours and the grid below would fail by far.
        const QImage expected = c.drawn->scaled(c.place.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        int matching = 0;
        int samples = 0;
        for (int y = 8; y < c.place.height() - 8; y += 19) {
            for (int xx = 8; xx < c.place.width() - 8; xx += 19) {
                matching += near(shown.pixel(c.place.left() + xx, c.place.top() + y), expected.pixel(xx, y)) ? 1 : 0;
                ++samples;
            }
        }
        EXPECT_GT(matching, samples * 95 / 100);
    }
}

// The first picture and its copy are decoded on a thread of their own while the
// window opens; a screen-saver manager's SIGTERM may come at any time then.
TEST(SaverFillSharp, ASignalWhileTheFirstPictureIsDecodedEndsTheShowCleanly)
{
    XvfbServer x(QStringLiteral("3840x2160x24"));
    if (!x.isRunning()) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    TestHome home;
    home.write(QStringLiteral("c/windows/Solvenna.ini"), Ini + "SPEED=1\r\nSTYLE=1\r\nFILL_SCREEN=1\r\n");
    home.write(Images + QStringLiteral("Solvenna.dat"), "SLV0001\r\n");
    home.write(Images + QStringLiteral("SLV0001.SVB"), jpeg(pattern(768, 512)));
    // A large copy, so that decoding takes long enough for the signal to have a chance of arriving
    // in the middle of it.
    home.write(Images + QStringLiteral("SLV0001.SVH"), jpeg(pattern(3840, 2560)));
    // As soon as the window has loaded (the decoding has started), and once it is shown.
    for (const char *after : {"window", "cursor"}) {
        SCOPED_TRACE(after);
        LiveProgram program(home, x);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !program.events(QString::fromLatin1(after)).isEmpty(); }, 30000));
        program.signal(SIGTERM);
        ASSERT_TRUE(program.finished(20000)) << "the program survived SIGTERM";
        // 128 + 15 = 143, the shell's convention for an ending by SIGTERM. The exit event with the
        // same code shows that the program went through its own ending; a process killed outright
        // by the signal could not have traced it.
        EXPECT_EQ(program.exitCode(), 128 + SIGTERM);
        EXPECT_EQ(program.events(QStringLiteral("terminate")).size(), 1);
        const QList<QJsonObject> exits = program.events(QStringLiteral("exit"));
        // Stops here when the number is wrong, because the next line reads the first element.
        ASSERT_EQ(exits.size(), 1);
        EXPECT_EQ(exits[0][QStringLiteral("code")].toInt(), 128 + SIGTERM);
    }
}

// --- ending at once --------------------------------------------------------------

/**
 * Another client of the display, connected for as long as it lives (so that
 * the server does not reset when the saver leaves), which tries to take the
 * keyboard.
 */
class OtherClient {
public:
    explicit OtherClient(const XvfbServer &x)
        : m_c(xcb_connect(x.display().toLocal8Bit().constData(), nullptr))
    {
    }
    ~OtherClient() { xcb_disconnect(m_c); }
    OtherClient(const OtherClient &) = delete;
    OtherClient &operator=(const OtherClient &) = delete;

    /** Grabs the keyboard and lets it go at once. @return the grab's status (0 taken), -1 without an answer */
    int keyboardGrabStatus() const
    {
        if (xcb_connection_has_error(m_c)) {
            return -1;
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        xcb_grab_keyboard_reply_t *reply = xcb_grab_keyboard_reply(
            m_c, xcb_grab_keyboard(m_c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
        const int status = reply ? reply->status : -1;
        free(reply);
        xcb_ungrab_keyboard(m_c, XCB_CURRENT_TIME);
        xcb_flush(m_c);
        return status;
    }

private:
    xcb_connection_t *m_c;
};

// A picture folder on a share that stops answering: the read of one picture
// never returns (the fault point holds it while its trigger file exists). The
// keys or the click that end a show, or a signal, end it all the same, with
// the read still hanging, and the keyboard is free again.
TEST(SaverStalledRead, InputOrASignalEndsTheShowWhileAPictureReadHangs)
{
    XvfbServer x(QStringLiteral("800x600x24"));
    if (!x.isRunning()) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    const OtherClient other(x);
    enum End { Keys, Click, Signal };
    const struct {
        const char *what;
        const char *stalled; ///< the file whose read hangs
        const char *waitFor; ///< the trace event after which the read hangs
        End end;
        int signal;
        int exitCode;
    } cases[] = {
        {"three keys, the next picture's read hanging", "SLV0002.SVB", "transition", Keys, 0, 0},
        {"a click on the black, the next picture's read hanging", "SLV0002.SVB", "transition", Click, 0, 0},
        {"three keys, the first picture's read hanging", "SLV0001.SVB", "grab", Keys, 0, 0},
        {"SIGTERM, the next picture's read hanging", "SLV0002.SVB", "transition", Signal, SIGTERM, 128 + SIGTERM},
        {"SIGHUP, the first picture's read hanging", "SLV0001.SVB", "grab", Signal, SIGHUP, 128 + SIGHUP},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TestHome home;
        home.write(QStringLiteral("c/windows/Solvenna.ini"), Ini + "STYLE=1\r\nSPEED=1\r\n");
        home.write(Images + QStringLiteral("SLV0001.SVB"), jpeg(pattern(768, 512)));
        home.write(Images + QStringLiteral("SLV0002.SVB"), jpeg(pattern(512, 768)));
        home.write(Images + QStringLiteral("Solvenna.dat"), "SLV0001\r\nSLV0002\r\n");
        const QString trigger = home.file(QStringLiteral("share-gone"));
        home.write(QStringLiteral("share-gone"), "");
        QProcessEnvironment env;
        env.insert(QStringLiteral("SOLVENNA_STALL_READ"), QString::fromLatin1(c.stalled));
        env.insert(QStringLiteral("SOLVENNA_STALL_UNTIL"), trigger);
        LiveProgram program(home, x, env);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !program.events(QString::fromLatin1(c.waitFor)).isEmpty(); }, 20000));
        // The next picture is asked for at the first picture's tick (the timer off again).
        if (QByteArray(c.stalled) == "SLV0002.SVB") {
            ASSERT_TRUE(QTest::qWaitFor([&] { return program.events(QStringLiteral("timer")).size() >= 3; }, 20000));
        }
        EXPECT_EQ(other.keyboardGrabStatus(), XCB_GRAB_STATUS_ALREADY_GRABBED) << "the show holds the keyboard";
        switch (c.end) {
        case Keys:
            x.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("a"), QStringLiteral("b")});
            break;
        case Click:
            x.run(QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QStringLiteral("3"), QStringLiteral("3"), QStringLiteral("click"),
                   QStringLiteral("1")});
            break;
        case Signal:
            program.signal(c.signal);
            break;
        }
        ASSERT_TRUE(program.finished(20000)) << "the show waited for the read";
        EXPECT_EQ(program.exitCode(), c.exitCode);
        EXPECT_TRUE(QFileInfo::exists(trigger)) << "the read was still hanging";
        EXPECT_EQ(other.keyboardGrabStatus(), XCB_GRAB_STATUS_SUCCESS) << "the keyboard is free again";
        const QList<QJsonObject> exits = program.events(QStringLiteral("exit"));
        ASSERT_EQ(exits.size(), 1);
        EXPECT_EQ(exits[0][QStringLiteral("code")].toInt(), c.exitCode);
        // Nothing of the hanging picture was shown.
        for (const QJsonObject &e : program.events(QStringLiteral("image"))) {
            EXPECT_FALSE(e[QStringLiteral("file")].toString().endsWith(QString::fromLatin1(c.stalled)));
        }
    }
}

// Asked to end, the program ends once it has put everything back, without the
// libraries' own teardown: fontconfig, never used by the show, reads its whole
// configuration only to let it go (here a FIFO that never answers; on a
// desktop with many fonts it took seconds).
TEST(SaverSignals, ASignalEndsTheProgramWithoutWaitingForTheLibrariesToLetGo)
{
    XvfbServer x(QStringLiteral("800x600x24"));
    if (!x.isRunning()) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    TestHome home;
    home.write(QStringLiteral("c/windows/Solvenna.ini"), Ini + "STYLE=1\r\nSPEED=3\r\n");
    home.write(Images + QStringLiteral("SLV0001.SVB"), jpeg(pattern(768, 512)));
    home.write(Images + QStringLiteral("SLV0002.SVB"), jpeg(pattern(512, 768)));
    home.write(Images + QStringLiteral("Solvenna.dat"), "SLV0001\r\nSLV0002\r\n");
    const QString fifo = home.file(QStringLiteral("fonts.conf"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QProcessEnvironment env;
    env.insert(QStringLiteral("FONTCONFIG_FILE"), fifo);
    LiveProgram program(home, x, env);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !program.events(QStringLiteral("transition")).isEmpty(); }, 20000));
    program.signal(SIGTERM);
    ASSERT_TRUE(program.finished(20000)) << "the program hung after its end";
    EXPECT_EQ(program.exitCode(), 128 + SIGTERM);
    const QList<QJsonObject> all = program.all();
    ASSERT_FALSE(all.isEmpty());
    EXPECT_EQ(all.last()[QStringLiteral("ev")].toString(), QStringLiteral("exit"));
}

/** The smallest rectangle inside area holding every pixel of screen that is not black. */
QRect shownPart(const QImage &screen, const QRect &area)
{
    QRect found;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = screen.pixel(x, y);
            if (qMax(qRed(p), qMax(qGreen(p), qBlue(p))) > 24) {
                found |= QRect(x, y, 1, 1);
            }
        }
    }
    return found;
}

struct DetailCase {
    const char *screen;
    QSize photo;
    double least; ///< detail kept against the photo resized straight to the shown size
};

void PrintTo(const DetailCase &c, std::ostream *os)
{
    *os << c.screen << ' ' << c.photo.width() << 'x' << c.photo.height();
}

class SaverDetail : public ::testing::TestWithParam<DetailCase> { };

// A photo imported by the viewer and shown filling the screen keeps its detail
// as well as the photo resized straight to the shown size with a Lanczos-3
// kernel, within 5 % where it is reduced on the way (copy and display smaller
// than the photo) and 15 % where it is enlarged.
TEST_P(SaverDetail, TheShownPhotoIsAsSharpAsThePhotoResizedStraightToItsSize)
{
    const DetailCase &c = GetParam();
    XvfbServer x(QString::fromLatin1(c.screen));
    if (!x.isRunning()) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    TestHome home;
    home.write(QStringLiteral("c/windows/Solvenna.ini"), Ini + "SPEED=65\r\nSTYLE=1\r\nFILL_SCREEN=1\r\n");
    home.mkdir(Images);
    const QImage photo = detailedPhoto(c.photo);
    const QString photoFile = home.file(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(photo.save(photoFile, "jpeg", 95));
    QProcess viewer;
    viewer.setProcessEnvironment(home.environment());
    viewer.start(QStringLiteral(SOLVENNA_VIEWER), {QStringLiteral("--add-to-show"), photoFile});
    ASSERT_TRUE(viewer.waitForFinished(60000));
    ASSERT_EQ(viewer.exitCode(), 0) << viewer.readAllStandardError().toStdString();

    LiveProgram program(home, x);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !program.events(QStringLiteral("transition")).isEmpty(); }, 30000));
    const QImage screen = x.grab();
    ASSERT_FALSE(screen.isNull());
    const QJsonObject placed = program.events(QStringLiteral("picture")).value(0);
    EXPECT_TRUE(placed[QStringLiteral("source")].toString().endsWith(QStringLiteral(".SVH")));
    const QRect display(placed[QStringLiteral("left")].toInt(), placed[QStringLiteral("top")].toInt(),
                        placed[QStringLiteral("width")].toInt(), placed[QStringLiteral("height")].toInt());
    const QRect shown = shownPart(screen, display);
    ASSERT_GT(shown.width(), display.width() / 2);
    ASSERT_GT(shown.height(), display.height() / 2);

    // Edge rows and columns blend with the black around the photo: only the inside is compared.
    const QImage straight = imageman::resampled(QImage(photoFile), shown.size());
    ASSERT_FALSE(straight.isNull());
    const QRect inside = QRect(QPoint(0, 0), shown.size()).adjusted(4, 4, -4, -4);
    const double kept = laplacianVariance(screen.copy(inside.translated(shown.topLeft())))
                        / laplacianVariance(straight.copy(inside));
    std::printf("detail kept on %s, photo %dx%d shown %dx%d: %.3f\n", c.screen, c.photo.width(), c.photo.height(),
                shown.width(), shown.height(), kept);
    if (const QString keep = qEnvironmentVariable("SOLVENNA_KEEP_SCREENS"); !keep.isEmpty()) {
        screen.save(QStringLiteral("%1/detail-%2-%3x%4.png").arg(keep, QString::fromLatin1(c.screen)).arg(c.photo.width()).arg(c.photo.height()));
    }
    EXPECT_GE(kept, c.least);
}

// Photos of 1920 x 1200 and 1200 x 1920: reduced for 1920 x 1080, enlarged for 3840 x 2160.
INSTANTIATE_TEST_SUITE_P(Screens, SaverDetail,
                         ::testing::Values(DetailCase{"1920x1080x24", {1920, 1200}, 0.95},
                                           DetailCase{"1920x1080x24", {1200, 1920}, 0.95},
                                           DetailCase{"3840x2160x24", {1920, 1200}, 0.85},
                                           DetailCase{"3840x2160x24", {1200, 1920}, 0.85}),
                         [](const auto &param) {
                             const DetailCase &c = param.param;
                             const std::string screen = c.screen;
                             return screen.substr(0, screen.rfind('x')) + "_"
                                    + (c.photo.width() > c.photo.height() ? "landscape" : "portrait");
                         });

TEST(SaverFillSharp, OnAHighDensityScreenTheShowDrawsInDevicePixels)
{
    // QT_SCALE_FACTOR=2: the show sees a screen of half the size, two device pixels a side.
    const struct {
        const char *screen;
        QSize design; ///< the display's size in window pixels
        QRect place;  ///< in device pixels: the design's placement doubled
        // Edges in device pixels, measured from the display's corner. At 768 wide the inset runs
        // from 14 to 754, doubled 28 to 1508, and a band of 2 window pixels is 4 high: 28 to 32,
        // then 32 to 36. At 637 wide the right edge is 623 * 2 = 1246 and a band of 1 window pixel
        // is 2 high.
        wipe::Rect firstBand, secondBand;
    } cases[] = {
        {"1600x1200x24", {768, 512}, {28, 88, 1536, 1024}, {28, 28, 1508, 32}, {28, 32, 1508, 36}},
        {"1280x960x24", {637, 426}, {0, 54, 1274, 852}, {28, 28, 1246, 30}, {28, 30, 1246, 32}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.screen);
        XvfbServer x(QString::fromLatin1(c.screen));
        if (!x.isRunning()) {
            GTEST_SKIP() << "Xvfb is not available";
        }
        QProcessEnvironment doubled;
        doubled.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        // Columns of one device pixel, alternately dark and light: drawn at window pixels they would merge.
        QImage stripes(c.place.size(), QImage::Format_RGB32);
        for (int xx = 0; xx < stripes.width(); ++xx) {
            for (int y = 0; y < stripes.height(); ++y) {
                stripes.setPixel(xx, y, xx % 2 ? qRgb(230, 230, 230) : qRgb(20, 20, 20));
            }
        }
        TestHome home;
        home.write(Images + QStringLiteral("SLV0001.SVB"), jpeg(pattern(c.design.width(), c.design.height())));
        home.write(Images + QStringLiteral("SLV0001.SVH"), jpeg(stripes));
        QList<QJsonObject> trace;
        const QImage shown = shownAlone(home, x, "FILL_SCREEN=1\r\nSTYLE=2\r\n", &trace, doubled);
        ASSERT_FALSE(shown.isNull());
        const QJsonObject placed = traceEvents(trace, QStringLiteral("picture")).value(0);
        EXPECT_EQ(placementOf(placed), c.place) << "the design in device pixels";
        EXPECT_EQ(placed[QStringLiteral("scale")].toDouble(), 2.0);

        // "From Top" in device pixels: each band starts where the last ended.
        std::vector<wipe::Rect> rects = revealBands(trace).value(0);
        // Index 3 is read below, so there have to be at least four rectangles.
        ASSERT_GT(rects.size(), 3U);
        // Entry 0 is the preparing corner, so the first band is entry 1 and the second is entry 3.
        // The entry between them is not looked at here; the coverage comparison below takes it in.
        EXPECT_EQ(rects[1], c.firstBand);
        EXPECT_EQ(rects[3], c.secondBand);
        rects.erase(rects.begin());
        // The smaller design, 637 wide, is wiped in bands of 1 window pixel, the one 768 wide in
        // bands of 2.
        const int bandSize = c.design.width() < 700 ? 1 : 2;
        // Effect 0 here is the wipe that the setting STYLE=2 chose above.
        const std::vector<wipe::Rect> design = designRects(0, c.design.width(), c.design.height(), bandSize);
        EXPECT_EQ(pixelsCountedOtherwise(Coverage(rects, c.place.width(), c.place.height()),
                                         Coverage(design, c.design.width(), c.design.height()), 2),
                  0);

        // Every device pixel of the copy on the screen: neighbouring columns differ.
        int sharp = 0;
        int samples = 0;
        // Starts 40 pixels in, clear of the 28 device pixels of margin that stay black.
        for (int y = 40; y < c.place.height() - 40; y += 97) {
            // Steps of two from an even start, so that a is a dark column and b the light one next
            // to it.
            for (int xx = 40; xx < c.place.width() - 40; xx += 2) {
                const QRgb a = shown.pixel(c.place.left() + xx, c.place.top() + y);
                const QRgb b = shown.pixel(c.place.left() + xx + 1, c.place.top() + y);
                // The stripes are 210 grey levels apart, which leaves room for JPEG losses. Drawn
                // at window pixels, two neighbouring columns would share one value and the
                // difference would be near 0.
                sharp += qAbs(qGray(a) - qGray(b)) > 120 ? 1 : 0;
                ++samples;
            }
        }
        EXPECT_GT(sharp, samples * 95 / 100) << "the copy is not drawn at device pixels";
    }
}

} // namespace
