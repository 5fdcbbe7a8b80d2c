#pragma once

#include <QSize>
#include <QString>

#include <functional>

class QObject;
class QWidget;

/**
 * The window a screen-saver manager (xscreensaver, xsecurelock) gives the
 * programs it runs: the environment variable XSCREENSAVER_WINDOW names it by
 * its X window id, in decimal or as 0x hex. A saver run that way draws inside
 * that window and leaves input to the manager, which ends it with SIGTERM.
 */
namespace platform::manager {

/** The window id written in value, or 0 when value is not one (empty, not a number, out of range). */
quint32 parseWindowId(const QString &value);

/**
 * The manager's window: the id in XSCREENSAVER_WINDOW when it names a
 * viewable InputOutput window of this X display, else 0 (a pixmap, an
 * InputOnly or unmapped window, no such id; also on displays that are not X).
 * Looked up once.
 */
quint32 window();

/**
 * The manager window's inner size in the toolkit's pixels (the server's
 * divided by the screen's scale), as it was when looked up; empty without one.
 */
QSize size();

/**
 * Calls `changed` whenever the manager's window takes another size, once
 * size() tells the new one, for as long as `context` lives. Each change
 * traces "embed" again. Nothing happens without a manager window.
 */
void onResize(QObject *context, std::function<void()> changed);

/**
 * Turns the top-level widget, not yet shown, into a child window of the
 * manager's window at its top-left corner. The child takes neither the
 * keyboard focus nor pointer input: input goes through it to the manager's
 * window as if it were not there. Traces "embed" (window, width, height).
 * @return false when there is no manager window (the widget is unchanged).
 */
bool embed(QWidget *widget);

} // namespace platform::manager
