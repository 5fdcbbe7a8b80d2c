// A photo imported by the real viewer and shown by the real show on an X
// display (Xvfb): whatever the wipe, the display size and the photo's shape,
// the whole photo is revealed, its edges with it.
#include "support/imagebytes.h"
#include "support/testhome.h"
#include "support/xvfb.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString Images = QStringLiteral("c/solvenna/images/");
const QByteArray Ini = "IMG_DIR=C:\\SOLVENNA\\IMAGES\r\nMAIN_DIR=C:\\SOLVENNA\r\nSPEED=1\r\n";

constexpr QRgb Red = qRgb(230, 20, 20);
constexpr QRgb Inside = qRgb(40, 90, 200);

/** A photo of this size: blue, with a red frame 16 pixels wide at its edges. */
QImage framedPhoto(QSize size)
{
    QImage photo(size, QImage::Format_RGB32);
    photo.fill(Red);
    QPainter(&photo).fillRect(photo.rect().adjusted(16, 16, -16, -16), Inside);
    return photo;
}

bool isBlack(QRgb c)
{
    return qRed(c) < 30 && qGreen(c) < 30 && qBlue(c) < 30;
}

/** The show running in the background on x, traced. */
class Show {
public:
    Show(const TestHome &home, const XvfbServer &x)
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
    ~Show()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    Show(const Show &) = delete;
    Show &operator=(const Show &) = delete;

    QList<QJsonObject> events(const QString &name) const { return traceEvents(readTrace(m_trace), name); }

private:
    QString m_trace;
    QProcess m_process;
};

/**
 * Walks from outside the display's edge toward its centre along a line:
 * @return what the first pixel that is not black is: 'r' the frame, 'i' the
 * photo's inside (its frame is missing), '-' nothing but black
 */
char firstSeen(const QImage &screen, QPoint from, QPoint step, int steps)
{
    for (int i = 0; i < steps; ++i) {
        const QPoint at = from + step * i;
        const QRgb c = screen.pixel(at);
        // Where the show's scaling blends the frame's edge with the black or the blue, the frame's red leads.
        if (!isBlack(c)) {
            return qRed(c) > qBlue(c) ? 'r' : 'i';
        }
    }
    return '-';
}

struct ScreenCase {
    const char *screen;
    const char *fill;
    QSize photo;
};

void PrintTo(const ScreenCase &c, std::ostream *os)
{
    *os << c.screen << ", a " << c.photo.width() << " x " << c.photo.height() << " photo";
}

class PhotoOnScreen : public ::testing::TestWithParam<ScreenCase> { };

TEST_P(PhotoOnScreen, EveryWipeRevealsTheFrameOnAllFourSidesAndTheCornerStaysBlack)
{
    XvfbServer x(QString::fromLatin1(GetParam().screen));
    if (!x.isRunning()) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    TestHome home;
    home.mkdir(Images);
    const QString photo = home.file(QStringLiteral("photo.png"));
    ASSERT_TRUE(framedPhoto(GetParam().photo).save(photo));
    QProcess viewer;
    viewer.setProcessEnvironment(home.environment());
    viewer.start(QStringLiteral(SOLVENNA_VIEWER), {QStringLiteral("--dir"), home.file(Images), photo});
    ASSERT_TRUE(viewer.waitForFinished(60000));
    ASSERT_EQ(viewer.exitCode(), 0) << viewer.readAllStandardError().toStdString();
    home.write(Images + QStringLiteral("Solvenna.dat"), "SLV0001\r\n");

    for (int style = 2; style <= 9; ++style) {
        SCOPED_TRACE("style " + std::to_string(style));
        home.write(QStringLiteral("c/windows/Solvenna.ini"),
                   Ini + GetParam().fill + "STYLE=" + QByteArray::number(style) + "\r\n");
        const Show show(home, x);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !show.events(QStringLiteral("transition")).isEmpty(); }, 30000));
        const QImage screen = x.grab();
        const QList<QJsonObject> placed = show.events(QStringLiteral("picture"));
        ASSERT_FALSE(placed.isEmpty());
        const QJsonObject &p = placed.first();
        const QRect display(p[QStringLiteral("left")].toInt(), p[QStringLiteral("top")].toInt(),
                            p[QStringLiteral("width")].toInt(), p[QStringLiteral("height")].toInt());
        ASSERT_TRUE(screen.rect().contains(display));

        // Along three lines across and three down, the frame is the first thing seen from every side.
        for (const double f : {0.25, 0.5, 0.75}) {
            const int y = display.top() + static_cast<int>(display.height() * f);
            const int xAt = display.left() + static_cast<int>(display.width() * f);
            EXPECT_EQ(firstSeen(screen, {display.left(), y}, {1, 0}, display.width() / 2), 'r') << "left at " << f;
            EXPECT_EQ(firstSeen(screen, {display.right(), y}, {-1, 0}, display.width() / 2), 'r') << "right at " << f;
            EXPECT_EQ(firstSeen(screen, {xAt, display.top()}, {0, 1}, display.height() / 2), 'r') << "top at " << f;
            EXPECT_EQ(firstSeen(screen, {xAt, display.bottom()}, {0, -1}, display.height() / 2), 'r')
                << "bottom at " << f;
        }
        // The corner the show reveals first is the picture's black ground.
        EXPECT_TRUE(isBlack(screen.pixel(display.topLeft())));
        EXPECT_TRUE(isBlack(screen.pixel(display.topLeft() + QPoint(1, 1))));
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, PhotoOnScreen,
                         ::testing::Values(ScreenCase{"800x600x24", "", {1600, 1000}},
                                           ScreenCase{"640x480x24", "", {1600, 1000}},
                                           ScreenCase{"1920x1080x24", "FILL_SCREEN=1\r\n", {1600, 1000}},
                                           // A portrait photo, whose smallest display draws its picture at 62 %.
                                           ScreenCase{"640x480x24", "", {1000, 1600}},
                                           ScreenCase{"1920x1080x24", "FILL_SCREEN=1\r\n", {1000, 1600}}),
                         [](const ::testing::TestParamInfo<ScreenCase> &param) {
                             const std::string screen = param.param.screen;
                             const QSize photo = param.param.photo;
                             return screen.substr(0, screen.rfind('x'))
                                    + (photo.height() > photo.width() ? "Portrait" : "Landscape");
                         });

} // namespace
