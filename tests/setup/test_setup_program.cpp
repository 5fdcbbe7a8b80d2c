// The real program with "/c" under Xvfb, used with the mouse and with the
// keyboard alone through xdotool; the files and the trace tell what it did.
#include "support/imagebytes.h"
#include "support/program.h"
#include "support/testhome.h"
#include "support/xvfb.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

namespace {

// The settings each test starts from, in the DOS form with CRLF line ends. The tests compare the
// saved file with these bytes as a whole, so a changed key order, line end or stray key fails them
// as surely as a wrong value.
const QByteArray iniBytes
    = "[Solvenna]\r\nIMG_DIR=C:\\SOLVENNA\\IMAGES\\\r\nMAIN_DIR=C:\\SOLVENNA\\\r\nCD_DIR=C:\\CD\\\r\n"
      "STYLE=2\r\nSPEED=15\r\nSOUND=0\r\n";

// PNG is lossless, so a colour filled in here can later be looked for on the screen with an exact
// comparison.
QByteArray png(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return imageBytes(image, "PNG");
}

/** The setup dialog of the built program on a private X server. */
class SetupProgram : public ::testing::Test {
protected:
    // Seeds the home before any program runs. There are three pictures but no Solvenna.dat, so the
    // list of shown pictures that the tests meet is the one the program makes at opening: SLV0001
    // and SLV0002, with ABC0001 left among the available ones.
    explicit SetupProgram(const QString &screen = QStringLiteral("800x600x24"))
        : xvfb(screen)
    {
        home.write(QStringLiteral("c/windows/Solvenna.ini"), iniBytes);
        home.write(QStringLiteral("c/windows/system.ini"), "[boot]\r\nshell=progman.exe\r\n");
        for (const char *name : {"SLV0001", "ABC0001", "SLV0002"}) {
            const QString base = QStringLiteral("c/solvenna/images/") + QString::fromLatin1(name);
            home.write(base + QStringLiteral(".SVB"), png(QSize(64, 48), Qt::darkGreen));
            // The preview's red differs from the picture's dark green, so the screenshot check can
            // tell that the preview file is the one shown.
            home.write(base + QStringLiteral(".PRV"), png(QSize(168, 112), QColor(200, 40, 40)));
        }
    }

    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running at all; the destructor still runs and
        // then finds no program to stop.
        if (!xvfb.isRunning() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            GTEST_SKIP() << "needs Xvfb and xdotool";
        }
    }

    // A failed assertion leaves a test early with the dialog still open. The program is killed and
    // waited for here, before the members are destroyed, so that its X server and its home folder
    // outlive it.
    ~SetupProgram() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    }

    /** Starts the program with "/c" and waits until the dialog takes input. */
    void start()
    {
        QProcessEnvironment env = home.environment();
        env.insert(QStringLiteral("DISPLAY"), xvfb.display());
        // Forces the X11 backend, since xdotool can only find and drive X11 windows.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // SDL's dummy driver lets the program open audio on a machine without a sound device.
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(SOLVENNA_PROGRAM), {QStringLiteral("/c")});
        // A failing ASSERT returns from start() only, not from the test that called it. That is
        // why each caller checks HasFatalFailure() before it sends input.
        ASSERT_TRUE(program.waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                // The trace is read anew at each poll, as the program adds to it while it runs.
                for (const QJsonObject &e : traceEvents(readTrace(home.traceFile()), QStringLiteral("window"))) {
                    if (e[QStringLiteral("event")].toString() == QStringLiteral("ready")) {
                        return true;
                    }
                }
                return false;
            },
            20000));
        // xdotool prints one window id a line. The first is taken, and value(0) gives an empty
        // string instead of failing when nothing was found, which the assertion below catches.
        const QString id = xvfb.xdotool({QStringLiteral("search"), QStringLiteral("--name"),
                                         QStringLiteral("Solvenna Screen Saver Setup")})
                               .split(u'\n', Qt::SkipEmptyParts)
                               .value(0);
        ASSERT_FALSE(id.isEmpty());
        window = id;
        // "ready" may come before the server has given the new window the
        // keyboard; keys typed in between would go elsewhere.
        xvfb.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
        // Read once and kept: clickAt() adds its offsets to this point, so clicks are right only
        // as long as the dialog stays where it opened.
        origin = xvfb.windowOrigin(id);
    }

    /** Clicks at a point given in twips from the dialog's top-left corner (15 twips a pixel). */
    void clickAt(int leftTwips, int topTwips)
    {
        // The division drops fractions of a pixel: clickAt(1275 + 500, 5685 + 180) is 1775 / 15 =
        // 118 and 5865 / 15 = 391 pixels from the corner.
        const QPoint p = origin + QPoint(leftTwips / 15, topTwips / 15);
        xvfb.xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
                      QStringLiteral("click"), QStringLiteral("1")});
    }

    void keys(const QStringList &names)
    {
        // All the keys go in one xdotool call, pressed in the order given with a delay of 30 ms.
        QStringList arguments{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")};
        arguments += names;
        xvfb.xdotool(arguments);
    }

    /**
     * Does what runs a handler of the dialog's picture buttons and waits
     * until it is done: while the hourglass shows, the dialog ignores OK,
     * Cancel and those buttons, as a user sees it do, so input sent meanwhile
     * would be lost.
     */
    void settle(const std::function<void()> &action)
    {
        const auto pointers = [this] { return traceEvents(readTrace(home.traceFile()), QStringLiteral("pointer")); };
        // Counted before the action. The last pointer event of an earlier action may already have
        // value 0, and without the count the wait would end at once on that old event.
        const qsizetype before = pointers().size();
        action();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto after = pointers();
                // Two conditions: something new was traced since the action, and the newest event
                // is the return to the normal pointer. While the hourglass is up the last value is
                // not 0, and the wait goes on.
                return after.size() > before && after.last()[QStringLiteral("value")].toInt() == 0;
            },
            20000));
    }

    /** The whole screen as a picture. */
    QImage screenshot(const QString &keepAs) const
    {
        QProcess xwd;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), xvfb.display());
        xwd.setProcessEnvironment(env);
        QProcess convert;
        // The pipe from xwd to convert has to be set before either process starts.
        xwd.setStandardOutputProcess(&convert);
        xwd.start(QStringLiteral("xwd"), {QStringLiteral("-root"), QStringLiteral("-silent")});
        convert.start(QStringLiteral("convert-im6.q16"), {QStringLiteral("xwd:-"), keepAs});
        // The writer is waited for first; convert can finish only after it has read the end of
        // xwd's output.
        xwd.waitForFinished(10000);
        convert.waitForFinished(20000);
        // The image is null when the file cannot be loaded, and the caller has to check for that.
        return QImage(keepAs);
    }

    bool finish()
    {
        const bool done = program.waitForFinished(20000);
        // Read after the wait, so that it also holds what the program traced while closing. Tests
        // that look at trace must call finish() or terminate() first.
        trace = readTrace(home.traceFile());
        // Exit status and exit code are both needed: the first tells a crash from an ordinary
        // exit, the second a reported failure from success.
        return done && program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
    }

    QByteArray catalogue() const { return home.read(QStringLiteral("c/solvenna/images/Solvenna.dat")); }

    /** The help event of the program's trace once there is one, else an empty object. */
    QJsonObject waitForHelp() const
    {
        QJsonObject help;
        // The result of the wait is dropped on purpose, as a timeout already shows in the empty
        // object returned.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                const auto events = traceEvents(readTrace(home.traceFile()), QStringLiteral("help"));
                help = events.isEmpty() ? QJsonObject() : events.first();
                return !help.isEmpty();
            },
            20000));
        return help;
    }

    /** The first window whose title is name, as xdotool names it; empty when there is none. */
    QString windowNamed(const QString &name) const
    {
        // xdotool takes the name as a regular expression. The anchors make it match the whole
        // title, so a window that merely contains the name is not found; characters special to
        // regular expressions in name would act as such.
        return xvfb.xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^") + name + u'$'})
            .split(u'\n', Qt::SkipEmptyParts)
            .value(0);
    }

    /** Writes the help file, and switches the desktop's saver on for the dialog to switch off while it is open. */
    void helpFile(const QByteArray &html) const
    {
        // Must be called before start(), and before terminate() is relied on, which expects the
        // saver setting written here to be in force again at the end.
        home.write(QStringLiteral("c/solvenna/SOLVENNA.HLP"), html);
        home.write(QStringLiteral("c/windows/win.ini"), "[windows]\r\nScreenSaveActive=1\r\n");
    }

    /** Ends the program with SIGTERM and checks that it ended cleanly, the desktop's saver switched on again. */
    void terminate()
    {
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(20000)) << "SIGTERM did not end the dialog";
        // A program killed by the signal itself would count as a crash. NormalExit together with
        // 128 + 15 = 143 shows that it caught SIGTERM, cleaned up and left with its own exit code.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 128 + SIGTERM);
        trace = readTrace(home.traceFile());
        const auto spi = traceEvents(trace, QStringLiteral("spi"));
        // Only the last event matters: the dialog switches the saver off while it is open, so
        // earlier events may say the opposite. The assertion also guards last(), which must not be
        // called on an empty list.
        ASSERT_FALSE(spi.isEmpty());
        EXPECT_EQ(spi.last()[QStringLiteral("action")].toInt(), 17);
        EXPECT_EQ(spi.last()[QStringLiteral("value")].toInt(), 1);
        EXPECT_EQ(home.read(QStringLiteral("run/solvenna-saveractive")), "1");
    }

    // The order of these members matters, as they are destroyed from the last to the first:
    // program goes before the X server it draws on, and both go before the home folder.
    TestHome home;
    XvfbServer xvfb;
    QProcess program;
    QString window;
    QPoint origin;
    // Empty until finish() or terminate() fills it.
    QList<QJsonObject> trace;
};

TEST_F(SetupProgram, MouseAddsAPictureChangesTheStyleAndSaves)
{
    start();
    if (HasFatalFailure()) {
        return;
    }
    const QImage shot = screenshot(QStringLiteral("setup-dialog.png"));
    ASSERT_FALSE(shot.isNull());
    // The white dialog, and the first show picture's red preview on its panel.
    EXPECT_EQ(shot.pixelColor(origin + QPoint(2, 2)), QColor(Qt::white));
    // The panel's corner is at 285 / 15 = 19 and 2640 / 15 = 176 pixels; 40 more each way gives
    // the point (59, 216), well inside a preview of 168 by 112.
    EXPECT_EQ(shot.pixelColor(origin + QPoint((150 + 135) / 15 + 40, (2220 + 420) / 15 + 40)), QColor(200, 40, 40));

    clickAt(3240 + 135 + 300, 75 + 330 + 100);                      // ABC0001, the first entry of lstAvail
    settle([this] { clickAt(3240 + 1620 + 500, 75 + 330 + 180); }); // Add: in front of the selected SLV0001
    clickAt(3240 + 150 + 1000, 2220 + 525 + 150);                   // opens the style list at "From Top"
    // The list opens at the current style, so one Down moves from 2 to 3, which the file is
    // checked for below. Return closes the list with that choice.
    keys({QStringLiteral("Down"), QStringLiteral("Return")});
    clickAt(1275 + 500, 5685 + 180); // Ok
    ASSERT_TRUE(finish());

    EXPECT_EQ(catalogue(), QByteArray("ABC0001\r\nSLV0001\r\nSLV0002\r\n"));
    // Replacing a single value in the starting bytes states that saving changes the style and
    // nothing else.
    QByteArray expectedIni = iniBytes;
    expectedIni.replace("STYLE=2", "STYLE=3");
    EXPECT_EQ(home.read(QStringLiteral("c/windows/Solvenna.ini")), expectedIni);
    // The seeded system.ini has no such line, so finding it shows that OK registered the saver.
    EXPECT_TRUE(home.read(QStringLiteral("c/windows/system.ini")).contains("scrnsave.exe=C:\\WINDOWS\\SSSOLVEN.SCR"));
    const auto spi = traceEvents(trace, QStringLiteral("spi"));
    ASSERT_FALSE(spi.isEmpty());
    EXPECT_EQ(spi.last()[QStringLiteral("action")].toInt(), 17);
    EXPECT_EQ(spi.last()[QStringLiteral("value")].toInt(), 1) << "the desktop's saver is switched on after OK";
}

TEST_F(SetupProgram, KeyboardAloneTabsToAddAndReturnSaves)
{
    start();
    if (HasFatalFailure()) {
        return;
    }
    // From Ok: Cancel, Help, lstShow, Remove, Remove All, lstAvail, Add.
    QStringList tabs(7, QStringLiteral("Tab"));
    // Seven steps lead from Ok to Add in the order given above, so a change of the dialog's tab
    // order breaks this count and the one in EscapeCancels.
    keys(tabs);
    settle([this] { keys({QStringLiteral("space")}); });
    // The focus moves off Add, one step back, before Return is pressed to save and close.
    keys({QStringLiteral("shift+Tab"), QStringLiteral("Return")});
    ASSERT_TRUE(finish());
    EXPECT_EQ(catalogue(), QByteArray("ABC0001\r\nSLV0001\r\nSLV0002\r\n"));
    // The style was not touched, so the saved settings must equal the starting bytes exactly.
    EXPECT_EQ(home.read(QStringLiteral("c/windows/Solvenna.ini")), iniBytes);
}

TEST_F(SetupProgram, EscapeCancels)
{
    start();
    if (HasFatalFailure()) {
        return;
    }
    // A picture is added first, so that there is a change for Escape to throw away.
    keys(QStringList(7, QStringLiteral("Tab")));
    settle([this] { keys({QStringLiteral("space")}); });
    keys({QStringLiteral("Escape")});
    ASSERT_TRUE(finish());
    EXPECT_EQ(catalogue(), QByteArray("SLV0001\r\nSLV0002\r\n")) << "as seeded at opening";
    EXPECT_EQ(home.read(QStringLiteral("c/windows/system.ini")), QByteArray("[boot]\r\nshell=progman.exe\r\n"));
    // Besides the unchanged files, the trace must show no profile event at all.
    EXPECT_TRUE(traceEvents(trace, QStringLiteral("profile")).isEmpty());
}

// ---- Help ----

/** A help file whose topic 35 holds what the case puts there. */
struct HostileHelp {
    const char *name;
    // Gets the home because a case may have to put files there before the program starts; the
    // string returned goes into the body of the help file.
    std::function<QByteArray(const TestHome &)> topic;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HostileHelp. Without it a failure would print the struct as raw bytes.
void PrintTo(const HostileHelp &c, std::ostream *os)
{
    *os << c.name;
}

// Opens depth tables, each inside the cell of the one before, and closes them all again. With
// depth 2 the word "deep" stands in a table within a table.
QByteArray nestedTables(int depth)
{
    return QByteArray("<table><tr><td>").repeated(depth) + "deep" + QByteArray("</td></tr></table>").repeated(depth);
}

class HostileHelpFile : public SetupProgram, public ::testing::WithParamInterface<HostileHelp> { };

TEST_P(HostileHelpFile, LeavesTheDialogToEndCleanlyOnSigterm)
{
    // Runs before start(), so whatever the case sets up is in place when the help is opened.
    const QByteArray topic = GetParam().topic(home);
    helpFile("<html><head><title>Hostile help</title></head><body><a name=\"35\"></a><h1>Setup</h1>" + topic
             + "</body></html>");
    start();
    if (HasFatalFailure()) {
        return;
    }
    keys({QStringLiteral("alt+h")});
    const QJsonObject help = waitForHelp();
    // The event's result is not checked: the picture or the tables may fail to show, as long as
    // the dialog goes on and still answers SIGTERM.
    ASSERT_FALSE(help.isEmpty()) << "the help button hung the dialog";
    EXPECT_EQ(help[QStringLiteral("command")].toInt(), 1);
    terminate();
}

// Each row could hold up a careless reader in its own way: opening a fifo blocks until someone
// writes to it, /dev/zero never reports an end, and deeply nested tables strain a layout that
// works by recursion.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileHelpFile,
    ::testing::Values(HostileHelp{"PictureThatIsAFifo",
                                  [](const TestHome &home) {
                                      // Beside the home's drive folders: two folders up from the help file.
                                      EXPECT_EQ(::mkfifo(QFile::encodeName(home.file(QStringLiteral("pipe"))), 0600),
                                                0);
                                      return QByteArray("<img src=\"../../pipe\">");
                                  }},
                      HostileHelp{"PictureThatNeverEnds",
                                  [](const TestHome &) { return QByteArray("<img src=\"file:///dev/zero\">"); }},
                      HostileHelp{"ThousandNestedTables", [](const TestHome &) { return nestedTables(1000); }},
                      HostileHelp{"FourThousandNestedTables", [](const TestHome &) { return nestedTables(4000); }}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(SetupProgram, HelpShowsOnlyPicturesFromItsOwnFolder)
{
    home.write(QStringLiteral("c/solvenna/inside.png"), png(QSize(40, 40), QColor(0, 0, 255)));
    home.write(QStringLiteral("c/outside.png"), png(QSize(40, 40), QColor(255, 0, 0)));
    // The link's name lies in the help folder but its target does not, so a check of the path
    // alone, without resolving links, would let it through.
    QFile::link(home.file(QStringLiteral("c/outside.png")), home.file(QStringLiteral("c/solvenna/linked.png")));
    // Four ways to name a picture: a plain name, a path through the parent folder, a symbolic link
    // and a full file URL. The last three lead to the same red picture.
    helpFile("<html><head><title>Pictures</title></head><body><a name=\"35\"></a>"
             "<img src=\"inside.png\"><img src=\"../outside.png\"><img src=\"linked.png\"><img src=\""
             + QUrl::fromLocalFile(home.file(QStringLiteral("c/outside.png"))).toEncoded() + "\"></body></html>");
    start();
    if (HasFatalFailure()) {
        return;
    }
    keys({QStringLiteral("alt+h")});
    // When no help event came, the empty object gives 0 here, so a timeout fails this line as
    // well.
    ASSERT_EQ(waitForHelp()[QStringLiteral("result")].toInt(), 1);
    // On the screen: the blue picture from the folder, nothing red from outside it.
    bool blue = false;
    bool red = false;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QImage shot = xvfb.grab();
            // Both are reset for each grab, so the red checked after the wait belongs to the same
            // picture of the screen in which the blue was found.
            blue = red = false;
            for (int y = 0; y < shot.height(); ++y) {
                for (int x = 0; x < shot.width(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    blue = blue || c == QColor(0, 0, 255);
                    // Pure red cannot be mistaken for the previews in the dialog, which are (200,
                    // 40, 40).
                    red = red || c == QColor(255, 0, 0);
                }
            }
            return blue;
        },
        20000));
    EXPECT_FALSE(red) << "a picture from outside the help file's folder is shown";
    QMap<QString, int> loaded;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QJsonObject &e : traceEvents(readTrace(home.traceFile()), QStringLiteral("help_resource"))) {
                // Keyed by name, so repeated loads of one picture count once and the latest result
                // stands. The wait ends when four different names have been traced, refused ones
                // included.
                loaded[e[QStringLiteral("name")].toString()] = e[QStringLiteral("result")].toInt();
            }
            return loaded.size() == 4;
        },
        20000))
        << QStringList(loaded.keys()).join(u' ').toStdString();
    EXPECT_EQ(loaded.value(QStringLiteral("inside.png")), 1);
    EXPECT_EQ(loaded.value(QStringLiteral("../outside.png")), 0);
    EXPECT_EQ(loaded.value(QStringLiteral("linked.png")), 0);
    EXPECT_EQ(loaded.value(QUrl::fromLocalFile(home.file(QStringLiteral("c/outside.png"))).toString()), 0);

    terminate();
}

TEST_F(SetupProgram, HelpWindowOpensInFrontAndFollowsLinksWhileTheDialogIsOpen)
{
    // Started before the program, so that the window manager handles both windows from the start.
    if (!xvfb.startWindowManager(QStringLiteral("openbox"))) {
        GTEST_SKIP() << "needs openbox";
    }
    QByteArray html = "<html><head><title>Beside the dialog</title></head><body><a name=\"35\"></a>"
                      "<p><a href=\"#40\">Topic forty</a></p>";
    // The filler puts topic forty far below the link that leads to it.
    for (int i = 0; i < 200; ++i) {
        html += "<p>filler</p>";
    }
    html += "<a name=\"40\"></a><h2>Forty</h2></body></html>";
    helpFile(html);
    start();
    if (HasFatalFailure()) {
        return;
    }
    keys({QStringLiteral("alt+h")});
    ASSERT_EQ(waitForHelp()[QStringLiteral("result")].toInt(), 1);
    QString help;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !(help = windowNamed(QStringLiteral("Beside the dialog"))).isEmpty(); }, 20000));

    // In front of the dialog in the window manager's stacking order (bottom first).
    const auto stacking = [this] {
        QProcess xprop;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), xvfb.display());
        xprop.setProcessEnvironment(env);
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
        xprop.waitForFinished(10000);
        QList<qulonglong> ids;
        const QString out = QString::fromLatin1(xprop.readAllStandardOutput());
        // xprop prints the ids after a '#', in hexadecimal and separated by commas, as in "window
        // id # 0x1400003, 0x1600003". Base 16 accepts the 0x in front.
        for (const QString &word : out.mid(out.indexOf(u'#') + 1).split(u',', Qt::SkipEmptyParts)) {
            ids.append(word.trimmed().toULongLong(nullptr, 16));
        }
        return ids;
    };
    const auto ids = stacking();
    // xdotool gives ids in decimal, so both sides are compared as numbers: 0x1400003 in the list
    // is 20971523 here.
    const qsizetype helpAt = ids.indexOf(help.toULongLong());
    const qsizetype dialogAt = ids.indexOf(window.toULongLong());
    // indexOf() gives -1 for a window that is not in the list; without these two checks a missing
    // dialog would pass as lying behind the help.
    ASSERT_GE(helpAt, 0);
    ASSERT_GE(dialogAt, 0);
    EXPECT_GT(helpAt, dialogAt) << "the help window opened behind the dialog";

    // The link on the topic's first line, at the window's top left.
    xvfb.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), help, QStringLiteral("24"),
                  QStringLiteral("8"), QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return !traceEvents(readTrace(home.traceFile()), QStringLiteral("help_link")).isEmpty(); }, 20000))
        << "the help window took no click";
    // The link is traced as it stands in the HTML, not resolved to a full address.
    EXPECT_EQ(traceEvents(readTrace(home.traceFile()), QStringLiteral("help_link"))
                  .first()[QStringLiteral("href")]
                  .toString(),
              QStringLiteral("#40"));
    terminate();
}

struct HelpCase {
    const char *name;
    // Width, height and colour depth in the form Xvfb takes; it is handed on to the fixture's X
    // server.
    const char *screen;
    bool windowManager;
};

/** The help window on today's screens, with and without a window manager. */
class HelpBeside : public SetupProgram, public ::testing::WithParamInterface<HelpCase> {
protected:
    // GetParam() can be used this early because GoogleTest sets the parameter before it creates
    // the fixture.
    HelpBeside()
        : SetupProgram(QString::fromLatin1(GetParam().screen))
    {
    }

    /** A window's contents on the screen, as xdotool tells them. */
    QRect geometry(const QString &id) const
    {
        // Starts out invalid, so a window xdotool knows nothing about yields an empty rectangle.
        // The tests use this to see whether a window still exists.
        QSize size;
        for (const QString &line : xvfb.xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id})
                                       .split(u'\n', Qt::SkipEmptyParts)) {
            if (line.startsWith(QStringLiteral("WIDTH="))) {
                // The numbers start after "WIDTH=", which is 6 characters, and after "HEIGHT=",
                // which is 7.
                size.setWidth(line.mid(6).toInt());
            } else if (line.startsWith(QStringLiteral("HEIGHT="))) {
                size.setHeight(line.mid(7).toInt());
            }
        }
        return {xvfb.windowOrigin(id), size};
    }

    QString openHelp()
    {
        // The keyboard may be with another window, or with none after a help window has closed,
        // and alt+h works only in the dialog. An empty string is returned when no help window
        // shows up in time.
        xvfb.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        keys({QStringLiteral("alt+h")});
        QString help;
        static_cast<void>(QTest::qWaitFor(
            [&] { return !(help = windowNamed(QStringLiteral("Beside the dialog"))).isEmpty(); }, 20000));
        return help;
    }
};

TEST_P(HelpBeside, OpensBesideTheDialogAndClosesOnEscapeAndCtrlW)
{
    // The window manager is started only for the rows that ask for one.
    if (GetParam().windowManager && !xvfb.startWindowManager(QStringLiteral("openbox"))) {
        GTEST_SKIP() << "needs openbox";
    }
    helpFile("<html><head><title>Beside the dialog</title></head><body><a name=\"35\"></a><h1>Setup</h1>"
             "<p>How to set up the saver.</p></body></html>");
    start();
    if (HasFatalFailure()) {
        return;
    }
    const QString help = openHelp();
    ASSERT_FALSE(help.isEmpty());
    // The screen's size is taken from a grab, so the test follows the row's screen without parsing
    // its text.
    const QRect screen(QPoint(0, 0), xvfb.grab().size());
    QRect dialog;
    QRect beside;
    // Placed once it is mapped (and, with a window manager, framed).
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            dialog = geometry(window);
            beside = geometry(help);
            // A window not yet there has an empty rectangle, which intersects nothing, so
            // isEmpty() has to be asked too or the wait would end too early.
            return !beside.isEmpty() && !beside.intersects(dialog);
        },
        20000))
        << "dialog " << dialog.x() << "," << dialog.y() << " " << dialog.width() << "x" << dialog.height() << ", help "
        << beside.x() << "," << beside.y() << " " << beside.width() << "x" << beside.height();
    EXPECT_TRUE(screen.contains(beside)) << "the help window is not whole on the screen";
    // A sliver squeezed in next to the dialog would pass the checks above, hence a least width.
    EXPECT_GE(beside.width(), 300);
    xvfb.grab().save(QStringLiteral("help-beside-%1.png").arg(QString::fromLatin1(GetParam().name)));

    // Escape, then Ctrl+W, close it; the dialog stays.
    for (const QString &key : {QStringLiteral("Escape"), QStringLiteral("ctrl+w")}) {
        xvfb.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), help});
        keys({key});
        EXPECT_TRUE(QTest::qWaitFor([&] { return windowNamed(QStringLiteral("Beside the dialog")).isEmpty(); }, 20000))
            << key.toStdString() << " did not close the help";
        EXPECT_FALSE(geometry(window).isEmpty()) << "the dialog went with its help";
        // Escape has closed the help, so it is opened again to give Ctrl+W something to close. The
        // new window must keep clear of the dialog too.
        if (key == QLatin1String("Escape")) {
            const QString again = openHelp();
            ASSERT_FALSE(again.isEmpty());
            EXPECT_FALSE(geometry(again).intersects(geometry(window)));
        }
    }
    terminate();
}

// The last argument names each case after its row. GoogleTest allows only letters, digits and
// underscores there, and each name must be unique.
INSTANTIATE_TEST_SUITE_P(Screens, HelpBeside,
                         ::testing::Values(HelpCase{"1280x800", "1280x800x24", false},
                                           HelpCase{"1280x800_openbox", "1280x800x24", true},
                                           HelpCase{"1920x1080", "1920x1080x24", false},
                                           HelpCase{"1920x1080_openbox", "1920x1080x24", true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
