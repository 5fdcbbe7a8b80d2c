#pragma once

#include "design/transitions.h"
#include "placement.h"

class ImageMan;

/**
 * Reveals a picture already handed to a display: runs a wipe on it band by
 * band (or draws it whole) and traces the reveal. The same routine serves the
 * primary monitor (number 0) and every other one.
 */
namespace showreveal {

/** The style of a picture drawn whole at once, without a wipe. */
constexpr int WholeStyle = 99;

/** How a wipe runs: the same on every monitor of one change. */
struct Pace {
    int bandSize = 0;    ///< the wipe's band, in design pixels
    int yieldPeriod = 0; ///< pending events run at every (yieldPeriod + 1)-th step
};

/** Invalidates a rectangle of a display (design pixels, right and bottom excluded) without erasing, scaled by fit. */
void invalidateOn(ImageMan *display, const showplace::Fit &fit, const wipe::Rect &design, int monitor);

/** Repaints a display's update area now. */
void updateOn(ImageMan *display, int monitor);

/**
 * Reveals the picture on display (of monitor number monitor, 0: the primary)
 * with effect style over the design's display size, or whole (WholeStyle);
 * any other style reveals nothing. Stops when ended turns true. A display
 * that goes away during the wipe (its monitor unplugged) ends the painting,
 * not the wipe.
 */
void reveal(ImageMan *display, const showplace::Fit &fit, int style, QSize design, const Pace &pace, int monitor,
            const bool &ended);

} // namespace showreveal
