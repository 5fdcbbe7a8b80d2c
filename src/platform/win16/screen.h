#pragma once

class QCursor;
class QWidget;

/** The screen object and the desktop's display calls. */
namespace platform::screen {

/**
 * Size in twips (1/1440 inch) of the screen the show covers: the primary
 * screen, or the screen-saver manager's window when one was given.
 */
int width();
int height();

/** Twips per pixel from the screen's logical DPI (15 at 96 dpi). */
int twipsPerPixelX();
int twipsPerPixelY();

constexpr int PointerDefault = 0;
constexpr int PointerHourglass = 11;

/** The screen-wide mouse pointer: 0 default, 11 hourglass. */
void setMousePointer(int value);
int mousePointer();

/** The cursor display count of ShowCursor; the pointer is hidden while it is below 0. */
int cursorCount();

/**
 * The hourglass and the hidden pointer, drawn here rather than looked up in
 * the desktop's cursor theme: on X a themed hourglass is an animated cursor
 * whose every frame is read and sent to the server, a cost of milliseconds
 * before the show's first picture, for a pointer seen only while it starts.
 */
const QCursor &hourglassCursor();
const QCursor &hiddenCursor();

} // namespace platform::screen

namespace platform {

/**
 * Raises (show true) or lowers the cursor display count; the pointer is
 * hidden while the count is below 0. @return the new count.
 */
int ShowCursor(bool show);

constexpr int HWND_TOPMOST = -1;
constexpr int HWND_NOTOPMOST = -2;
constexpr int SWP_NOSIZE = 1;
constexpr int SWP_NOMOVE = 2;

/** Places a top-level window above all others (HWND_TOPMOST) or back among them (HWND_NOTOPMOST). */
bool SetWindowPos(QWidget *window, int insertAfter, int x, int y, int cx, int cy, int flags);

constexpr int BITSPIXEL = 12;

/**
 * Device capabilities of the screen the widget is on; BITSPIXEL is the colour
 * depth. SOLVENNA_BITSPIXEL replaces the reported depth, for displays that
 * cannot be painted at their real depth.
 */
int GetDeviceCaps(QWidget *widget, int index);

} // namespace platform
