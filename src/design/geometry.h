#pragma once

#include <QSize>

/**
 * The show's design: the screen it was drawn for, the displays it puts a
 * picture in by the picture's shape and the screen's class, and where a
 * display sits. The show lays itself out by these, the viewer makes its
 * pictures for them and the panel's still preview places a picture by them.
 */
namespace design {

/** The screen the design was made for, which the show scales to fill larger ones. */
constexpr QSize DesignScreen{800, 600};

/** Up to this size a screen shows the design as it is: it is not scaled up to fill it. */
constexpr QSize UnscaledScreen{810, 600};

/**
 * The display sits 2 pixels left of the screen's centre (768 x 512 on an
 * 800 x 600 screen at left 14, not 16). It is not a rounding error: the
 * design moves the display left by the wipes' margin of 14 and then back by
 * 12, and every placement and screenshot of the show rests on that.
 */
constexpr int DisplayShiftLeft = 14 - 12;

/** A display of the show: its size in the design's pixels and the zoom the picture is drawn at there. */
struct Display {
    int width = 0;
    int height = 0;
    int zoom = 100;
};

/** @return the display of a portrait (higher than wide) or other picture on a screen of this class (0 to 2) */
Display displayFor(bool portrait, int screenClass);

/** @return the thickness of the wipes' bands on a screen of this class: 1 on the narrowest screens, otherwise 2 */
int bandSizeFor(int screenClass);

} // namespace design
