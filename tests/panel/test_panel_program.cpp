// The real panel under Xvfb, used with the keyboard through xdotool: the
// Windows directory's files, the live state, the trace of the panel and of the
// savers it runs (the real sssolven and a saver script that notes how it was
// run) tell what it did.
#include "statushostprocess.h"

#include "support/imagebytes.h"
#include "support/swaysession.h"
#include "support/testhome.h"
#include "support/xvfb.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <functional>

#include <xcb/xcb.h>

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

const QString Images = QStringLiteral("c/solvenna/images/");
const QRgb TopLeft = QuarterTopLeft;
const QRgb BottomRight = QuarterBottomRight;

// Lines of other sections and keys, CR LF and LF mixed: the panel changes only its own values.
const QByteArray SystemIni = "[boot]\r\nshell=progman.exe\r\nscrnsave.exe=C:\\WINDOWS\\SSSOLVEN.SCR\r\n"
                             "; the saver\r\n[drivers]\nwave=mmsound.drv\n";
const QByteArray WinIni
    = "[Windows]\nBeep=yes\nScreenSaveActive=1\nScreenSaveTimeOut=300\n\n[Desktop]\r\nWallpaper=\r\n";

/** The panel of the built program on a private X server and a private session bus. */
class PanelProgram : public ::testing::Test {
protected:
    explicit PanelProgram(const QString &screen = QStringLiteral("800x600x24"))
        : xvfb(screen)
    {
        home.write(QStringLiteral("c/windows/Solvenna.ini"),
                   "IMG_DIR=C:\\SOLVENNA\\IMAGES\r\nMAIN_DIR=C:\\SOLVENNA\r\nSTYLE=1\r\nSPEED=1\r\n");
        home.write(Images + QStringLiteral("SLV0001.SVB"), quartersJpeg(768, 512));
        home.write(Images + QStringLiteral("SLV0002.SVB"), quartersJpeg(768, 512));
        home.write(Images + QStringLiteral("Solvenna.dat"), "SLV0001\r\nSLV0002\r\n");
        home.write(QStringLiteral("c/windows/system.ini"), SystemIni);
        home.write(QStringLiteral("c/windows/win.ini"), WinIni);
        QFile::link(QStringLiteral(SOLVENNA_PROGRAM), home.file(QStringLiteral("c/windows/SSSOLVEN.SCR")));
        // A saver that notes its arguments and window; a preview runs until SIGTERM, which it notes too.
        const QByteArray log = home.file(QStringLiteral("saver.log")).toLocal8Bit();
        home.write(QStringLiteral("c/windows/Other.scr"),
                   "#!/bin/sh\necho \"$* window=${XSCREENSAVER_WINDOW:-none}\" >> '" + log
                       + "'\n"
                         "case \"$1\" in /p) trap 'echo \"ended $*\" >> \""
                       + log + "\"; kill $child; exit 0' TERM; sleep 60 & child=$!; wait $child ;; esac\n");
        QFile::setPermissions(home.file(QStringLiteral("c/windows/Other.scr")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void SetUp() override
    {
        if (!xvfb.isRunning() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            GTEST_SKIP() << "needs Xvfb and xdotool";
        }
        if (bus.address().isEmpty()) {
            GTEST_SKIP() << "needs dbus-daemon";
        }
    }

    ~PanelProgram() override
    {
        if (panel.state() != QProcess::NotRunning) {
            panel.kill();
            panel.waitForFinished();
        }
    }

    /** Starts the panel and waits until it takes input, with the keyboard's focus. */
    void start()
    {
        QProcessEnvironment env = home.environment();
        env.insert(QStringLiteral("DISPLAY"), xvfb.display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        // Only the savers of the home: none installed on this machine is offered.
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        QFile::remove(home.traceFile());
        panel.setProcessEnvironment(env);
        panel.setProcessChannelMode(QProcess::ForwardedChannels);
        panel.start(QStringLiteral(SOLVENNA_PANEL), {});
        ASSERT_TRUE(panel.waitForStarted());
        ASSERT_TRUE(waitFor([this] { return !readyEvents(QStringLiteral("panel")).isEmpty(); }));
        const QString id
            = xvfb.xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Screen Saver$")})
                  .split(u'\n', Qt::SkipEmptyParts)
                  .value(0);
        ASSERT_FALSE(id.isEmpty());
        focus(id);
    }

    void focus(const QString &window) const
    {
        xvfb.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    }

    void keys(const QStringList &names) const
    {
        QStringList arguments{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")};
        arguments += names;
        xvfb.xdotool(arguments);
    }

    static bool waitFor(const std::function<bool()> &condition) { return QTest::qWaitFor(condition, 20000); }

    QList<QJsonObject> events(const QString &name) const { return traceEvents(readTrace(home.traceFile()), name); }

    QList<QJsonObject> readyEvents(const QString &window) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &e : events(QStringLiteral("window"))) {
            if (e[QStringLiteral("name")].toString() == window && e[QStringLiteral("event")].toString() == "ready") {
                found.append(e);
            }
        }
        return found;
    }

    /** Waits for the n-th preview (counted from 1) and returns its event. */
    QJsonObject preview(int n) const
    {
        if (!waitFor([&] { return events(QStringLiteral("preview")).size() >= n; })) {
            return {};
        }
        return events(QStringLiteral("preview")).value(n - 1);
    }

    QByteArray file(const QString &name) const { return home.read(QStringLiteral("c/windows/") + name); }
    QStringList saverLog() const
    {
        return QString::fromLocal8Bit(home.read(QStringLiteral("saver.log"))).split(u'\n', Qt::SkipEmptyParts);
    }

    /** Where a window's top-left corner is on the screen. */
    QPoint onScreen(xcb_window_t window) const
    {
        QPoint at(-1, -1);
        xcb_connection_t *c = xcb_connect(xvfb.display().toLocal8Bit().constData(), nullptr);
        if (!xcb_connection_has_error(c)) {
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
            xcb_translate_coordinates_reply_t *reply
                = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
            if (reply) {
                at = QPoint(reply->dst_x, reply->dst_y);
                std::free(reply);
            }
        }
        xcb_disconnect(c);
        return at;
    }

    /** The whole screen, kept as a PNG file in the test's folder too. */
    QImage screenshot(const QString &keepAs) const
    {
        QProcess import;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), xvfb.display());
        import.setProcessEnvironment(env);
        import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), keepAs});
        import.waitForFinished(20000);
        return QImage(keepAs);
    }

    bool finish()
    {
        return panel.waitForFinished(20000) && panel.exitStatus() == QProcess::NormalExit && panel.exitCode() == 0;
    }

    TestHome home;
    XvfbServer xvfb;
    PrivateBus bus;
    QProcess panel;
};

TEST_F(PanelProgram, ChoosingTheSaverAndTheIdleTimeWritesOnlyTheirValues)
{
    start();
    if (HasFatalFailure()) {
        return;
    }
    const QJsonObject first = preview(1);
    ASSERT_TRUE(first[QStringLiteral("program")].toString().endsWith(QStringLiteral("/SSSOLVEN.SCR")));
    // A saver ended before it has set itself up dies of the signal without tracing it: wait until it draws.
    ASSERT_TRUE(waitFor([&] { return !events(QStringLiteral("embed")).isEmpty(); }));

    // The list: (None), Other, SSSOLVEN. One up from the chosen one.
    keys({QStringLiteral("alt+s"), QStringLiteral("Up")});
    QByteArray expected = SystemIni;
    expected.replace("scrnsave.exe=C:\\WINDOWS\\SSSOLVEN.SCR", "scrnsave.exe=C:\\WINDOWS\\Other.scr");
    EXPECT_TRUE(waitFor([&] { return file(QStringLiteral("system.ini")) == expected; }))
        << file(QStringLiteral("system.ini")).toStdString();

    // The real saver's preview has ended before the other one starts in the same frame.
    const QJsonObject second = preview(2);
    EXPECT_TRUE(second[QStringLiteral("program")].toString().endsWith(QStringLiteral("/Other.scr")));
    const QString window = QString::number(first[QStringLiteral("window")].toInteger());
    EXPECT_EQ(QString::number(second[QStringLiteral("window")].toInteger()), window);
    ASSERT_FALSE(events(QStringLiteral("terminate")).isEmpty());
    EXPECT_EQ(events(QStringLiteral("terminate")).first()[QStringLiteral("signal")].toInt(), 15);
    EXPECT_TRUE(waitFor([&] { return !saverLog().isEmpty(); }));
    EXPECT_EQ(saverLog().value(0), QStringLiteral("/p %1 window=%1").arg(window));

    keys({QStringLiteral("alt+w"), QStringLiteral("ctrl+a"), QStringLiteral("1"), QStringLiteral("2"),
          QStringLiteral("Return")});
    QByteArray expectedWin = WinIni;
    expectedWin.replace("ScreenSaveTimeOut=300", "ScreenSaveTimeOut=720");
    EXPECT_TRUE(waitFor([&] { return file(QStringLiteral("win.ini")) == expectedWin; }))
        << file(QStringLiteral("win.ini")).toStdString();

    // (None): the empty entry, and the preview ends with no other in its place.
    keys({QStringLiteral("alt+s"), QStringLiteral("Up")});
    expected.replace("scrnsave.exe=C:\\WINDOWS\\Other.scr", "scrnsave.exe=");
    EXPECT_TRUE(waitFor([&] { return file(QStringLiteral("system.ini")) == expected; }))
        << file(QStringLiteral("system.ini")).toStdString();
    EXPECT_TRUE(waitFor([&] { return saverLog().contains(QStringLiteral("ended /p %1").arg(window)); }))
        << saverLog().join(u'\n').toStdString();

    keys({QStringLiteral("alt+c")});
    ASSERT_TRUE(finish());
    EXPECT_EQ(events(QStringLiteral("preview")).size(), 2);
    EXPECT_EQ(file(QStringLiteral("win.ini")), expectedWin);
}

TEST_F(PanelProgram, TheSwitchTurnsTheLiveStateAndWinIniOffAndOn)
{
    start();
    if (HasFatalFailure()) {
        return;
    }
    const QString live = home.file(QStringLiteral("run/solvenna-saveractive"));
    const auto liveState = [&] {
        QFile f(live);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    EXPECT_EQ(liveState(), QByteArray("1")) << "started from win.ini";

    keys({QStringLiteral("alt+o")});
    EXPECT_TRUE(waitFor([&] { return liveState() == "0"; }));
    QByteArray expected = WinIni;
    expected.replace("ScreenSaveActive=1", "ScreenSaveActive=0");
    EXPECT_TRUE(waitFor([&] { return file(QStringLiteral("win.ini")) == expected; }))
        << file(QStringLiteral("win.ini")).toStdString();

    keys({QStringLiteral("alt+o")});
    EXPECT_TRUE(waitFor([&] { return liveState() == "1"; }));
    EXPECT_TRUE(waitFor([&] { return file(QStringLiteral("win.ini")) == WinIni; }))
        << file(QStringLiteral("win.ini")).toStdString();
    // Each switch sets the live state and records it in win.ini (fuWinIni 1); traced after the write.
    const auto set = [&] {
        QList<int> values;
        for (const QJsonObject &e : events(QStringLiteral("spi"))) {
            if (e[QStringLiteral("action")].toInt() == 17) {
                values.append(e[QStringLiteral("value")].toInt() + 10 * e[QStringLiteral("fuWinIni")].toInt()
                              + 100 * e[QStringLiteral("result")].toInt());
            }
        }
        return values;
    };
    EXPECT_TRUE(waitFor([&] { return set().size() >= 2; }));
    EXPECT_EQ(set(), (QList<int>{110, 111}));
}

TEST_F(PanelProgram, PreviewDrawsInTheFrameBesideTheIdleRunnersState)
{
    StatusHost runner(bus);
    ASSERT_EQ(runner.answer(), QStringLiteral("published"));
    ASSERT_TRUE(runner.command(QStringLiteral("running 1")));
    ASSERT_TRUE(runner.command(QStringLiteral("inhibitors Firefox\tPlaying video")));
    start();
    if (HasFatalFailure()) {
        return;
    }
    const QJsonObject shown = preview(1);
    const qint64 frame = shown[QStringLiteral("window")].toInteger();
    EXPECT_EQ(shown[QStringLiteral("width")].toInt(), 320);
    EXPECT_EQ(shown[QStringLiteral("height")].toInt(), 240);
    // The show draws inside that window, at its size.
    ASSERT_TRUE(waitFor([&] { return !events(QStringLiteral("embed")).isEmpty(); }));
    const QJsonObject embed = events(QStringLiteral("embed")).first();
    EXPECT_EQ(embed[QStringLiteral("window")].toInteger(), frame);
    EXPECT_EQ(embed[QStringLiteral("width")].toInt(), 320);
    EXPECT_EQ(embed[QStringLiteral("height")].toInt(), 240);
    const auto idleStates = [&] {
        QStringList texts;
        for (const QJsonObject &e : events(QStringLiteral("idle_state"))) {
            texts.append(e[QStringLiteral("text")].toString());
        }
        return texts;
    };
    EXPECT_EQ(idleStates().value(0), QStringLiteral("Idle runner: running, held off by Firefox (Playing video)"));

    // The frame on the screen: the whole 800 x 600 show scaled by 0.4 into the 320 x 240 frame, so the
    // 768 x 512 picture covers (6, 18) to (313, 223), with the show's black around it.
    const QPoint origin = onScreen(static_cast<xcb_window_t>(frame));
    ASSERT_TRUE(waitFor([&] { return !events(QStringLiteral("update")).isEmpty(); }));
    QImage shot;
    EXPECT_TRUE(waitFor([&] {
        shot = screenshot(QStringLiteral("panel-preview.png"));
        return !shot.isNull() && nearColour(shot.pixel(origin + QPoint(12, 24)), TopLeft)
               && nearColour(shot.pixel(origin + QPoint(307, 217)), BottomRight)
               && nearColour(shot.pixel(origin + QPoint(2, 8)), qRgb(0, 0, 0))
               && nearColour(shot.pixel(origin + QPoint(317, 232)), qRgb(0, 0, 0));
    })) << "frame at "
        << origin.x() << "," << origin.y();
    ASSERT_FALSE(events(QStringLiteral("picture")).isEmpty());
    EXPECT_EQ(events(QStringLiteral("picture")).first()[QStringLiteral("width")].toInt(), 307);

    runner.end();
    EXPECT_TRUE(waitFor([&] { return idleStates().value(1) == QStringLiteral("Idle runner: not running"); }));

    // Closing the panel ends the preview with SIGTERM.
    keys({QStringLiteral("alt+c")});
    ASSERT_TRUE(finish());
    EXPECT_TRUE(waitFor([&] { return !events(QStringLiteral("exit")).isEmpty(); }));
    ASSERT_FALSE(events(QStringLiteral("terminate")).isEmpty());
    EXPECT_EQ(events(QStringLiteral("terminate")).first()[QStringLiteral("signal")].toInt(), 15);
    // The saver's exit with 128 + 15, and the panel's own.
    QList<int> codes;
    for (const QJsonObject &e : events(QStringLiteral("exit"))) {
        codes.append(e[QStringLiteral("code")].toInt());
    }
    EXPECT_EQ(codes, (QList<int>{143, 0}));
}

TEST_F(PanelProgram, SetupAndTestRunTheChosenSaverWithCAndS)
{
    start();
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_FALSE(preview(1).isEmpty());
    ASSERT_TRUE(waitFor([&] { return !events(QStringLiteral("embed")).isEmpty(); }));

    keys({QStringLiteral("alt+u")});
    // The setup dialog opens: only one Solvenna runs, so the preview must have ended first.
    ASSERT_TRUE(waitFor([&] { return !readyEvents(QStringLiteral("frmSetup")).isEmpty(); }));
    const auto runs = [&] {
        QStringList arguments;
        for (const QJsonObject &e : events(QStringLiteral("run"))) {
            EXPECT_TRUE(e[QStringLiteral("program")].toString().endsWith(QStringLiteral("/SSSOLVEN.SCR")));
            arguments.append(e[QStringLiteral("argument")].toString());
        }
        return arguments;
    };
    EXPECT_EQ(runs(), QStringList{QStringLiteral("/c")});
    QStringList modes;
    for (const QJsonObject &e : events(QStringLiteral("mode"))) {
        modes.append(e[QStringLiteral("mode")].toString());
    }
    EXPECT_EQ(modes, (QStringList{QStringLiteral("saver"), QStringLiteral("setup")}));

    const QString setup = xvfb.xdotool({QStringLiteral("search"), QStringLiteral("--name"),
                                        QStringLiteral("Solvenna Screen Saver Setup")})
                              .split(u'\n', Qt::SkipEmptyParts)
                              .value(0);
    ASSERT_FALSE(setup.isEmpty());
    focus(setup);
    keys({QStringLiteral("Escape")});
    // The preview comes back once the dialog has closed.
    ASSERT_FALSE(preview(2).isEmpty());
    ASSERT_TRUE(waitFor([&] { return events(QStringLiteral("embed")).size() >= 2; }));

    const QString id
        = xvfb.xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Screen Saver$")})
              .split(u'\n', Qt::SkipEmptyParts)
              .value(0);
    focus(id);
    keys({QStringLiteral("alt+t")});
    // The show full-screen, in a window of its own.
    const auto shows = [&] {
        QList<QJsonObject> loads;
        for (const QJsonObject &e : events(QStringLiteral("window"))) {
            if (e[QStringLiteral("name")].toString() == "frmShow" && e[QStringLiteral("event")].toString() == "load") {
                loads.append(e);
            }
        }
        return loads;
    };
    ASSERT_TRUE(waitFor([&] { return shows().size() >= 3 && !events(QStringLiteral("grab")).isEmpty(); }));
    EXPECT_EQ(runs(), (QStringList{QStringLiteral("/c"), QStringLiteral("/s")}));
    EXPECT_EQ(shows()[2][QStringLiteral("width")].toInt(), 800);
    EXPECT_EQ(shows()[2][QStringLiteral("height")].toInt(), 600);
    EXPECT_EQ(events(QStringLiteral("embed")).size(), 2) << "the test show is not in the frame";

    // Input ends the show, and the preview comes back.
    EXPECT_TRUE(waitFor([&] {
        keys({QStringLiteral("space")});
        return events(QStringLiteral("preview")).size() >= 3;
    }));
    focus(id);
    keys({QStringLiteral("alt+c")});
    EXPECT_TRUE(finish());
}

/** The panel on a screen twice the design's size, where filling the screen doubles the show. */
class PanelOnALargeScreen : public PanelProgram {
protected:
    PanelOnALargeScreen()
        : PanelProgram(QStringLiteral("1600x1200x24"))
    {
    }

    QByteArray settings() const { return file(QStringLiteral("Solvenna.ini")); }

    /** The width of the first picture the n-th show (counted from 1) placed. */
    int pictureWidth(int n) const
    {
        int width = -1;
        waitFor([&] {
            int shows = 0;
            for (const QJsonObject &e : readTrace(home.traceFile())) {
                const QString ev = e[QStringLiteral("ev")].toString();
                if (ev == QLatin1String("settings")) {
                    ++shows;
                } else if (ev == QLatin1String("picture") && shows == n) {
                    width = e[QStringLiteral("width")].toInt();
                    return true;
                }
            }
            return false;
        });
        return width;
    }
};

TEST_F(PanelOnALargeScreen, TheShowsSwitchesAreWrittenReadBackAndHonouredByThePreview)
{
    start();
    if (HasFatalFailure()) {
        return;
    }
    const QByteArray original = settings();
    // No FILL_SCREEN line: the design at its own size, the 1600 x 1200 screen scaled by 0.2 into the frame.
    EXPECT_EQ(pictureWidth(1), 154);

    keys({QStringLiteral("alt+f")});
    EXPECT_TRUE(waitFor([&] { return settings() == original + "FILL_SCREEN=1\r\n"; })) << settings().toStdString();
    // The preview starts again and fills the screen it stands for: twice as wide.
    ASSERT_FALSE(preview(2).isEmpty());
    EXPECT_EQ(pictureWidth(2), 307);

    keys({QStringLiteral("alt+m")});
    EXPECT_TRUE(waitFor([&] { return settings() == original + "FILL_SCREEN=1\r\nALL_MONITORS=1\r\n"; }))
        << settings().toStdString();
    ASSERT_FALSE(preview(3).isEmpty());
    keys({QStringLiteral("alt+c")});
    ASSERT_TRUE(finish());

    // The next start reads both back; switched off again, the lines stay and hold 0.
    start();
    if (HasFatalFailure()) {
        return;
    }
    const auto shownSettings = [&] {
        QList<QJsonObject> all = events(QStringLiteral("settings"));
        return all.isEmpty() ? QJsonObject() : all.last();
    };
    ASSERT_TRUE(waitFor([&] { return !shownSettings().isEmpty(); }));
    EXPECT_EQ(shownSettings()[QStringLiteral("FillScreen")].toInt(), 1);
    EXPECT_EQ(shownSettings()[QStringLiteral("AllMonitors")].toInt(), 1);
    EXPECT_EQ(pictureWidth(1), 307);
    keys({QStringLiteral("alt+f")});
    EXPECT_TRUE(waitFor([&] { return settings() == original + "FILL_SCREEN=0\r\nALL_MONITORS=1\r\n"; }))
        << settings().toStdString();
    ASSERT_FALSE(preview(2).isEmpty());
    EXPECT_EQ(pictureWidth(2), 154);
    keys({QStringLiteral("alt+m")});
    EXPECT_TRUE(waitFor([&] { return settings() == original + "FILL_SCREEN=0\r\nALL_MONITORS=0\r\n"; }))
        << settings().toStdString();
    ASSERT_FALSE(preview(3).isEmpty());
    ASSERT_TRUE(waitFor([&] { return events(QStringLiteral("settings")).size() >= 3; }));
    EXPECT_EQ(events(QStringLiteral("settings")).last()[QStringLiteral("AllMonitors")].toInt(), 0);
    keys({QStringLiteral("alt+c")});
    EXPECT_TRUE(finish());
}

TEST_F(PanelProgram, ALongHolderKeepsThePanelsSize)
{
    StatusHost runner(bus);
    ASSERT_EQ(runner.answer(), QStringLiteral("published"));
    ASSERT_TRUE(runner.command(QStringLiteral("running 1")));
    start();
    if (HasFatalFailure()) {
        return;
    }
    const QString id
        = xvfb.xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Screen Saver$")})
              .split(u'\n', Qt::SkipEmptyParts)
              .value(0);
    const auto width = [&] {
        const QString geometry = xvfb.xdotool({QStringLiteral("getwindowgeometry"), id});
        const qsizetype at = geometry.indexOf(QLatin1String("Geometry: "));
        return geometry.mid(at + 10).section(u'x', 0, 0).toInt();
    };
    const int plain = width();
    ASSERT_GT(plain, 0);

    const QString holder(200, u'W');
    ASSERT_TRUE(runner.command(QStringLiteral("inhibitors %1\tPlaying a very long film").arg(holder)));
    ASSERT_TRUE(waitFor([&] {
        const QList<QJsonObject> states = events(QStringLiteral("idle_state"));
        return !states.isEmpty() && states.last()[QStringLiteral("text")].toString().contains(holder);
    }));
    EXPECT_EQ(width(), plain);
    EXPECT_FALSE(screenshot(QStringLiteral("panel-long-holder.png")).isNull());
    keys({QStringLiteral("alt+c")});
    EXPECT_TRUE(finish());
}

TEST(PanelOnWayland, TheFrameShowsTheShowsFirstPictureWhole)
{
    SwaySession sway;
    if (!sway.failure().isEmpty()) {
        GTEST_SKIP() << sway.failure().toStdString();
    }
    PrivateBus bus;
    TestHome home;
    home.write(QStringLiteral("c/windows/Solvenna.ini"), "IMG_DIR=C:\\SOLVENNA\\IMAGES\r\nMAIN_DIR=C:\\SOLVENNA\r\n");
    home.write(Images + QStringLiteral("SLV0001.SVB"), quartersJpeg(768, 512));
    home.write(Images + QStringLiteral("Solvenna.dat"), "SLV0001\r\n");
    home.write(QStringLiteral("c/windows/system.ini"), SystemIni);
    home.write(QStringLiteral("c/windows/win.ini"), WinIni);
    QFile::link(QStringLiteral(SOLVENNA_PROGRAM), home.file(QStringLiteral("c/windows/SSSOLVEN.SCR")));

    QProcessEnvironment env = home.environment();
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), sway.socket());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    // sway draws the window's frame itself. Qt's own decoration plugin is unloaded before the
    // sanitizer build's leak check, which then finds what it keeps and cannot say whose it is.
    env.insert(QStringLiteral("QT_WAYLAND_DISABLE_WINDOWDECORATION"), QStringLiteral("1"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.remove(QStringLiteral("DISPLAY"));
    QProcess panel;
    panel.setProcessEnvironment(env);
    panel.setProcessChannelMode(QProcess::ForwardedChannels);
    panel.start(QStringLiteral(SOLVENNA_PANEL), {});
    ASSERT_TRUE(panel.waitForStarted());
    const auto events = [&](const QString &name) { return traceEvents(readTrace(home.traceFile()), name); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events(QStringLiteral("preview")).isEmpty(); }, 20000));
    EXPECT_TRUE(events(QStringLiteral("preview")).first()[QStringLiteral("still")].toBool());

    // Both far corners of the picture are on the screen, in the frame: the whole picture, not a corner of it.
    const auto found = [](const QImage &shot, QRgb colour) {
        for (int y = 0; y < shot.height(); y += 2) {
            for (int x = 0; x < shot.width(); x += 2) {
                if (nearColour(shot.pixel(x, y), colour)) {
                    return true;
                }
            }
        }
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QImage shot = sway.screenshot();
            return !shot.isNull() && found(shot, TopLeft) && found(shot, BottomRight);
        },
        20000));
    // No saver ran to draw it.
    EXPECT_TRUE(events(QStringLiteral("mode")).isEmpty());
    panel.terminate();
    EXPECT_TRUE(panel.waitForFinished(20000));
}

} // namespace
