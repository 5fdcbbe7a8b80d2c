#pragma once

#include <QRect>
#include <QSize>

/**
 * Where the show puts a picture's display on a screen: the design's size and
 * zoom for the picture's shape, centred on the screen, and, when the show
 * fills a larger or high-density screen, scaled to its device pixels. One
 * routine for the primary monitor and every other one.
 */
namespace showplace {

/** Where and at what size the display shows a picture: in device pixels, the window's unless it fills the screen. */
struct Placement {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int zoom = 100; ///< percentage of the picture's own size at which it is drawn
};

/** How a picture's design is scaled to its screen: device pixels per design pixel, and the device pixel ratio. */
struct Fit {
    double scale = 1;
    double ratio = 1;
    /** Whether the picture is scaled from the design (a large or high-density screen filled). */
    bool scaling() const;
};

/** A value with fractions, rounded to whole pixels with a half going to the even neighbour. */
int roundEven(double value);

/** Display size and zoom by the picture's shape and the screen class; left and top still 0. */
Placement placementFor(bool portrait, int screenClass);

/**
 * Centres a placement from placementFor() on a screen of screenPixels (the
 * design's sizes are the primary's, whatever the screen) and, when the show
 * fills the screen, scales it to device pixels.
 * ratio: the screen's device pixel ratio; standsFor: the screen a manager's
 * window stands for (empty: the window is the screen).
 * @return the fit; none (place only centred) when the design is shown as it is
 */
Fit centredOn(Placement &place, QSize screenPixels, double ratio, bool fillScreen, QSize standsFor = {});

/** The display's rectangle in its window's pixels. */
QRect displayRect(const Placement &place, const Fit &fit);

} // namespace showplace
