#include "screen.h"

#include "managerwindow.h"
#include "trace.h"

#include <QGuiApplication>
#include <QPixmap>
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
    Qt::CursorShape shape = Qt::ArrowCursor;
    bool wanted = true;
    if (cursorDisplayCount < 0) {
        shape = Qt::BlankCursor;
    } else if (pointerValue == screen::PointerHourglass) {
        shape = Qt::WaitCursor;
    } else {
        wanted = false;
    }
    QCursor cursor(shape);
    // Qt's Wayland platform does not send a blank cursor to the compositor,
    // which then keeps drawing its own pointer over the window; an invisible
    // picture of a cursor it does send.
    if (shape == Qt::BlankCursor && QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        QPixmap none(1, 1);
        none.fill(Qt::transparent);
        cursor = QCursor(none);
    }
    if (wanted && overridden) {
        QGuiApplication::changeOverrideCursor(cursor);
    } else if (wanted) {
        QGuiApplication::setOverrideCursor(cursor);
        overridden = true;
    } else if (overridden) {
        QGuiApplication::restoreOverrideCursor();
        overridden = false;
    }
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
