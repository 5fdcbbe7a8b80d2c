#pragma once

#include <QMargins>
#include <QRect>
#include <QString>

class QWidget;

/**
 * The help engine. A help file is HTML; each topic is an anchor whose name is
 * its context number (<a name="35"> or id="35"). One help window serves the
 * whole program.
 */
namespace platform {

constexpr int HELP_CONTEXT = 1;
constexpr int HELP_QUIT = 2;

/**
 * HELP_CONTEXT: opens file (a DOS or host path) in the help window, scrolled to
 * the topic numbered data, and raises it; a missing, unreadable or too deeply
 * nested file shows a message instead. The help window belongs to window's
 * top-level window, so that it takes input while that window is modal. HELP_QUIT: closes the help window if it is open.
 * Traces "help" (command, file, data, result). @return non-zero on success.
 */
int WinHelp(QWidget *window, const QString &file, int command, int data);

/**
 * Where the help window's contents go beside a window whose frame (the window
 * manager's decorations included) is window, on a screen whose free area is
 * room; frame is what the decorations add to each side. To the right where
 * the room there fits the wanted width, else to the side with more room,
 * narrowed down to 300 pixels if need be; only where neither side has that
 * much does it go over the window, at the screen's right edge. Always whole
 * inside room, the top level with the window's where that fits: on a desktop
 * without a window manager nothing else would bring it back.
 */
QRect helpPlacement(const QRect &window, const QMargins &frame, QSize wanted, const QRect &room);

/** The help window while it is open, else null (for tests). */
QWidget *helpWindow();

} // namespace platform
