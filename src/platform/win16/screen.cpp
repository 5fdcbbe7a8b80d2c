#include "platform/win16/screen.h"

#include "platform/host/x11/managerwindow.h"
#include "platform/process/trace.h"

#include <QBitmap>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace platform {
namespace {

QScreen *primary()
{
    return QGuiApplication::primaryScreen();
}

int pointerValue = screen::PointerDefault;
int cursorDisplayCount = 0;
bool overridden = false;

/**
 * One override cursor stands for both the display count and the screen
 * pointer: hidden wins over the hourglass.
 */
void refreshCursor()
{
    if (!qGuiApp) {
        return;
    }
    const QCursor *cursor = nullptr;
    if (cursorDisplayCount < 0) {
        cursor = &screen::hiddenCursor();
    } else if (pointerValue == screen::PointerHourglass) {
        cursor = &screen::hourglassCursor();
    }
    const bool wanted = cursor != nullptr;
    if (wanted && overridden) {
        QGuiApplication::changeOverrideCursor(*cursor);
    } else if (wanted) {
        QGuiApplication::setOverrideCursor(*cursor);
        overridden = true;
    } else if (overridden) {
        QGuiApplication::restoreOverrideCursor();
        overridden = false;
    }
}

/** A 16 x 16 hourglass: black outline and sand on white glass, hot spot in the middle. */
QCursor drawHourglass()
{
    // '#' black, '.' white, ' ' transparent.
    static const char *const rows[16] = {
        "################", "#..............#", " #............# ", " #............# ",
        "  #..######..#  ", "   #..####..#   ", "    #..##..#    ", "     #....#     ",
        "     #....#     ", "    #......#    ", "   #...##...#   ", "  #...####...#  ",
        " #..########..# ", " ############## ", "#..............#", "################",
    };
    // Index 1 is black, Qt's colour 1 of a bitmap, either way round that Qt's default table has it.
    QImage bits(16, 16, QImage::Format_MonoLSB);
    bits.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    bits.fill(0);
    QImage mask = bits;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // A bitmap cursor shows colour 1 of the bitmap as black wherever the mask is 1.
            bits.setPixel(x, y, rows[y][x] == '#' ? 1 : 0);
            mask.setPixel(x, y, rows[y][x] == ' ' ? 0 : 1);
        }
    }
    return QCursor(QBitmap::fromImage(bits), QBitmap::fromImage(mask), 8, 8);
}

QCursor drawHidden()
{
    QBitmap empty(16, 16);
    empty.clear();
    return QCursor(empty, empty, 0, 0);
}

/** A twip is 1/1440 inch; at 96 dots an inch, and wherever no screen tells, a pixel is 15 of them. */
constexpr int defaultTwipsPerPixel = 15;
constexpr double twipsPerInch = 1440.0;

int twipsPerPixel(qreal dpi)
{
    return dpi > 0 ? std::max(1, static_cast<int>(std::lround(twipsPerInch / dpi))) : defaultTwipsPerPixel;
}

} // namespace

namespace screen {

const QCursor &hourglassCursor()
{
    static const QCursor cursor = drawHourglass();
    return cursor;
}

const QCursor &hiddenCursor()
{
    static const QCursor cursor = drawHidden();
    return cursor;
}

int twipsPerPixelX()
{
    QScreen *s = primary();
    return s ? twipsPerPixel(s->logicalDotsPerInchX()) : defaultTwipsPerPixel;
}

int twipsPerPixelY()
{
    QScreen *s = primary();
    return s ? twipsPerPixel(s->logicalDotsPerInchY()) : defaultTwipsPerPixel;
}

int width()
{
    if (manager::window()) {
        return manager::size().width() * twipsPerPixelX();
    }
    QScreen *s = primary();
    return s ? s->geometry().width() * twipsPerPixelX() : 0;
}

int height()
{
    if (manager::window()) {
        return manager::size().height() * twipsPerPixelY();
    }
    QScreen *s = primary();
    return s ? s->geometry().height() * twipsPerPixelY() : 0;
}

void setMousePointer(int value)
{
    pointerValue = value;
    refreshCursor();
    trace::event("pointer", {{QStringLiteral("value"), value}});
}

int mousePointer()
{
    return pointerValue;
}

} // namespace screen

int screen::cursorCount()
{
    return cursorDisplayCount;
}

int ShowCursor(bool show)
{
    cursorDisplayCount += show ? 1 : -1;
    refreshCursor();
    trace::event("cursor", {{QStringLiteral("count"), cursorDisplayCount}});
    return cursorDisplayCount;
}

bool SetWindowPos(QWidget *window, int insertAfter, int x, int y, int cx, int cy, int flags)
{
    if (!window) {
        return false;
    }
    if (!(flags & SWP_NOMOVE)) {
        window->move(x, y);
    }
    if (!(flags & SWP_NOSIZE)) {
        window->resize(cx, cy);
    }
    if (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
        const bool on = insertAfter == HWND_TOPMOST;
        if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != on) {
            // Changing window flags hides the window; show it again where it was.
            const bool visible = window->isVisible();
            window->setWindowFlag(Qt::WindowStaysOnTopHint, on);
            if (visible) {
                window->show();
            }
        }
        if (on) {
            window->raise();
        }
        trace::event("topmost", {{QStringLiteral("on"), on}});
    }
    return true;
}

int GetDeviceCaps(QWidget *widget, int index)
{
    if (index != BITSPIXEL) {
        return 0;
    }
    bool replaced = false;
    const int depth = qEnvironmentVariableIntValue("SOLVENNA_BITSPIXEL", &replaced);
    if (replaced) {
        return depth;
    }
    QScreen *s = widget && widget->screen() ? widget->screen() : primary();
    return s ? s->depth() : 24;
}

} // namespace platform
