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

/** Repaints the window's whole update area before returning, and nothing else. */
bool UpdateWindow(QWidget *window);

/** Regions created and not yet deleted. */
int liveRegionCount();

} // namespace platform
