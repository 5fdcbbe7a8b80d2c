// Message boxes, cursor counting, topmost windows and the screen's measures.
#include "platform/win16/dialogs.h"
#include "platform/win16/screen.h"
#include "support/testhome.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBitmap>
#include <QCursor>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

/** Clicks the button with `text` in the next message box that opens, and records what it showed. */
struct BoxAnswerer {
    QString title, text, clicked;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QObject context; ///< ends the retries together with the answerer

    // Must be created before the call that opens the box, because that call blocks. The zero timer
    // then fires inside the box's own event loop.
    explicit BoxAnswerer(const QString &buttonText)
    {
        QTimer::singleShot(0, &context, [this, buttonText] { answer(buttonText); });
    }

    // Tries again on each turn of the event loop until the active modal widget is a message box.
    // Everything is recorded before the click, since the click ends the box. The text to click
    // must be the label of a button in the box, written without '&'.
    void answer(const QString &buttonText)
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            // The box opens with the next turn of the event loop.
            QTimer::singleShot(0, &context, [this, buttonText] { answer(buttonText); });
            return;
        }
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        const auto all = box->buttons();
        for (QAbstractButton *b : all) {
            // '&' marks the shortcut letter in a label: "&Yes" is recorded and matched as "Yes".
            buttons.append(b->text().remove(u'&'));
        }
        for (QAbstractButton *b : all) {
            if (b->text().remove(u'&') == buttonText) {
                b->click();
                return;
            }
        }
    }
};

TEST(MessageBox, ShowsTitleTextAndButtonsOfItsFlags)
{
    // Flags 48 ask for the warning icon with OK alone, 36 for the question icon with Yes and No.
    // The 36 row comes twice so that each of its two answers is seen to come back.
    const struct {
        int flags;
        const char *click;
        QMessageBox::Icon icon;
        QStringList buttons;
        int answer;
    } cases[] = {
        {48, "OK", QMessageBox::Warning, {QStringLiteral("OK")}, platform::IDOK},
        {36, "Yes", QMessageBox::Question, {QStringLiteral("Yes"), QStringLiteral("No")}, platform::IDYES},
        {36, "No", QMessageBox::Question, {QStringLiteral("Yes"), QStringLiteral("No")}, platform::IDNO},
    };
    for (const auto &c : cases) {
        TraceCapture trace;
        BoxAnswerer answerer(QString::fromLatin1(c.click));
        // Two blanks after a full stop must survive as they are.
        const QString text = QStringLiteral("First sentence.  Second one ?");
        const int answer = platform::MsgBox(text, c.flags, QStringLiteral("A Title"));

        EXPECT_EQ(answer, c.answer) << c.flags << c.click;
        EXPECT_EQ(answerer.title, QStringLiteral("A Title"));
        EXPECT_EQ(answerer.text, text);
        EXPECT_EQ(answerer.icon, c.icon);
        QStringList shown = answerer.buttons;
        // Both lists are sorted because the order of the buttons is not part of this check.
        shown.sort();
        QStringList expected = c.buttons;
        expected.sort();
        EXPECT_EQ(shown, expected);

        const auto events = trace.events(QStringLiteral("msgbox"));
        // The capture is made anew for each case, so it holds just this one call.
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events[0][QStringLiteral("answer")].toInt(), c.answer);
        EXPECT_EQ(events[0][QStringLiteral("flags")].toInt(), c.flags);
        EXPECT_EQ(events[0][QStringLiteral("text")].toString(), text);
    }
}

TEST(MessageBox, LineBreaksOfLfCrShowAsPlainLineBreaks)
{
    TraceCapture trace;
    BoxAnswerer answerer(QStringLiteral("OK"));
    // Each "\n\r" pair becomes a single "\n", so the two pairs give two line breaks and not four.
    // "<free>" looks like a tag and must come through as plain text.
    const QString text = QStringLiteral("No room.\n\r\n\rCurrently 3 K <free>");
    platform::MsgBox(text, 48, QStringLiteral("Low"));
    EXPECT_EQ(answerer.text, QStringLiteral("No room.\n\nCurrently 3 K <free>"));
    ASSERT_EQ(trace.events(QStringLiteral("msgbox")).size(), 1);
    EXPECT_EQ(trace.events(QStringLiteral("msgbox"))[0][QStringLiteral("text")].toString(), text) << "traced verbatim";
}

TEST(MessageBox, AutoAnswerSkipsTheBox)
{
    // The number set here is handed back as the answer, and 7 equals IDNO. Nothing in this test
    // would click a button, so the call returns only because no box opens. The variable is removed
    // again so that later tests in this process get real boxes.
    qputenv("SOLVENNA_AUTOANSWER", "7");
    EXPECT_EQ(platform::MsgBox(QStringLiteral("Delete?"), 36, QStringLiteral("Delete")), platform::IDNO);
    qunsetenv("SOLVENNA_AUTOANSWER");
}

enum class Pointer { Arrow, Hourglass, Hidden, Other };

// Compares two bitmap cursors by hot spot and pixels. The shapes are checked first, because a
// cursor of another shape has no bitmaps to compare.
bool sameBitmap(const QCursor &a, const QCursor &b)
{
    return a.shape() == Qt::BitmapCursor && b.shape() == Qt::BitmapCursor && a.hotSpot() == b.hotSpot()
           && a.bitmap().toImage() == b.bitmap().toImage() && a.mask().toImage() == b.mask().toImage();
}

/** Which pointer the override cursor is, by its bitmaps: no theme lookup stands behind either. */
Pointer overrideShape()
{
    // Null means that no override is set, so the normal pointer shows. An override that matches
    // neither known cursor gives Other, so a wrong one cannot pass for Hidden or Hourglass.
    const QCursor *c = QGuiApplication::overrideCursor();
    if (!c) {
        return Pointer::Arrow;
    }
    if (sameBitmap(*c, platform::screen::hourglassCursor())) {
        return Pointer::Hourglass;
    }
    return sameBitmap(*c, platform::screen::hiddenCursor()) ? Pointer::Hidden : Pointer::Other;
}

TEST(Cursor, TheHourglassShowsAndTheHiddenPointerShowsNothing)
{
    const QImage hourglassMask = platform::screen::hourglassCursor().mask().toImage();
    const QImage hiddenMask = platform::screen::hiddenCursor().mask().toImage();
    ASSERT_FALSE(hourglassMask.isNull());
    ASSERT_FALSE(hiddenMask.isNull());
    int shown = 0;
    // The loop runs over the hourglass's size and reads the hidden mask at the same places, so the
    // hidden cursor must be at least as large.
    for (int y = 0; y < hourglassMask.height(); ++y) {
        for (int x = 0; x < hourglassMask.width(); ++x) {
            shown += qGray(hourglassMask.pixel(x, y)) < 128 ? 1 : 0; // colour 1 (black): drawn
            EXPECT_GE(qGray(hiddenMask.pixel(x, y)), 128) << "the hidden pointer draws at " << x << ", " << y;
        }
    }
    EXPECT_GT(shown, 64);
    EXPECT_LT(shown, 256) << "the hourglass is not a solid square";
}

// The count runs -1, -2, -1, 0, 1, 0, and the pointer is hidden only during the first three. The
// count outlives the test, so it has to end at 0, where it began.
TEST(Cursor, HiddenWhileTheCountIsBelowZero)
{
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    TraceCapture trace;

    EXPECT_EQ(platform::ShowCursor(false), -1);
    EXPECT_EQ(overrideShape(), Pointer::Hidden);
    EXPECT_EQ(platform::ShowCursor(false), -2);
    EXPECT_EQ(platform::ShowCursor(true), -1);
    EXPECT_EQ(overrideShape(), Pointer::Hidden) << "one show does not undo two hides";
    EXPECT_EQ(platform::ShowCursor(true), 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(platform::ShowCursor(true), 1);
    // The count may rise above zero. One hide then takes it from 1 to 0, which is not below zero,
    // so the pointer stays visible.
    EXPECT_EQ(platform::ShowCursor(false), 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    const auto events = trace.events(QStringLiteral("cursor"));
    // Every call is traced, including those that do not change what is shown.
    ASSERT_EQ(events.size(), 6);
    EXPECT_EQ(events.first()[QStringLiteral("count")].toInt(), -1);
    EXPECT_EQ(events.last()[QStringLiteral("count")].toInt(), 0);
}

// The chosen pointer and the show count are kept apart. Hiding wins while the count is negative,
// and the hourglass returns afterwards without being set again.
TEST(Cursor, HourglassUnlessHidden)
{
    platform::screen::setMousePointer(platform::screen::PointerHourglass);
    EXPECT_EQ(overrideShape(), Pointer::Hourglass);
    platform::ShowCursor(false);
    EXPECT_EQ(overrideShape(), Pointer::Hidden);
    platform::ShowCursor(true);
    EXPECT_EQ(overrideShape(), Pointer::Hourglass);
    platform::screen::setMousePointer(platform::screen::PointerDefault);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(platform::screen::mousePointer(), 0);
}

TEST(Window, TopmostAndBackKeepTheWindowShown)
{
    QWidget window;
    window.resize(100, 80);
    window.show();
    TraceCapture trace;

    // The 3 tells the call to ignore the position and size, so the four zeros do not move or
    // shrink the window.
    EXPECT_TRUE(platform::SetWindowPos(&window, platform::HWND_TOPMOST, 0, 0, 0, 0, 3));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Qt hides a visible widget when its window flags change, so the call has to show it again.
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.size(), QSize(100, 80)) << "SWP_NOMOVE | SWP_NOSIZE keeps the geometry";

    EXPECT_TRUE(platform::SetWindowPos(&window, platform::HWND_NOTOPMOST, 0, 0, 0, 0, 3));
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.isVisible());

    const auto events = trace.events(QStringLiteral("topmost"));
    ASSERT_EQ(events.size(), 2);
    EXPECT_TRUE(events[0][QStringLiteral("on")].toBool());
    EXPECT_FALSE(events[1][QStringLiteral("on")].toBool());
}

TEST(Screen, MeasuresInTwips)
{
    QScreen *s = QGuiApplication::primaryScreen();
    ASSERT_NE(s, nullptr);
    // The expected 15 depends on this: an inch has 1440 twips, and 1440 / 96 = 15. A screen 800
    // pixels wide then measures 12000 twips.
    ASSERT_EQ(s->logicalDotsPerInchX(), 96);
    EXPECT_EQ(platform::screen::twipsPerPixelX(), 15);
    EXPECT_EQ(platform::screen::twipsPerPixelY(), 15);
    EXPECT_EQ(platform::screen::width(), s->geometry().width() * 15);
    EXPECT_EQ(platform::screen::height(), s->geometry().height() * 15);
}

TEST(Screen, ColourDepthFromTheScreenOrItsReplacement)
{
    QWidget window;
    EXPECT_EQ(platform::GetDeviceCaps(&window, platform::BITSPIXEL), window.screen()->depth());
    qputenv("SOLVENNA_BITSPIXEL", "8");
    // The same window gives a new answer as soon as the variable is set, so the depth must not be
    // remembered between calls.
    EXPECT_EQ(platform::GetDeviceCaps(&window, platform::BITSPIXEL), 8);
    qunsetenv("SOLVENNA_BITSPIXEL");
}

} // namespace
