// Where the show puts a picture's display: the same routine for the primary
// monitor and every other one, centred with the design's shift, scaled when
// the show fills a larger or high-density screen or a manager's preview.

#include "saver/placement.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char *what;
    QSize screen;
    double ratio;
    bool fillScreen;
    QSize standsFor;
    // Expected, in device pixels, and the fit.
    QRect device;
    int zoom;
    double scale;
    QRect window; ///< the display's rectangle in the window's pixels
};

class Placed : public testing::TestWithParam<Case> { };

TEST_P(Placed, CentresAndScalesTheDesignsLandscapeDisplay)
{
    const Case &c = GetParam();
    // The large screen class's landscape display: 768 x 512 at 100 %.
    showplace::Placement place = showplace::placementFor(false, 1);
    ASSERT_EQ(QSize(place.width, place.height), QSize(768, 512));
    const showplace::Fit fit = showplace::centredOn(place, c.screen, c.ratio, c.fillScreen, c.standsFor);
    EXPECT_EQ(QRect(place.left, place.top, place.width, place.height), c.device);
    EXPECT_EQ(place.zoom, c.zoom);
    EXPECT_DOUBLE_EQ(fit.scale, c.scale);
    EXPECT_EQ(fit.scaling(), c.scale != 1 || c.ratio != 1);
    EXPECT_EQ(showplace::displayRect(place, fit), c.window);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, Placed,
    testing::Values(
        // Centred, 2 pixels left of the middle.
        Case{"design", {800, 600}, 1, true, {}, {14, 44, 768, 512}, 100, 1, {14, 44, 768, 512}},
        // A half pixel goes to the even neighbour: 16.5 to 16.
        Case{"halfPixel", {801, 600}, 1, false, {}, {14, 44, 768, 512}, 100, 1, {14, 44, 768, 512}},
        // Not filled: the design's size in the middle of the large screen.
        Case{"largeNotFilled", {1600, 1200}, 1, false, {}, {414, 344, 768, 512}, 100, 1, {414, 344, 768, 512}},
        // Filled: the design's screen scaled twice over.
        Case{"largeFilled", {1600, 1200}, 1, true, {}, {28, 88, 1536, 1024}, 200, 2, {28, 88, 1536, 1024}},
        // High density: the design's place in device pixels, the window's unchanged.
        Case{"highDensity", {800, 600}, 2, true, {}, {28, 88, 1536, 1024}, 200, 2, {14, 44, 768, 512}},
        // A manager's preview shows the screen it stands for, scaled down, even unfilled.
        Case{"preview", {400, 300}, 1, false, {800, 600}, {7, 22, 384, 256}, 50, 0.5, {7, 22, 384, 256}}),
    [](const testing::TestParamInfo<Case> &p) { return std::string(p.param.what); });

} // namespace
