#pragma once

#include <QRegion>

/**
 * What the show's wipes leave on the screen: the display sizes the show
 * draws its pictures at, and the part of a display that every one of the
 * effects uncovers, so that a picture can keep what matters inside it.
 */
namespace wipe {

/** A display of the show: its size in the design's pixels and the zoom the picture is drawn at there. */
struct Display {
    int width = 0;
    int height = 0;
    int zoom = 100;
};

/** @return the display of a portrait (higher than wide) or other picture on a screen of this class (0 to 2) */
Display displayFor(bool portrait, int screenClass);

/** @return the thickness of the bands on a screen of this class: 1 on the narrowest screens, otherwise 2 */
int bandSizeFor(int screenClass);

/**
 * @return the pixels of a width x height display (the design's size) that
 * every one of the eight effects invalidates, its bands and strips scaled by
 * scale as a filled screen scales them (1: the design as it is), in the
 * scaled display's pixels
 */
QRegion uncoveredByEvery(int width, int height, int bandSize, double scale = 1);

} // namespace wipe
