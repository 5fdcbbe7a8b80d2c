#pragma once

class QWidget;

/**
 * Rectangular regions and the update area of a window: the building block of
 * the transitions. A window handle is the widget itself.
 */
namespace platform {

using HRGN = int;

/** A region covering (left, top) to (right, bottom), right and bottom edges excluded. 0 on failure. */
HRGN CreateRectRgn(int left, int top, int right, int bottom);

/** Adds the region to the window's update area; with erase false the background is not erased first. */
bool InvalidateRgn(QWidget *window, HRGN region, bool erase);

/** Frees a region. */
bool DeleteObject(HRGN region);

/**
 * Repaints the window's whole update area before returning, and nothing else,
 * and puts the result on the screen: on X the painted pixels are sent to the
 * server and the call returns once the server has drawn them.
 *
 * Presentations are paced by a frame clock of the platform's own: an update
 * that paints something is presented no sooner than one frame period
 * (FramePeriodUs) after the previous one; the call sleeps for the rest of the
 * period first. An update after a longer pause is presented at once, and one
 * that paints nothing neither waits nor counts. A wipe of n bands therefore
 * takes about n frame periods however fast the bands are painted: 243 bands
 * about 1 s. While the call sleeps no events are handled.
 */
bool UpdateWindow(QWidget *window);

/** The frame period of UpdateWindow in microseconds: 4 ms, 250 presentations a second. */
constexpr int FramePeriodUs = 4000;

/**
 * Changes the frame period (0: no pacing), for tests and benchmarks that count
 * bands instead of watching them; @return the period before.
 */
int setFramePeriodUs(int period);

/** Regions created and not yet deleted. */
int liveRegionCount();

} // namespace platform
