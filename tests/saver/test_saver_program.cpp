// The real program in saver mode: its endings (offscreen), and a show on an
// X display (Xvfb) with and without a window manager, watched through
// screenshots and ended with xdotool.
#include "support/imagebytes.h"
#include "support/program.h"
#include "support/testhome.h"
#include "support/xvfb.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

const QString Images = QStringLiteral("c/solvenna/images/");
const QByteArray Ini = "IMG_DIR=C:\\SOLVENNA\\IMAGES\r\nMAIN_DIR=C:\\SOLVENNA\r\n";
const QByteArray SystemIni = "[boot]\r\nshell=progman.exe\r\nscrnsave.exe=C:\\WINDOWS\\SSSOLVEN.SCR\r\n"
                             "\r\n[386Enh]\r\n; keep me\r\nwoafont=dosapp.fon\r\n";
const QByteArray SystemIniOff = "[boot]\r\nshell=progman.exe\r\nscrnsave.exe=\r\n"
                                "\r\n[386Enh]\r\n; keep me\r\nwoafont=dosapp.fon\r\n";

/** A picture with a different colour in each quarter, so that a wrong offset shows. */
QImage pattern(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height / 2, QColor(200, 40, 40));
    painter.fillRect(width / 2, 0, width - width / 2, height / 2, QColor(40, 200, 40));
    painter.fillRect(0, height / 2, width / 2, height - height / 2, QColor(40, 40, 200));
    painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, QColor(220, 220, 60));
    return image;
}

QByteArray jpeg(const QImage &image)
{
    return imageBytes(image, "jpeg", 95);
}

QJsonObject only(const ProgramRun &run, const char *name)
{
    const auto found = run.events(QString::fromLatin1(name));
    EXPECT_EQ(found.size(), 1) << name;
    return found.isEmpty() ? QJsonObject() : found.first();
}

TEST(SaverEndings, NothingToShowSaysSoAndEmptiesTheSaverEntry)
{
    const QString nothing = QStringLiteral("No Solvenna Screen Saver images have been selected.  Run the Solvenna "
                                           "Screen Saver to choose your images.  The Screen Saver has be turned off.");
    const QString notFound = QStringLiteral(
        "No Solvenna Screen Saver images (*.svb) were found in the C:\\SOLVENNA\\IMAGES directory.  The Solvenna "
        "Screen Saver has been turned OFF.  Run Solvenna to recreate the images.");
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
        TestHome home;
        home.write(QStringLiteral("c/windows/Solvenna.ini"), Ini);
        home.write(QStringLiteral("c/windows/system.ini"), SystemIni);
        home.mkdir(Images);
        if (c.catalogue == File) {
            home.write(Images + QStringLiteral("Solvenna.dat"), c.lines);
        } else if (c.catalogue == Fifo) {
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
        EXPECT_TRUE(QFileInfo::exists(home.file(Images + QStringLiteral("Solvenna.dat"))));
        EXPECT_TRUE(run.events(QStringLiteral("picture")).isEmpty());

        // Pointer: hidden for the show, shown around the box, and shown at the end.
        QList<int> counts;
        for (const QJsonObject &e : run.events(QStringLiteral("cursor"))) {
            counts.append(e[QStringLiteral("count")].toInt());
        }
        EXPECT_EQ(counts, (QList<int>{-1, 0, -1, 0}));
        const auto topmost = run.events(QStringLiteral("topmost"));
        ASSERT_FALSE(topmost.isEmpty());
        EXPECT_FALSE(topmost.last()[QStringLiteral("on")].toBool());
    }
}

// --- on an X display ---------------------------------------------------------------

/** The program running in the background, watched through its trace. */
class LiveProgram {
public:
    LiveProgram(const TestHome &home, const XvfbServer &x)
        : m_trace(home.traceFile())
    {
        QFile::remove(m_trace);
        QProcessEnvironment env = home.environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), x.display());
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(QStringLiteral(SOLVENNA_PROGRAM), {});
    }
    ~LiveProgram()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    QList<QJsonObject> events(const QString &name) const { return traceEvents(readTrace(m_trace), name); }
    bool running() const { return m_process.state() == QProcess::Running; }
    bool finished(int ms) { return m_process.waitForFinished(ms); }
    int exitCode() const { return m_process.exitCode(); }

private:
    QString m_trace;
    QProcess m_process;
};

/** How far the screen matches the picture placed at (left, top), 14 pixels in from its edges, and black around it. */
struct Look {
    int matchingRows = 0; ///< rows of the inset that show the picture
    int blackRows = 0;    ///< rows of the inset that are still black
    bool blackOutside = true;
};

bool near(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) < 40 && qAbs(qGreen(a) - qGreen(b)) < 40 && qAbs(qBlue(a) - qBlue(b)) < 40;
}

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
        l.matchingRows += match == samples ? 1 : 0;
        l.blackRows += black == samples ? 1 : 0;
    }
    for (const QPoint p : {QPoint(2, 2), QPoint(left - 1, top + 100), QPoint(left + 5, top + 5),
                           QPoint(screen.width() - 3, screen.height() - 3)}) {
        if (p.x() >= 0 && p.y() >= 0 && screen.pixel(p) != qRgb(0, 0, 0)) {
            l.blackOutside = false;
        }
    }
    return l;
}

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
    const QImage first = QImage::fromData(firstFile).convertToFormat(QImage::Format_RGB32);
    home.write(Images + QStringLiteral("SLV0001.SVB"), firstFile);
    home.write(Images + QStringLiteral("SLV0002.SVB"), jpeg(pattern(768, 512).mirrored(true, false)));
    home.write(Images + QStringLiteral("Solvenna.dat"), "SLV0001\r\nSLV0002\r\n");

    LiveProgram program(home, x);
    // During the first reveal: a good part of the bands is on the screen, not all.
    QTRY_VERIFY_WITH_TIMEOUT(program.events(QStringLiteral("update")).size() > 60, 20000);
    const QImage during = x.grab();
    ASSERT_FALSE(during.isNull());
    const bool stillRevealing = program.events(QStringLiteral("transition")).isEmpty();
    QTRY_VERIFY_WITH_TIMEOUT(!program.events(QStringLiteral("transition")).isEmpty(), 20000);
    const QImage after = x.grab();

    const auto placed = program.events(QStringLiteral("picture"));
    ASSERT_FALSE(placed.isEmpty());
    EXPECT_EQ(placed[0][QStringLiteral("left")].toInt(), 14);
    EXPECT_EQ(placed[0][QStringLiteral("top")].toInt(), 44);
    const Look part = look(during, first, 14, 44);
    EXPECT_TRUE(stillRevealing) << "the reveal was over before 60 of its 243 bands had been seen";
    EXPECT_GT(part.matchingRows, 100) << "the top of the picture is revealed";
    EXPECT_GT(part.blackRows, 100) << "its bottom is still black";
    const Look whole = look(after, first, 14, 44);
    EXPECT_EQ(whole.matchingRows, 512 - 28) << "the whole inset shows the picture after the reveal";
    EXPECT_TRUE(whole.blackOutside);

    EXPECT_EQ(program.events(QStringLiteral("transition")).first()[QStringLiteral("steps")].toInt(), 243);

    // The grab holds keyboard and pointer; xdotool's input still reaches the saver.
    const auto grab = program.events(QStringLiteral("grab"));
    ASSERT_FALSE(grab.isEmpty());
    EXPECT_EQ(grab.first()[QStringLiteral("keyboard")].toInt(), 0);
    EXPECT_EQ(grab.first()[QStringLiteral("pointer")].toInt(), 0);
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
    return *param.param ? param.param : "none";
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, SaverOnX, ::testing::Values("", "openbox"), windowManagerName);

TEST(SaverPlacement, FixedSizesCentredOnBothScreenSizes)
{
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
        const QImage landscape = QImage::fromData(landscapeFile);
        home.write(Images + QStringLiteral("SLV0001.SVB"), landscapeFile);
        home.write(Images + QStringLiteral("SLV0002.SVB"), jpeg(pattern(512, 768)));

        LiveProgram program(home, x);
        QTRY_VERIFY_WITH_TIMEOUT(!program.events(QStringLiteral("transition")).isEmpty(), 20000);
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
        const int samples = ((expected.height() - 11) / 25 + 1) * ((expected.width() - 11) / 25 + 1);
        EXPECT_GT(matching, samples * 95 / 100);
        EXPECT_EQ(shown.pixel(c.landscapeLeft + expected.width() / 2, c.landscapeTop - 1), qRgb(0, 0, 0));
        // Onto the black area (the first movement there only records the position), then a click.
        x.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("1"), QStringLiteral("1"),
                                          QStringLiteral("click"), QStringLiteral("1")});
        EXPECT_TRUE(program.finished(20000)) << "a click did not end the saver";
    }
}

} // namespace
