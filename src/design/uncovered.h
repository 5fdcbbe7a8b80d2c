#pragma once

#include <QRegion>

/**
 * What the show's wipes leave on the screen: the part of a display that
 * every one of the effects uncovers, so that a picture can keep what
 * matters inside it.
 */
namespace wipe {

/**
 * @return the pixels of a width x height display (the design's size) that
 * every one of the eight effects invalidates, its bands and strips scaled by
 * scale as a filled screen scales them (1: the design as it is), in the
 * scaled display's pixels
 */
QRegion uncoveredByEvery(int width, int height, int bandSize, double scale = 1);

} // namespace wipe
