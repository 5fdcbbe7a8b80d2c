#pragma once

#include "design/geometry.h"
#include "design/transitions.h"

#include <QRect>
#include <QSize>

/**
 * Filling today's screens: the show's design (display sizes, positions,
 * margins, bands and strips) was made for an 800 x 600 screen. On a larger
 * screen the whole design is scaled by one factor, and on a screen with a
 * device pixel ratio above 1 it is worked out in device pixels; every
 * coordinate of the design maps to round(scale x coordinate), so that
 * rectangles that share an edge in the design share it on the screen too.
 */
namespace fill {

/**
 * The factor for a screen (or a manager's window) of this size in pixels: 1
 * up to 810 x 600, otherwise the largest at which the design's 800 x 600
 * still fits, and never below 1.
 */
double screenFactor(QSize screen);

/**
 * The factor for a manager's window (a preview) standing for a screen of
 * screen pixels: the show as it would be on that screen, filled by
 * screenFactor when fillScreen, then the whole screen scaled into the window.
 * A window smaller than the design so gets a factor below 1, where
 * screenFactor would show only the part of the design that falls inside it.
 */
double previewFactor(QSize window, QSize screen, bool fillScreen);

/** A coordinate of the design in device pixels. */
int scaled(int designPixels, double scale);

/** A rectangle of the design in device pixels. */
wipe::Rect scaled(const wipe::Rect &design, double scale);

/**
 * The smallest rectangle of whole window pixels that covers a rectangle of
 * device pixels (right and bottom edges excluded) at this device pixel ratio.
 */
QRect covering(const wipe::Rect &device, double ratio);

/**
 * Where a display of the design's displaySize, placed at designTopLeft on
 * the design's screen of designScreen pixels, goes on a screen of
 * screenDevice device pixels at this scale: the design's screen is centred on
 * the screen and scaled. Left and top are rounded to whole window pixels at
 * the ratio, so that the display starts on a window pixel.
 */
QRect placed(QPoint designTopLeft, QSize displaySize, QSize designScreen, QSize screenDevice, double scale,
             double ratio);

} // namespace fill
