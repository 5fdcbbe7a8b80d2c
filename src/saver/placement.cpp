#include "placement.h"

#include "design/fill.h"
#include "design/geometry.h"

#include <cmath>

namespace showplace {

namespace {

/** Top left of a display of size display (nearly) centred on a screen of size screen. */
QPoint centredTopLeft(QSize screen, QSize display)
{
    return {roundEven((screen.width() - display.width()) / 2.0) - design::DisplayShiftLeft,
            roundEven((screen.height() - display.height()) / 2.0)};
}

} // namespace

bool Fit::scaling() const
{
    return scale != 1 || ratio != 1;
}

int roundEven(double value)
{
    return static_cast<int>(std::nearbyint(value));
}

Placement placementFor(bool portrait, int screenClass)
{
    const design::Display display = design::displayFor(portrait, screenClass);
    return Placement{0, 0, display.width, display.height, display.zoom};
}

Fit centredOn(Placement &place, QSize screenPixels, double ratio, bool fillScreen, QSize standsFor)
{
    const QSize size(place.width, place.height);
    const QPoint topLeft = centredTopLeft(screenPixels, size);
    place.left = topLeft.x();
    place.top = topLeft.y();

    // A manager's preview window is scaled as the screen it stands for, FILL_SCREEN or not:
    // at the design's own size a small window would show only the middle of the picture.
    const bool preview = !standsFor.isEmpty();
    const double k
        = preview ? fill::previewFactor(screenPixels, standsFor, fillScreen) : fill::screenFactor(screenPixels);
    if ((!preview && !fillScreen) || (k == 1 && ratio == 1)) {
        return {};
    }
    // Scaled up, the design's own placement on its 800 x 600 screen is scaled and centred; at the
    // window's own size (a high-density screen alone) the placement on the window itself.
    const Fit fit{k * ratio, ratio};
    const QSize designScreen = k == 1 ? screenPixels : design::DesignScreen;
    const QPoint designTopLeft = k == 1 ? topLeft : centredTopLeft(designScreen, size);
    const QSize screenDevice(roundEven(screenPixels.width() * ratio), roundEven(screenPixels.height() * ratio));
    const QRect device = fill::placed(designTopLeft, size, designScreen, screenDevice, fit.scale, fit.ratio);
    place.left = device.left();
    place.top = device.top();
    place.width = device.width();
    place.height = device.height();
    place.zoom = roundEven(place.zoom * fit.scale);
    return fit;
}

QRect displayRect(const Placement &place, const Fit &fit)
{
    return fill::covering({place.left, place.top, place.left + place.width, place.top + place.height}, fit.ratio);
}

} // namespace showplace
