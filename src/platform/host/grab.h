#pragma once

class QWidget;

/**
 * Taking the keyboard and the pointer for one window, as a screen saver must:
 * while the grab is held, key and pointer input reaches this program and no
 * other window on the display. The program's own windows keep getting their
 * input as usual (the grab reports events to the window they happen in), so
 * a message box shown meanwhile still works.
 *
 * On displays that are not X (Wayland, offscreen) there is nothing to take
 * and every call succeeds: a Wayland compositor lets no client take the
 * input of the whole seat.
 */
namespace platform {

/**
 * Grabs keyboard and pointer for the window, which must be shown. Traces
 * "grab" (keyboard, pointer: the X grab status, 0 = taken; on other displays
 * once, with only the platform's name). @return true when
 * both are held; a failed grab (another client holds one, the window is not
 * yet mapped) can be tried again later.
 */
bool GrabInput(QWidget *window);

/** Releases both grabs and makes the release reach the server at once. */
void ReleaseInput();

/** @return true while both grabs are held (always on displays that are not X). */
bool InputGrabbed();

} // namespace platform
