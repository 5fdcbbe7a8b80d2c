/*
 * Turns the 800 x 600 design into screen pixels. A factor is taken from the screen or the preview
 * window, and edges, sizes and positions are then multiplied by it and rounded. Nothing is stored,
 * so a caller must pass the same scale throughout for shared edges to meet.
 */
#include "design/fill.h"

#include <algorithm>
#include <cmath>

namespace fill {

double screenFactor(QSize screen)
{
    if (screen.width() <= design::UnscaledScreen.width() && screen.height() <= design::UnscaledScreen.height()) {
        return 1.0;
    }
    // The tighter side decides: 1920 x 1080 gives min(2.4, 1.8) = 1.8.
    const double k = std::min(double(screen.width()) / design::DesignScreen.width(),
                              double(screen.height()) / design::DesignScreen.height());
    return std::max(1.0, k);
}

double previewFactor(QSize window, QSize screen, bool fillScreen)
{
    if (screen.isEmpty() || window.isEmpty()) {
        return 1.0;
    }
    const double intoWindow
        = std::min(double(window.width()) / screen.width(), double(window.height()) / screen.height());
    return intoWindow * (fillScreen ? screenFactor(screen) : 1.0);
}

int scaled(int designPixels, double scale)
{
    // Halves go to the even neighbour in the default rounding mode: 3 x 1.5 = 4.5 becomes 4.
    return static_cast<int>(std::nearbyint(designPixels * scale));
}

wipe::Rect scaled(const wipe::Rect &design, double scale)
{
    return {scaled(design.left, scale), scaled(design.top, scale), scaled(design.right, scale),
            scaled(design.bottom, scale)};
}

QRect covering(const wipe::Rect &device, double ratio)
{
    const int left = static_cast<int>(std::floor(device.left / ratio));
    const int top = static_cast<int>(std::floor(device.top / ratio));
    const int right = static_cast<int>(std::ceil(device.right / ratio));
    const int bottom = static_cast<int>(std::ceil(device.bottom / ratio));
    // QRect takes an inclusive corner, hence the - 1: device edges 1 and 4 at ratio 1.5 give
    // columns 0 to 2.
    return {QPoint(left, top), QPoint(right - 1, bottom - 1)};
}

QRect placed(QPoint designTopLeft, QSize displaySize, QSize designScreen, QSize screenDevice, double scale,
             double ratio)
{
    const double frameLeft = (screenDevice.width() - designScreen.width() * scale) / 2;
    const double frameTop = (screenDevice.height() - designScreen.height() * scale) / 2;
    // Rounds in window pixels, then goes back to device pixels: 265.2 at ratio 2 becomes 132.6,
    // 133 and then 266.
    const auto onWindowPixel
        = [ratio](double device) { return static_cast<int>(std::nearbyint(std::nearbyint(device / ratio) * ratio)); };
    return {onWindowPixel(frameLeft + designTopLeft.x() * scale), onWindowPixel(frameTop + designTopLeft.y() * scale),
            scaled(displaySize.width(), scale), scaled(displaySize.height(), scale)};
}

} // namespace fill
