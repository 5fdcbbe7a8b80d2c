// The real show as a native Wayland client of a headless sway: full-screen on
// the output (the compositor's tree and a screenshot), the pointer hidden over
// it, and ended by input the compositor delivers, as a user's would be; on two
// outputs the other one covered black, or showing pictures of its own.
#include "support/imagebytes.h"
#include "support/swaysession.h"
#include "support/testhome.h"

#include <QJsonArray>
#include <QPainter>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

const QString Images = QStringLiteral("c/solvenna/images/");
const QByteArray Ini = "IMG_DIR=C:\\SOLVENNA\\IMAGES\r\nMAIN_DIR=C:\\SOLVENNA\r\nSTYLE=1\r\nSPEED=1\r\n";
const QRgb Colours[] = {qRgb(200, 40, 40), qRgb(40, 200, 40), qRgb(40, 40, 200), qRgb(220, 220, 60)};

/** A picture with a different colour in each quarter, so that a wrong offset shows. */
QImage quarters(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height / 2, Colours[0]);
    painter.fillRect(width / 2, 0, width - width / 2, height / 2, Colours[1]);
    painter.fillRect(0, height / 2, width / 2, height - height / 2, Colours[2]);
    painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, Colours[3]);
    painter.end();
    return image;
}

bool near(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) < 40 && qAbs(qGreen(a) - qGreen(b)) < 40 && qAbs(qBlue(a) - qBlue(b)) < 40;
}

/** The first node of the compositor's tree (depth first) that the predicate takes; empty when none. */
QJsonObject findNode(const QJsonObject &node, const std::function<bool(const QJsonObject &)> &wanted)
{
    if (wanted(node)) {
        return node;
    }
    for (const char *children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue &child : node[QLatin1String(children)].toArray()) {
            const QJsonObject found = findNode(child.toObject(), wanted);
            if (!found.isEmpty()) {
                return found;
            }
        }
    }
    return {};
}

QRect rectOf(const QJsonObject &node)
{
    const QJsonObject r = node[QStringLiteral("rect")].toObject();
    return {r[QStringLiteral("x")].toInt(), r[QStringLiteral("y")].toInt(), r[QStringLiteral("width")].toInt(),
            r[QStringLiteral("height")].toInt()};
}

/** Where the pointer rests during the show: over the picture. */
const QPoint Pointer(300, 300);

/** The part of the screen where the pointer's image is drawn when it is shown. */
const QRect PointerArea(Pointer - QPoint(4, 4), QSize(40, 40));

/** Pixels of the area that are not near what `expected` gives for them. */
int differingPixels(const QImage &screen, const QRect &area, const std::function<QRgb(QPoint)> &expected)
{
    int differing = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            differing += near(screen.pixel(x, y), expected(QPoint(x, y))) ? 0 : 1;
        }
    }
    return differing;
}

enum class Input { Key, PointerMotion, Click };

/** The show as a native client of a headless sway with `outputs` outputs, its pointer device added. */
class ShowOnSway : public ::testing::Test {
protected:
    explicit ShowOnSway(int outputs = 1)
        : m_sway(outputs)
    {
    }

    void SetUp() override
    {
        if (!m_sway.failure().isEmpty()) {
            GTEST_SKIP() << m_sway.failure().toStdString();
        }
        // Headless, the seat has no pointer: a device of the test's own gives it one.
        ASSERT_TRUE(m_sway.addPointer()) << "no pointer device";
        writeSettings(Ini);
        m_home.write(Images + QStringLiteral("SLV0001.SVB"), imageBytes(quarters(768, 512), "jpeg", 95));
        m_home.write(Images + QStringLiteral("Solvenna.dat"), "SLV0001\r\n");
        QFile::remove(m_home.traceFile());
    }

    void TearDown() override
    {
        if (m_show.state() != QProcess::NotRunning) {
            m_show.kill();
            m_show.waitForFinished();
        }
    }

    void writeSettings(const QByteArray &ini) { m_home.write(QStringLiteral("c/windows/Solvenna.ini"), ini); }

    void startShow()
    {
        QProcessEnvironment env = m_home.environment();
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_sway.socket());
        m_show.setProcessEnvironment(env);
        m_show.setProcessChannelMode(QProcess::ForwardedChannels);

        m_show.start(QStringLiteral(SOLVENNA_PROGRAM), {QStringLiteral("/s")});
        ASSERT_TRUE(m_show.waitForStarted());
        m_pid = m_show.processId();
    }

    /** Gives the input one by one, up to eight times, until the show has ended. */
    void endShowBy(Input input)
    {
        for (int i = 0; i < 8 && m_show.state() == QProcess::Running; ++i) {
            switch (input) {
            case Input::Key:
                ASSERT_EQ(m_sway.key(), 0) << "wtype failed";
                break;
            case Input::PointerMotion:
                ASSERT_EQ(m_sway.movePointer(50, 50), 0) << "swaymsg failed";
                break;
            case Input::Click:
                ASSERT_TRUE(m_sway.click());
                break;
            }
            m_show.waitForFinished(500);
        }
        ASSERT_TRUE(m_show.state() == QProcess::NotRunning || m_show.waitForFinished(20000))
            << "the input did not end the show";
        EXPECT_EQ(m_show.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_show.exitCode(), 0);
        EXPECT_EQ(events(QStringLiteral("exit")).value(0)[QStringLiteral("code")].toInt(-1), 0);
    }

    QList<QJsonObject> events(const QString &name) const { return traceEvents(readTrace(m_home.traceFile()), name); }

    /** The show's window in the compositor's tree (or below `node`), found by its process. */
    QJsonObject showWindow(const QJsonObject &node = QJsonObject()) const
    {
        const qint64 pid = m_pid;
        return findNode(node.isEmpty() ? m_sway.tree() : node,
                        [pid](const QJsonObject &n) { return n[QStringLiteral("pid")].toInteger() == pid; });
    }

    /**
     * Waits until a screenshot of output `index` is as `wanted`; the last one
     * taken in `shot`. @return false when none was in time.
     */
    bool waitForScreen(int index, const std::function<bool(const QImage &)> &wanted, QImage *shot) const
    {
        return QTest::qWaitFor(
            [&] {
                *shot = m_sway.screenshot(false, SwaySession::outputName(index));
                return !shot->isNull() && wanted(*shot);
            },
            10000);
    }

    /** The output of that name in the compositor's tree; empty when there is none. */
    QJsonObject outputNode(const QString &name) const
    {
        return findNode(m_sway.tree(), [&name](const QJsonObject &n) {
            return n[QStringLiteral("type")].toString() == QStringLiteral("output")
                   && n[QStringLiteral("name")].toString() == name;
        });
    }

    SwaySession m_sway;
    TestHome m_home;
    QProcess m_show;
    qint64 m_pid = 0;
};

class SaverOnWayland : public ShowOnSway, public ::testing::WithParamInterface<Input> { };

TEST_P(SaverOnWayland, CoversTheOutputHidesThePointerAndEndsOnInput)
{
    // The pointer rests where the picture will be: a cursor shown there would be in the screenshot.
    ASSERT_FALSE(
        m_sway.swaymsg({QStringLiteral("seat - cursor set %1 %2").arg(Pointer.x()).arg(Pointer.y())}).isNull());
    // The compositor draws its pointer there, into the screenshots as well.
    const QImage desktop = m_sway.screenshot();
    ASSERT_FALSE(desktop.isNull());
    ASSERT_GT(
        differingPixels(desktop, PointerArea, [&desktop](QPoint) { return desktop.pixel(PointerArea.topLeft()); }), 20)
        << "no pointer is drawn on the desktop";
    startShow();
    QTRY_VERIFY_WITH_TIMEOUT(!events(QStringLiteral("transition")).isEmpty(), 20000);
    const QJsonObject placed = events(QStringLiteral("picture")).value(0);
    const int left = placed[QStringLiteral("left")].toInt();
    const int top = placed[QStringLiteral("top")].toInt();
    EXPECT_EQ(left, (1280 - 768) / 2 - 2);
    EXPECT_EQ(top, (800 - 512) / 2);

    // Full-screen on the output, as the compositor sees it.
    const QJsonObject output = outputNode(QStringLiteral("HEADLESS-1"));
    ASSERT_FALSE(output.isEmpty());
    EXPECT_EQ(rectOf(output), QRect(0, 0, 1280, 800));
    QJsonObject window;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(window = showWindow()).isEmpty() && window[QStringLiteral("fullscreen_mode")].toInt() == 1, 10000);
    EXPECT_EQ(rectOf(window), rectOf(output));
    EXPECT_TRUE(window[QStringLiteral("focused")].toBool()) << "the show has the keyboard";
    EXPECT_EQ(window[QStringLiteral("name")].toString(), QStringLiteral("Solvenna"));

    // The picture on the screen, each quarter where it belongs, black around
    // it; where the pointer rests there is picture and no pointer.
    const QImage screen = m_sway.screenshot();
    ASSERT_EQ(screen.size(), QSize(1280, 800));
    const QImage picture
        = QImage::fromData(imageBytes(quarters(768, 512), "jpeg", 95)).convertToFormat(QImage::Format_RGB32);
    int matching = 0;
    int samples = 0;
    for (int y = 14; y < 512 - 14; y += 7) {
        for (int x = 14; x < 768 - 14; x += 13) {
            matching += near(screen.pixel(left + x, top + y), picture.pixel(x, y)) ? 1 : 0;
            ++samples;
        }
    }
    EXPECT_EQ(matching, samples) << "the picture is not where the trace says it was placed";
    EXPECT_EQ(differingPixels(screen, PointerArea, [&](QPoint p) { return picture.pixel(p.x() - left, p.y() - top); }),
              0)
        << "the pointer is drawn over the show";
    for (const QPoint p : {QPoint(2, 2), QPoint(left - 3, top + 100), QPoint(1277, 797), QPoint(640, top + 520)}) {
        EXPECT_EQ(screen.pixel(p), qRgb(0, 0, 0)) << "not black at " << p.x() << "," << p.y();
    }
    const auto cursor = events(QStringLiteral("cursor"));
    ASSERT_FALSE(cursor.isEmpty());
    EXPECT_EQ(cursor.first()[QStringLiteral("count")].toInt(), -1);

    // No X grab exists here: the trace names the platform and tells no grab status.
    const auto grab = events(QStringLiteral("grab"));
    ASSERT_EQ(grab.size(), 1);
    EXPECT_EQ(grab.first()[QStringLiteral("platform")].toString(), QStringLiteral("wayland"));
    EXPECT_FALSE(grab.first().contains(QStringLiteral("keyboard")));

    // A few inputs end the show (one key counts three times, a movement once):
    // given one by one until it has ended.
    ASSERT_NO_FATAL_FAILURE(endShowBy(GetParam()));
    EXPECT_EQ(events(QStringLiteral("cursor")).last()[QStringLiteral("count")].toInt(), 0)
        << "the pointer is shown again";
    QTRY_VERIFY_WITH_TIMEOUT(showWindow().isEmpty(), 10000);
}

INSTANTIATE_TEST_SUITE_P(Inputs, SaverOnWayland, ::testing::Values(Input::Key, Input::PointerMotion, Input::Click),
                         [](const ::testing::TestParamInfo<Input> &param) {
                             return param.param == Input::Key             ? "Key"
                                    : param.param == Input::PointerMotion ? "PointerMotion"
                                                                          : "Click";
                         });

/** Pixels of the area that are not exactly `colour`. */
int otherThan(const QImage &screen, const QRect &area, QRgb colour)
{
    return differingPixels(screen, area, [colour](QPoint) { return colour; });
}

/** Whether each quarter of the picture placed at `topLeft` shows its colour at its centre. */
bool showsQuarters(const QImage &screen, QPoint topLeft)
{
    const QPoint centres[] = {{192, 128}, {576, 128}, {192, 384}, {576, 384}};
    for (int i = 0; i < 4; ++i) {
        if (!near(screen.pixel(topLeft + centres[i]), Colours[i])) {
            return false;
        }
    }
    return true;
}

struct TwoOutputsCase {
    const char *name;
    /** The output that has the compositor's focus, and the pointer, when the show starts. */
    int focused;
    /** The input that ends the show: pointer motion is given over the second output. */
    Input input;
};

void PrintTo(const TwoOutputsCase &c, std::ostream *os)
{
    *os << c.name;
}

const TwoOutputsCase TwoOutputsCases[] = {
    {"PointerOverTheCover", 0, Input::PointerMotion},
    {"Key", 0, Input::Key},
    // A user at work on the second monitor: the compositor focuses the cover, not the show.
    {"KeyWithTheFocusOnTheOtherOutput", 1, Input::Key},
};

class SaverOnTwoOutputs : public ShowOnSway, public ::testing::WithParamInterface<TwoOutputsCase> {
protected:
    SaverOnTwoOutputs()
        : ShowOnSway(2)
    {
    }

    /** The focus and the pointer on output `index`, as a user working there leaves them. */
    void workOn(int index)
    {
        const QPoint p = SwaySession::outputRect(index).topLeft() + Pointer;
        ASSERT_FALSE(m_sway.swaymsg({QStringLiteral("seat - cursor set %1 %2").arg(p.x()).arg(p.y())}).isNull());
        ASSERT_FALSE(m_sway.swaymsg({QStringLiteral("focus output %1").arg(SwaySession::outputName(index))}).isNull());
    }
};

TEST_P(SaverOnTwoOutputs, ShowOnTheFirstTheSecondCoveredBlackAndInputOverEitherEndsIt)
{
    const TwoOutputsCase &c = GetParam();
    const QRect second = SwaySession::outputRect(1);
    // The desktop shows on the second output before the show: black there is the cover's.
    QImage desktop;
    ASSERT_TRUE(waitForScreen(
        1, [](const QImage &s) { return s.pixel(s.width() / 2, s.height() / 2) == SwaySession::Wallpaper; }, &desktop))
        << "no wallpaper on the second output";
    ASSERT_NO_FATAL_FAILURE(workOn(c.focused));

    startShow();
    QTRY_VERIFY_WITH_TIMEOUT(!events(QStringLiteral("transition")).isEmpty(), 20000);
    const QJsonObject placed = events(QStringLiteral("picture")).value(0);
    const QPoint topLeft(placed[QStringLiteral("left")].toInt(), placed[QStringLiteral("top")].toInt());
    EXPECT_EQ(topLeft, QPoint((1280 - 768) / 2 - 2, (800 - 512) / 2)) << "placed for the first output";
    const auto covers = events(QStringLiteral("cover"));
    ASSERT_EQ(covers.size(), 1);
    EXPECT_EQ(QRect(covers[0][QStringLiteral("left")].toInt(), covers[0][QStringLiteral("top")].toInt(),
                    covers[0][QStringLiteral("width")].toInt(), covers[0][QStringLiteral("height")].toInt()),
              second);

    // In the compositor's tree one window of the show on each output, each full-screen there.
    QJsonObject onOutput[2];
    const auto placedFullScreen = [&] {
        for (int i = 0; i < 2; ++i) {
            onOutput[i] = showWindow(outputNode(SwaySession::outputName(i)));
            if (onOutput[i].isEmpty() || onOutput[i][QStringLiteral("fullscreen_mode")].toInt() != 1) {
                return false;
            }
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(placedFullScreen(), 10000);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(rectOf(onOutput[i]), SwaySession::outputRect(i)) << SwaySession::outputName(i).toStdString();
    }
    // The window on the output that had the focus has the keyboard.
    EXPECT_TRUE(onOutput[c.focused][QStringLiteral("focused")].toBool());

    // The picture on the first output, the second black all over (the pointer hidden there too).
    QImage first;
    EXPECT_TRUE(waitForScreen(
        0, [&](const QImage &s) { return showsQuarters(s, topLeft); }, &first))
        << "the picture is not on the first output";
    EXPECT_EQ(otherThan(first, QRect(0, 0, 1280, topLeft.y()), qRgb(0, 0, 0)), 0) << "not black above the picture";
    QImage covered;
    EXPECT_TRUE(waitForScreen(
        1, [](const QImage &s) { return otherThan(s, s.rect(), qRgb(0, 0, 0)) == 0; }, &covered))
        << "the second output is not all black: " << otherThan(covered, covered.rect(), qRgb(0, 0, 0))
        << " pixels are not";
    EXPECT_EQ(covered.size(), second.size());

    if (c.input == Input::PointerMotion) {
        // The pointer moved onto the second output, then about on it.
        const QPoint p = second.topLeft() + QPoint(200, 200);
        ASSERT_FALSE(m_sway.swaymsg({QStringLiteral("seat - cursor set %1 %2").arg(p.x()).arg(p.y())}).isNull());
    }
    ASSERT_NO_FATAL_FAILURE(endShowBy(c.input));
    QTRY_VERIFY_WITH_TIMEOUT(showWindow().isEmpty(), 10000);
}

INSTANTIATE_TEST_SUITE_P(Cases, SaverOnTwoOutputs, ::testing::ValuesIn(TwoOutputsCases),
                         [](const ::testing::TestParamInfo<TwoOutputsCase> &param) { return param.param.name; });

class SaverOnTwoOutputsEveryMonitor : public ShowOnSway {
protected:
    SaverOnTwoOutputsEveryMonitor()
        : ShowOnSway(2)
    {
    }
};

TEST_F(SaverOnTwoOutputsEveryMonitor, EachOutputShowsAPictureOfItsOwn)
{
    // A minute a picture: both stay on the screens while they are looked at.
    writeSettings(QByteArray(Ini).replace("SPEED=1\r\n", "SPEED=60\r\n") + "ALL_MONITORS=1\r\n");
    const QRgb orange = qRgb(230, 120, 20);
    QImage plain(768, 512, QImage::Format_RGB32);
    plain.fill(orange);
    m_home.write(Images + QStringLiteral("SLV0002.SVB"), imageBytes(plain, "jpeg", 95));
    m_home.write(Images + QStringLiteral("Solvenna.dat"), "SLV0001\r\nSLV0002\r\n");
    startShow();
    const auto revealedOnSecond = [this] {
        for (const QJsonObject &e : events(QStringLiteral("transition"))) {
            if (e[QStringLiteral("monitor")].toInt() == 1) {
                return true;
            }
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(revealedOnSecond(), 20000);

    const auto placed = events(QStringLiteral("picture"));
    ASSERT_EQ(placed.size(), 2);
    EXPECT_EQ(placed[0][QStringLiteral("name")].toString(), QStringLiteral("SLV0001"));
    const QPoint topLeft(placed[0][QStringLiteral("left")].toInt(), placed[0][QStringLiteral("top")].toInt());
    EXPECT_EQ(placed[1][QStringLiteral("name")].toString(), QStringLiteral("SLV0002"));
    EXPECT_EQ(placed[1][QStringLiteral("monitor")].toInt(), 1);
    const QRect there(placed[1][QStringLiteral("left")].toInt(), placed[1][QStringLiteral("top")].toInt(),
                      placed[1][QStringLiteral("width")].toInt(), placed[1][QStringLiteral("height")].toInt());
    EXPECT_EQ(there, QRect((1024 - 768) / 2 - 2, (768 - 512) / 2, 768, 512)) << "centred on the second output";

    QImage shot;
    EXPECT_TRUE(waitForScreen(
        0, [&](const QImage &s) { return showsQuarters(s, topLeft); }, &shot))
        << "the first picture is not on the first output";
    const auto showsOrange = [&](const QImage &s) {
        return s.size() == SwaySession::outputRect(1).size() && near(s.pixel(there.center()), orange)
               && near(s.pixel(there.topLeft() + QPoint(8, 8)), orange)
               && near(s.pixel(there.bottomRight() - QPoint(8, 8)), orange) && s.pixel(5, 5) == qRgb(0, 0, 0);
    };
    EXPECT_TRUE(waitForScreen(1, showsOrange, &shot)) << "the second picture is not on the second output";

    ASSERT_NO_FATAL_FAILURE(endShowBy(Input::Key));
}

} // namespace
