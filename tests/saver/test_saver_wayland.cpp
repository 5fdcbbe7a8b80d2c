// The real show as a native Wayland client of a headless sway: full-screen on
// the output (the compositor's tree and a screenshot), the pointer hidden over
// it, and ended by input the compositor delivers, as a user's would be.
#include "support/imagebytes.h"
#include "support/swaysession.h"
#include "support/testhome.h"

#include <QJsonArray>
#include <QPainter>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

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

class SaverOnWayland : public ::testing::TestWithParam<Input> {
protected:
    void SetUp() override
    {
        if (!m_sway.failure().isEmpty()) {
            GTEST_SKIP() << m_sway.failure().toStdString();
        }
        // Headless, the seat has no pointer: a device of the test's own gives it one.
        ASSERT_TRUE(m_sway.addPointer()) << "no pointer device";
        m_home.write(QStringLiteral("c/windows/Solvenna.ini"), Ini);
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

    QList<QJsonObject> events(const QString &name) const { return traceEvents(readTrace(m_home.traceFile()), name); }

    /** The show's window in the compositor's tree, found by its process. */
    QJsonObject showWindow() const
    {
        const qint64 pid = m_pid;
        return findNode(m_sway.tree(), [pid](const QJsonObject &n) { return n[QStringLiteral("pid")].toInteger() == pid; });
    }

    SwaySession m_sway;
    TestHome m_home;
    QProcess m_show;
    qint64 m_pid = 0;
};

TEST_P(SaverOnWayland, CoversTheOutputHidesThePointerAndEndsOnInput)
{
    // The pointer rests where the picture will be: a cursor shown there would be in the screenshot.
    ASSERT_FALSE(m_sway.swaymsg({QStringLiteral("seat - cursor set %1 %2").arg(Pointer.x()).arg(Pointer.y())}).isNull());
    // The compositor draws its pointer there, into the screenshots as well.
    const QImage desktop = m_sway.screenshot();
    ASSERT_FALSE(desktop.isNull());
    ASSERT_GT(differingPixels(desktop, PointerArea, [&desktop](QPoint) { return desktop.pixel(PointerArea.topLeft()); }),
              20)
        << "no pointer is drawn on the desktop";
    startShow();
    QTRY_VERIFY_WITH_TIMEOUT(!events(QStringLiteral("transition")).isEmpty(), 20000);
    const QJsonObject placed = events(QStringLiteral("picture")).value(0);
    const int left = placed[QStringLiteral("left")].toInt();
    const int top = placed[QStringLiteral("top")].toInt();
    EXPECT_EQ(left, (1280 - 768) / 2 - 2);
    EXPECT_EQ(top, (800 - 512) / 2);

    // Full-screen on the output, as the compositor sees it.
    const QJsonObject output = findNode(m_sway.tree(), [](const QJsonObject &n) {
        return n[QStringLiteral("type")].toString() == QStringLiteral("output")
               && n[QStringLiteral("name")].toString() == QStringLiteral("HEADLESS-1");
    });
    ASSERT_FALSE(output.isEmpty());
    EXPECT_EQ(rectOf(output), QRect(0, 0, 1280, 800));
    QJsonObject window;
    QTRY_VERIFY_WITH_TIMEOUT(!(window = showWindow()).isEmpty()
                                 && window[QStringLiteral("fullscreen_mode")].toInt() == 1,
                             10000);
    EXPECT_EQ(rectOf(window), rectOf(output));
    EXPECT_TRUE(window[QStringLiteral("focused")].toBool()) << "the show has the keyboard";
    EXPECT_EQ(window[QStringLiteral("name")].toString(), QStringLiteral("Solvenna"));

    // The picture on the screen, each quarter where it belongs, black around
    // it; where the pointer rests there is picture and no pointer.
    const QImage screen = m_sway.screenshot();
    ASSERT_EQ(screen.size(), QSize(1280, 800));
    const QImage picture = QImage::fromData(imageBytes(quarters(768, 512), "jpeg", 95)).convertToFormat(QImage::Format_RGB32);
    int matching = 0;
    int samples = 0;
    for (int y = 14; y < 512 - 14; y += 7) {
        for (int x = 14; x < 768 - 14; x += 13) {
            matching += near(screen.pixel(left + x, top + y), picture.pixel(x, y)) ? 1 : 0;
            ++samples;
        }
    }
    EXPECT_EQ(matching, samples) << "the picture is not where the trace says it was placed";
    EXPECT_EQ(differingPixels(screen, PointerArea,
                              [&](QPoint p) { return picture.pixel(p.x() - left, p.y() - top); }),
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
    for (int i = 0; i < 8 && m_show.state() == QProcess::Running; ++i) {
        switch (GetParam()) {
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
    EXPECT_EQ(events(QStringLiteral("cursor")).last()[QStringLiteral("count")].toInt(), 0) << "the pointer is shown again";
    QTRY_VERIFY_WITH_TIMEOUT(showWindow().isEmpty(), 10000);
}

INSTANTIATE_TEST_SUITE_P(Inputs, SaverOnWayland, ::testing::Values(Input::Key, Input::PointerMotion, Input::Click),
                         [](const ::testing::TestParamInfo<Input> &param) {
                             return param.param == Input::Key ? "Key" : param.param == Input::PointerMotion ? "PointerMotion" : "Click";
                         });

} // namespace
