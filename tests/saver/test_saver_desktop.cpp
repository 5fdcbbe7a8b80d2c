// The real program on desktops of today: run by a screen-saver manager inside
// the manager's window and ended by SIGTERM, on two X screens (watched through
// screenshots of Xvfb), and on two monitors of one desktop (Qt's offscreen
// screens, through the trace).
#include "support/imagebytes.h"
#include "support/program.h"
#include "support/testhome.h"
#include "support/xvfb.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <utility>

namespace {

const QString Images = QStringLiteral("c/solvenna/images/");
const QByteArray Ini = "IMG_DIR=C:\\SOLVENNA\\IMAGES\r\nMAIN_DIR=C:\\SOLVENNA\r\nSTYLE=1\r\nSPEED=1\r\n";
const QRgb TopLeft = QuarterTopLeft;
const QRgb BottomRight = QuarterBottomRight;

/** A home with two landscape pictures, drawn whole at once. */
void twoPictures(const TestHome &home)
{
    home.write(QStringLiteral("c/windows/Solvenna.ini"), Ini);
    home.write(Images + QStringLiteral("SLV0001.SVB"), quartersJpeg(768, 512));
    home.write(Images + QStringLiteral("SLV0002.SVB"), quartersJpeg(768, 512));
    home.write(Images + QStringLiteral("Solvenna.dat"), "SLV0001\r\nSLV0002\r\n");
}

using Variables = QList<std::pair<QString, QString>>;

/** Variables that put the program on the X display, with the manager's window when one is given. */
Variables onX(const XvfbServer &x, const QString &managerWindow = {})
{
    Variables v{{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")}, {QStringLiteral("DISPLAY"), x.display()}};
    if (!managerWindow.isEmpty()) {
        v.append({QStringLiteral("XSCREENSAVER_WINDOW"), managerWindow});
    }
    return v;
}

/** The program running in the background, watched through its trace. */
class LiveProgram {
public:
    LiveProgram(const TestHome &home, const Variables &variables)
        : m_trace(home.traceFile())
    {
        QFile::remove(m_trace);
        QProcessEnvironment env = home.environment();
        for (const auto &[name, value] : variables) {
            env.insert(name, value);
        }
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        // xscreensaver passes its own options; anything but "/c" runs the show.
        m_process.start(QStringLiteral(SOLVENNA_PROGRAM), {QStringLiteral("-root")});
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
    void terminate() { m_process.terminate(); }
    bool finished(int ms) { return m_process.waitForFinished(ms); }
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }

private:
    QString m_trace;
    QProcess m_process;
};

/** Another client on the display, on X screen `number`: the screen-saver manager, or a desktop. */
class Client {
public:
    explicit Client(const XvfbServer &x, int number = 0)
        : m_c(xcb_connect(x.display().toLocal8Bit().constData(), nullptr))
    {
        if (xcb_connection_has_error(m_c)) {
            return;
        }
        xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(m_c));
        for (int i = 0; i < number && roots.rem > 0; ++i) {
            xcb_screen_next(&roots);
        }
        m_screen = roots.rem > 0 ? roots.data : nullptr;
    }
    ~Client() { xcb_disconnect(m_c); }
    bool connected() const { return m_screen != nullptr; }

    /** Maps a window of this client's with a plain background colour (or leaves it unmapped). @return its id */
    xcb_window_t openWindow(const QRect &r, QRgb background, bool map = true)
    {
        const xcb_window_t id = xcb_generate_id(m_c);
        const uint32_t values[] = {background & 0xffffff, 1 /* override-redirect, as xscreensaver's */};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, id, m_screen->root, r.x(), r.y(), r.width(), r.height(), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        if (map) {
            xcb_map_window(m_c, id);
        }
        sync();
        return id;
    }

    /** Maps a window that takes input and cannot be drawn in. @return its id */
    xcb_window_t openInputOnlyWindow(const QRect &r)
    {
        const xcb_window_t id = xcb_generate_id(m_c);
        const uint32_t values[] = {1};
        xcb_create_window(m_c, 0, id, m_screen->root, r.x(), r.y(), r.width(), r.height(), 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(m_c, id);
        sync();
        return id;
    }

    /** A pixmap of the screen's depth: an id of the display that is no window. */
    xcb_pixmap_t makePixmap(const QSize &size)
    {
        const xcb_pixmap_t id = xcb_generate_id(m_c);
        xcb_create_pixmap(m_c, m_screen->root_depth, id, m_screen->root, size.width(), size.height());
        sync();
        return id;
    }

    void resizeWindow(xcb_window_t id, const QSize &size)
    {
        const uint32_t values[] = {static_cast<uint32_t>(size.width()), static_cast<uint32_t>(size.height())};
        xcb_configure_window(m_c, id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
        sync();
    }

    bool exists(xcb_window_t id) const
    {
        xcb_get_geometry_reply_t *reply = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, id), nullptr);
        std::free(reply);
        return reply != nullptr;
    }

    /** Children of the window, as the server knows them now. */
    int childCount(xcb_window_t id) const
    {
        xcb_query_tree_reply_t *reply = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, id), nullptr);
        const int n = reply ? xcb_query_tree_children_length(reply) : -1;
        std::free(reply);
        return n;
    }

    QPoint pointer() const
    {
        xcb_query_pointer_reply_t *reply
            = xcb_query_pointer_reply(m_c, xcb_query_pointer(m_c, m_screen->root), nullptr);
        const QPoint p = reply ? QPoint(reply->root_x, reply->root_y) : QPoint(-1, -1);
        std::free(reply);
        return p;
    }

    /** Takes keyboard and pointer and gives them back. @return true when both could be taken: nobody else held them */
    bool canGrabInput() const
    {
        auto *keyboard = xcb_grab_keyboard_reply(
            m_c, xcb_grab_keyboard(m_c, 0, m_screen->root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr);
        auto *pointer = xcb_grab_pointer_reply(m_c,
                                               xcb_grab_pointer(m_c, 0, m_screen->root, XCB_EVENT_MASK_BUTTON_PRESS,
                                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                                                                XCB_NONE, XCB_CURRENT_TIME),
                                               nullptr);
        const bool both = keyboard && keyboard->status == XCB_GRAB_STATUS_SUCCESS && pointer
                          && pointer->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(keyboard);
        std::free(pointer);
        xcb_ungrab_keyboard(m_c, XCB_CURRENT_TIME);
        xcb_ungrab_pointer(m_c, XCB_CURRENT_TIME);
        sync();
        return both;
    }

private:
    void sync() const { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

    xcb_connection_t *m_c;
    const xcb_screen_t *m_screen = nullptr;
};

/** Pixels of a and b that differ outside the rectangle. */
int differencesOutside(const QImage &a, const QImage &b, const QRect &except)
{
    int differ = 0;
    for (int y = 0; y < a.height(); y += 3) {
        for (int x = 0; x < a.width(); x += 3) {
            if (!except.contains(x, y) && a.pixel(x, y) != b.pixel(x, y)) {
                ++differ;
            }
        }
    }
    return differ;
}

/** Pixels sampled in the rectangle that are not `colour`. */
int otherThan(const QImage &image, const QRect &r, QRgb colour)
{
    int other = 0;
    for (int y = r.top(); y <= r.bottom(); y += 7) {
        for (int x = r.left(); x <= r.right(); x += 7) {
            other += image.pixel(x, y) == colour ? 0 : 1;
        }
    }
    return other;
}

TEST(SaverInManagerWindow, DrawsInsideItLeavesInputAloneAndEndsOnSigterm)
{
    XvfbServer x(QStringLiteral("800x600x24"));
    if (!x.isRunning()) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    Client manager(x);
    ASSERT_TRUE(manager.connected());
    // A 640 x 480 window: the show as on the 800 x 600 screen, scaled by 0.8 into the window.
    const QRect area(90, 70, 640, 480);
    const QRgb background = qRgb(30, 60, 120);
    const xcb_window_t window = manager.openWindow(area, background);
    QImage before;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !(before = x.grab()).isNull() && before.pixel(area.center()) == background; }, 5000));
    const QPoint pointer = manager.pointer();

    TestHome home;
    twoPictures(home);
    // xscreensaver writes the id in hex, xsecurelock in decimal; the parser's own test covers both.
    LiveProgram program(home, onX(x, QStringLiteral("0x%1").arg(window, 0, 16)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !program.events(QStringLiteral("transition")).isEmpty(); }, 20000));
    const QImage shown = x.grab();

    const QJsonObject embed = program.events(QStringLiteral("embed")).value(0);
    EXPECT_EQ(embed[QStringLiteral("window")].toInteger(), window);
    EXPECT_EQ(embed[QStringLiteral("width")].toInt(), 640);
    // The whole 768 x 512 picture at (14, 44) of the screen, scaled by 0.8, relative to the manager's window.
    const QJsonObject placed = program.events(QStringLiteral("picture")).value(0);
    EXPECT_EQ(placed[QStringLiteral("left")].toInt(), 11);
    EXPECT_EQ(placed[QStringLiteral("top")].toInt(), 35);
    EXPECT_EQ(placed[QStringLiteral("width")].toInt(), 614);
    EXPECT_EQ(placed[QStringLiteral("height")].toInt(), 410);
    const QPoint picture = area.topLeft() + QPoint(11, 35);
    EXPECT_TRUE(nearColour(shown.pixel(picture + QPoint(20, 20)), TopLeft));
    EXPECT_TRUE(nearColour(shown.pixel(picture + QPoint(614 - 20, 410 - 20)), BottomRight));
    EXPECT_EQ(otherThan(shown, QRect(area.left(), area.top(), 640, 35), qRgb(0, 0, 0)), 0)
        << "the manager's window is black around the picture";
    EXPECT_EQ(differencesOutside(before, shown, area), 0) << "nothing outside the manager's window changes";

    // The manager keeps the input and the stacking.
    EXPECT_TRUE(program.events(QStringLiteral("grab")).isEmpty());
    for (const QJsonObject &e : program.events(QStringLiteral("topmost"))) {
        EXPECT_FALSE(e[QStringLiteral("on")].toBool());
    }
    EXPECT_TRUE(manager.canGrabInput()) << "the saver holds the keyboard or the pointer";
    // Input over the window is the manager's business: it does not end the show,
    // which goes on to its next picture.
    const qsizetype pictures = program.events(QStringLiteral("picture")).size();
    x.run(QStringLiteral("xdotool"),
          {QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("300"), QStringLiteral("click"),
           QStringLiteral("1"), QStringLiteral("mousemove"), QStringLiteral("400"), QStringLiteral("350"),
           QStringLiteral("key"), QStringLiteral("space")});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return program.events(QStringLiteral("picture")).size() > pictures || !program.running(); }, 20000));
    EXPECT_TRUE(program.running()) << "input ended the saver inside the manager's window";
    x.run(QStringLiteral("xdotool"),
          {QStringLiteral("mousemove"), QString::number(pointer.x()), QString::number(pointer.y())});

    program.terminate();
    ASSERT_TRUE(program.finished(10000)) << "SIGTERM did not end the saver";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 128 + 15);

    // Afterwards the manager's window is its own again, as it was.
    EXPECT_TRUE(manager.exists(window));
    EXPECT_EQ(manager.childCount(window), 0);
    QImage after;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !(after = x.grab()).isNull() && otherThan(after, area, background) == 0; }, 5000));
    EXPECT_EQ(differencesOutside(before, after, area), 0);
    EXPECT_EQ(manager.pointer(), pointer);
    EXPECT_TRUE(manager.canGrabInput());
}

TEST(SaverInManagerWindow, OnAScaledDesktopTheWindowIsMeasuredLikeTheScreen)
{
    XvfbServer x(QStringLiteral("1600x1200x24"));
    if (!x.isRunning()) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    Client manager(x);
    ASSERT_TRUE(manager.connected());
    // Twice the pixels of a 640 x 480 window, on a desktop scaled by two: the 800 x 600 screen's show
    // scaled by 0.8, worked out in device pixels (1.6 times the design).
    const QRect area(50, 40, 1280, 960);
    const QImage before = x.grab();
    const xcb_window_t window = manager.openWindow(area, qRgb(30, 60, 120));

    TestHome home;
    twoPictures(home);
    Variables variables = onX(x, QString::number(window));
    variables.append({QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2")});
    LiveProgram program(home, variables);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !program.events(QStringLiteral("transition")).isEmpty(); }, 20000));
    const QImage shown = x.grab();

    EXPECT_EQ(program.events(QStringLiteral("embed")).value(0)[QStringLiteral("width")].toInt(), 640);
    const QJsonObject placed = program.events(QStringLiteral("picture")).value(0);
    EXPECT_EQ(placed[QStringLiteral("top")].toInt(), 70);
    EXPECT_EQ(placed[QStringLiteral("width")].toInt(), 1229);
    const QPoint picture = area.topLeft() + QPoint(placed[QStringLiteral("left")].toInt(), 70);
    EXPECT_TRUE(nearColour(shown.pixel(picture + QPoint(40, 40)), TopLeft));
    EXPECT_TRUE(nearColour(shown.pixel(picture + QPoint(1229, 819) - QPoint(40, 40)), BottomRight));
    EXPECT_EQ(otherThan(shown, QRect(area.left(), area.top(), area.width(), 70), qRgb(0, 0, 0)), 0);
    EXPECT_EQ(differencesOutside(before, shown, area), 0);
    program.terminate();
    EXPECT_TRUE(program.finished(10000));
}

TEST(SaverInManagerWindow, FollowsTheWindowWhenItIsResized)
{
    XvfbServer x(QStringLiteral("1024x768x24"));
    if (!x.isRunning()) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    Client manager(x);
    ASSERT_TRUE(manager.connected());
    const QRgb background = qRgb(30, 60, 120);
    const xcb_window_t window = manager.openWindow(QRect(40, 30, 640, 480), background);

    TestHome home;
    twoPictures(home);
    LiveProgram program(home, onX(x, QString::number(window)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !program.events(QStringLiteral("transition")).isEmpty(); }, 20000));

    // Made wider and lower, as a manager does when a monitor changes its mode.
    const QRect area(40, 30, 800, 560);
    manager.resizeWindow(window, area.size());
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.events(QStringLiteral("embed")).size() == 2; }, 10000));
    const QJsonObject embed = program.events(QStringLiteral("embed")).last();
    EXPECT_EQ(embed[QStringLiteral("width")].toInt(), 800);
    EXPECT_EQ(embed[QStringLiteral("height")].toInt(), 560);
    // The next picture: the 1024 x 768 screen's show scaled into the new window (by 560 / 768), centred.
    const qsizetype before = program.events(QStringLiteral("transition")).size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.events(QStringLiteral("transition")).size() > before; }, 20000));
    const QImage shown = x.grab();
    const QJsonObject placed = program.events(QStringLiteral("picture")).last();
    EXPECT_EQ(placed[QStringLiteral("width")].toInt(), 560);
    EXPECT_EQ(placed[QStringLiteral("left")].toInt(), 119);
    EXPECT_EQ(placed[QStringLiteral("top")].toInt(), 93);
    const QPoint picture = area.topLeft() + QPoint(119, 93);
    EXPECT_TRUE(nearColour(shown.pixel(picture + QPoint(20, 20)), TopLeft));
    EXPECT_TRUE(nearColour(shown.pixel(picture + QPoint(560 - 20, 373 - 20)), BottomRight));
    EXPECT_EQ(otherThan(shown, QRect(area.left(), area.top(), area.width(), 60), qRgb(0, 0, 0)), 0)
        << "the show covers the whole of the grown window";
    program.terminate();
    EXPECT_TRUE(program.finished(10000));
}

TEST(SaverInManagerWindow, NoSuchWindowShowsFullScreen)
{
    XvfbServer x(QStringLiteral("800x600x24"));
    if (!x.isRunning()) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    // Ids of the display that name no window to draw in, besides ids of nothing at all.
    Client other(x);
    ASSERT_TRUE(other.connected());
    const QRect area(0, 0, 640, 480);
    const auto hex = [](quint32 id) { return QStringLiteral("0x%1").arg(id, 0, 16); };
    const std::pair<const char *, QString> values[] = {
        {"no such id", QStringLiteral("0x1ffffff0")},
        {"not a number", QStringLiteral("not a window")},
        {"a pixmap", hex(other.makePixmap(area.size()))},
        {"an input-only window", hex(other.openInputOnlyWindow(area))},
        {"an unmapped window", hex(other.openWindow(area, qRgb(30, 60, 120), false))},
    };
    for (const auto &[what, value] : values) {
        SCOPED_TRACE(what);
        TestHome home;
        twoPictures(home);
        LiveProgram program(home, onX(x, value));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !program.events(QStringLiteral("transition")).isEmpty(); }, 20000));
        EXPECT_TRUE(program.events(QStringLiteral("embed")).isEmpty());
        const QJsonObject placed = program.events(QStringLiteral("picture")).value(0);
        EXPECT_EQ(placed[QStringLiteral("left")].toInt(), 14) << "placed on the 800 x 600 screen";
        EXPECT_EQ(placed[QStringLiteral("top")].toInt(), 44);
        EXPECT_FALSE(program.events(QStringLiteral("grab")).isEmpty());
        program.terminate();
        ASSERT_TRUE(program.finished(10000));
    }
}

TEST(SaverOnTwoScreens, PrimaryShowsThePicturesTheOtherIsBlackAndInputThereEnds)
{
    XvfbServer x(QStringList{QStringLiteral("800x600x24"), QStringLiteral("640x480x24")});
    if (!x.isRunning()) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    // A desktop on the second screen, so that black there is the saver's doing.
    Client desktop(x, 1);
    ASSERT_TRUE(desktop.connected());
    const QRgb wallpaper = qRgb(90, 140, 60);
    desktop.openWindow(QRect(0, 0, 640, 480), wallpaper);
    QImage otherBefore;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !(otherBefore = x.grab(1)).isNull() && otherBefore.pixel(320, 240) == wallpaper; }, 5000));

    TestHome home;
    twoPictures(home);
    LiveProgram program(home, onX(x));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !program.events(QStringLiteral("transition")).isEmpty(); }, 20000));
    const QImage primary = x.grab(0);
    QImage other;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            other = x.grab(1);
            return !other.isNull() && otherThan(other, other.rect(), qRgb(0, 0, 0)) == 0;
        },
        5000));

    // The primary screen's width sets the sizes: 768 x 512, centred on 800 x 600.
    const QJsonObject placed = program.events(QStringLiteral("picture")).value(0);
    EXPECT_EQ(placed[QStringLiteral("left")].toInt(), 14);
    EXPECT_EQ(placed[QStringLiteral("top")].toInt(), 44);
    EXPECT_EQ(placed[QStringLiteral("width")].toInt(), 768);
    EXPECT_TRUE(nearColour(primary.pixel(14 + 20, 44 + 20), TopLeft));
    EXPECT_TRUE(nearColour(primary.pixel(14 + 768 - 20, 44 + 512 - 20), BottomRight));
    EXPECT_EQ(primary.pixel(5, 5), qRgb(0, 0, 0));
    const auto covers = program.events(QStringLiteral("cover"));
    ASSERT_EQ(covers.size(), 1);
    EXPECT_EQ(covers[0][QStringLiteral("width")].toInt(), 640);

    // Moving the mouse about on the black screen ends the show as on the primary one.
    for (int i = 0; i < 6 && program.running(); ++i) {
        x.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--screen"), QStringLiteral("1"),
                                          QString::number(100 + 41 * i), QString::number(80 + 13 * i)});
    }
    ASSERT_TRUE(program.finished(20000)) << "input on the other screen did not end the saver";
    EXPECT_EQ(program.exitCode(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return x.grab(1) == otherBefore; }, 5000));
}

TEST(SaverOnTwoScreens, EveryMonitorShowsAPictureOfItsOwnWithItsOwnWipeWhenAsked)
{
    XvfbServer x(QStringList{QStringLiteral("800x600x24"), QStringLiteral("1024x768x24")});
    if (!x.isRunning()) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    TestHome home;
    twoPictures(home);
    home.write(QStringLiteral("c/windows/Solvenna.ini"), Ini + "ALL_MONITORS=1\r\nFILL_SCREEN=1\r\nSTYLE=2\r\n");
    LiveProgram program(home, onX(x));
    const auto revealedOnMonitor = [&] {
        for (const QJsonObject &e : program.events(QStringLiteral("transition"))) {
            if (e[QStringLiteral("monitor")].toInt() == 1) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(revealedOnMonitor, 20000));
    const QImage other = x.grab(1);

    // The primary shows the first picture as ever; the other the next one, filling its larger screen.
    const auto placed = program.events(QStringLiteral("picture"));
    ASSERT_GE(placed.size(), 2);
    EXPECT_FALSE(placed[0].contains(QStringLiteral("monitor")));
    EXPECT_EQ(placed[0][QStringLiteral("name")].toString(), QStringLiteral("SLV0001"));
    EXPECT_EQ(placed[0][QStringLiteral("left")].toInt(), 14);
    EXPECT_EQ(placed[1][QStringLiteral("monitor")].toInt(), 1);
    EXPECT_EQ(placed[1][QStringLiteral("name")].toString(), QStringLiteral("SLV0002"));
    const QRect place(placed[1][QStringLiteral("left")].toInt(), placed[1][QStringLiteral("top")].toInt(),
                      placed[1][QStringLiteral("width")].toInt(), placed[1][QStringLiteral("height")].toInt());
    EXPECT_EQ(place, QRect(18, 56, 983, 655));
    // Its own wipe: "From Top" in its own steps, band after band on its own display.
    int bandsThere = 0;
    for (const QJsonObject &e : program.events(QStringLiteral("invalidate"))) {
        bandsThere += e[QStringLiteral("monitor")].toInt() == 1 ? 1 : 0;
    }
    EXPECT_EQ(bandsThere, 243 + 1) << "the bands and the strip";
    EXPECT_TRUE(nearColour(other.pixel(place.left() + 40, place.top() + 40), TopLeft));
    EXPECT_TRUE(nearColour(other.pixel(place.right() - 40, place.bottom() - 40), BottomRight));
    EXPECT_EQ(other.pixel(5, 5), qRgb(0, 0, 0));
    EXPECT_TRUE(program.events(QStringLiteral("cover")).size() == 1) << "the other screen's window";

    // Input over the other monitor's picture ends the show.
    for (int i = 0; i < 6 && program.running(); ++i) {
        x.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--screen"), QStringLiteral("1"),
                                          QString::number(300 + 41 * i), QString::number(280 + 13 * i)});
    }
    ASSERT_TRUE(program.finished(20000)) << "input on the other monitor did not end the saver";
    EXPECT_EQ(program.exitCode(), 0);
}

TEST(SaverOnTwoMonitors, ShowCoversThePrimaryWhereverItLiesTheOtherGetsACover)
{
    // One desktop, two monitors side by side, the primary one on the right.
    // (Qt's offscreen screens: the first name in alphabetical order is the primary.)
    TestHome home;
    home.write(QStringLiteral("monitors.json"),
               R"({"screens": [
                   {"name": "a-primary", "x": 640, "y": 0, "width": 800, "height": 600, "logicalDpi": 96},
                   {"name": "b-left", "x": 0, "y": 0, "width": 640, "height": 480, "logicalDpi": 96}]})");
    twoPictures(home);
    LiveProgram program(home, {{QStringLiteral("QT_QPA_PLATFORM"),
                                QStringLiteral("offscreen:configfile=") + home.file(QStringLiteral("monitors.json"))}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !program.events(QStringLiteral("transition")).isEmpty(); }, 20000));

    const QJsonObject settings = program.events(QStringLiteral("settings")).value(0);
    EXPECT_EQ(settings[QStringLiteral("ScreenClass")].toInt(), 1) << "classed by the 800 pixels of the primary";
    QJsonObject shown;
    for (const QJsonObject &e : program.events(QStringLiteral("window"))) {
        if (e[QStringLiteral("name")] == QStringLiteral("frmShow")) {
            shown = e;
        }
    }
    EXPECT_EQ(shown[QStringLiteral("left")].toInt(), 640);
    EXPECT_EQ(shown[QStringLiteral("top")].toInt(), 0);
    EXPECT_EQ(shown[QStringLiteral("width")].toInt(), 800);
    EXPECT_EQ(shown[QStringLiteral("height")].toInt(), 600);
    const QJsonObject placed = program.events(QStringLiteral("picture")).value(0);
    EXPECT_EQ(placed[QStringLiteral("left")].toInt(), 14);
    EXPECT_EQ(placed[QStringLiteral("top")].toInt(), 44);
    const auto covers = program.events(QStringLiteral("cover"));
    ASSERT_EQ(covers.size(), 1);
    EXPECT_EQ(covers[0][QStringLiteral("left")].toInt(), 0);
    EXPECT_EQ(covers[0][QStringLiteral("width")].toInt(), 640);
    EXPECT_EQ(covers[0][QStringLiteral("height")].toInt(), 480);
    program.terminate();
    EXPECT_TRUE(program.finished(10000));
}

} // namespace
