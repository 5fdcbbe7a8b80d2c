// The eight wipe effects against their extents on the four display sizes,
// and scaled to fill larger screens.
#include "bandcoverage.h"
#include "design/fill.h"
#include "design/transitions.h"
#include "design/uncovered.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

namespace wipe {
// Runs the wipe effects into a recording sink and compares the rectangles they invalidate with
// worked numbers, then checks how the same rectangles scale to larger screens and what area all
// effects reveal in common. An effect reports each step, invalidates bands, updates, and in its
// first step may invalidate strips after the update; the recorder keeps these apart. Rectangles
// are half-open, with right and bottom just outside. The later tests check the scale factors, the
// rounding of scaled edges and the display chosen for each screen class.
void PrintTo(const Rect &r, std::ostream *os)
{
    *os << '(' << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ')';
}
} // namespace wipe

namespace {

using wipe::Rect;

/** Everything an effect did, step by step. */
struct Recorder : wipe::Sink {
    // One pass of an effect's loop. The two lists are split by the update because what is
    // invalidated after it stays unpainted until a later one.
    struct Step {
        int p = 0;
        std::vector<Rect> beforeUpdate;
        std::vector<Rect> afterUpdate;
        int updates = 0;
    };
    std::vector<Step> steps;

    // Opens a new entry that the two calls below write to through steps.back(). An effect must
    // therefore call step() before it invalidates or updates anything, as the vector would
    // otherwise be empty.
    void step(int p) override { steps.push_back({p, {}, {}, 0}); }
    void invalidate(const Rect &r) override
    {
        // The count of updates so far decides the list: while it is 0 the rectangle is a band of
        // this step, afterwards it is a strip.
        Step &s = steps.back();
        (s.updates == 0 ? s.beforeUpdate : s.afterUpdate).push_back(r);
    }
    // Counted rather than flagged, so that a second update within one step shows up in the test.
    void update() override { ++steps.back().updates; }
};

// One effect on one display with its expected run. The step count follows from the first and last
// p and the step between them: From Top on 768 x 512 goes from 14 to 498 by 2, so (498 - 14) / 2 +
// 1 = 243. Bands hold one rectangle for an effect with a single front and two for one that works
// on both sides of the centre.
struct Case {
    const char *what;
    int style;
    int width;
    int height;
    // Thickness of a band in pixels. It is also the distance between steps, except in style 6,
    // which moves by 1 whatever the band.
    int bandSize;
    int steps;
    int firstP;
    // The last p reached, which can fall short of the loop's bound: style 4 on 768 x 512 is
    // bounded by 391 but, going from 14 by 2, ends at 390.
    int lastP;
    std::vector<Rect> firstBands; ///< invalidated and updated in the first step
    // The mirrored band ends at W - p: for style 4 on 768 x 512 with p = 390 that is 378, giving
    // columns 376 and 377. The two fronts have by then crossed the centre and overlap.
    std::vector<Rect> lastBands;
    std::vector<Rect> firstStrips; ///< invalidated after the first step's update
};

// Gives the case its readable name in gtest's output, where the struct would otherwise appear as
// raw bytes.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.what;
}

class Effect : public ::testing::TestWithParam<Case> { };

// Takes the number of steps from three places that must agree: the value runEffect returns, the
// entries recorded and the count effectLoop works out without running anything. Only the ends of
// the run are compared rectangle by rectangle; the loop below checks the steps between for their
// updates and strips.
TEST_P(Effect, RunsItsExtent)
{
    const Case &c = GetParam();
    Recorder r;
    EXPECT_EQ(wipe::runEffect(c.style, c.width, c.height, c.bandSize, r), c.steps);
    // Must stop the test on a mismatch, since front() and back() below are undefined on an empty
    // vector.
    ASSERT_EQ(static_cast<int>(r.steps.size()), c.steps);
    EXPECT_EQ(wipe::effectLoop(c.style, c.width, c.height, c.bandSize).count(), c.steps);

    EXPECT_EQ(r.steps.front().p, c.firstP);
    EXPECT_EQ(r.steps.back().p, c.lastP);
    EXPECT_EQ(r.steps.front().beforeUpdate, c.firstBands);
    EXPECT_EQ(r.steps.front().afterUpdate, c.firstStrips);
    EXPECT_EQ(r.steps.back().beforeUpdate, c.lastBands);
    for (size_t i = 0; i < r.steps.size(); ++i) {
        EXPECT_EQ(r.steps[i].updates, 1) << "step " << i;
        // Only the first step may leave strips behind. They are 5 pixels deep, such as rows 14 to
        // 18 for From Top, and so reach beyond the first band of 1 or 2 pixels.
        if (i > 0) {
            EXPECT_TRUE(r.steps[i].afterUpdate.empty()) << "strips after step " << i;
        }
    }
}

// W' = W - 14, H' = H - 14; s = 1 on 640 x 480 screens (637 x 426 and 320 x 480), else 2.
INSTANTIATE_TEST_SUITE_P(Table, Effect,
                         ::testing::Values(Case{"From Top 768x512",
                                                0,
                                                768,
                                                512,
                                                2,
                                                243,
                                                14,
                                                498,
                                                {{14, 14, 754, 16}},
                                                {{14, 498, 754, 500}},
                                                {{14, 14, 754, 19}}},
                                           Case{"From Top 637x426",
                                                0,
                                                637,
                                                426,
                                                1,
                                                399,
                                                14,
                                                412,
                                                {{14, 14, 623, 15}},
                                                {{14, 412, 623, 413}},
                                                {{14, 14, 623, 19}}},
                                           Case{"From Bottom 400x600",
                                                1,
                                                400,
                                                600,
                                                2,
                                                287,
                                                586,
                                                14,
                                                {{14, 584, 386, 586}},
                                                {{14, 12, 386, 14}},
                                                {{14, 581, 386, 586}}},
                                           Case{"From Left 320x480",
                                                2,
                                                320,
                                                480,
                                                1,
                                                293,
                                                14,
                                                306,
                                                {{14, 14, 15, 466}},
                                                {{306, 14, 307, 466}},
                                                {{14, 14, 19, 466}}},
                                           Case{"From Right 768x512",
                                                3,
                                                768,
                                                512,
                                                2,
                                                371,
                                                754,
                                                14,
                                                {{754, 14, 756, 498}},
                                                {{14, 14, 16, 498}},
                                                {{749, 14, 754, 498}}},
                                           Case{"Horizontal Toward Center 768x512",
                                                4,
                                                768,
                                                512,
                                                2,
                                                189,
                                                14,
                                                390,
                                                {{14, 14, 16, 498}, {752, 14, 754, 498}},
                                                {{390, 14, 392, 498}, {376, 14, 378, 498}},
                                                {{14, 14, 19, 498}, {749, 14, 754, 498}}},
                                           Case{"Horizontal Toward Center 637x426 (end 325.5 rounds to 326)",
                                                4,
                                                637,
                                                426,
                                                1,
                                                313,
                                                14,
                                                326,
                                                {{14, 14, 15, 412}, {622, 14, 623, 412}},
                                                {{326, 14, 327, 412}, {310, 14, 311, 412}},
                                                {{14, 14, 19, 412}, {618, 14, 623, 412}}},
                                           Case{"Horizontal From Center 400x600",
                                                5,
                                                400,
                                                600,
                                                2,
                                                96,
                                                200,
                                                10,
                                                {{200, 0, 202, 600}, {198, 0, 200, 600}},
                                                {{10, 0, 12, 600}, {388, 0, 390, 600}},
                                                {}},
                                           Case{"Vertical Toward Center 768x512 (1-pixel steps, 2-pixel bands)",
                                                6,
                                                768,
                                                512,
                                                2,
                                                250,
                                                14,
                                                263,
                                                {{14, 14, 754, 16}, {14, 496, 754, 498}},
                                                {{14, 263, 754, 265}, {14, 247, 754, 249}},
                                                {{14, 14, 754, 19}, {14, 493, 754, 498}}},
                                           Case{"Vertical Toward Center 320x480",
                                                6,
                                                320,
                                                480,
                                                1,
                                                234,
                                                14,
                                                247,
                                                {{14, 14, 306, 15}, {14, 465, 306, 466}},
                                                {{14, 247, 306, 248}, {14, 232, 306, 233}},
                                                {{14, 14, 306, 19}, {14, 461, 306, 466}}},
                                           Case{"Vertical From Center 637x426 (to row 0)",
                                                7,
                                                637,
                                                426,
                                                1,
                                                207,
                                                206,
                                                0,
                                                {{14, 206, 623, 207}, {14, 205, 623, 206}},
                                                {{14, 0, 623, 1}, {14, 411, 623, 412}},
                                                {}},
                                           Case{"Vertical From Center 400x600",
                                                7,
                                                400,
                                                600,
                                                2,
                                                147,
                                                293,
                                                1,
                                                {{14, 293, 386, 295}, {14, 291, 386, 293}},
                                                {{14, 1, 386, 3}, {14, 583, 386, 585}},
                                                {}}));

TEST(EffectLimits, LoopBoundsOfTheFourDisplaySizes)
{
    const struct {
        int width, height, bandSize;
        int style4End, style5Start, style6End, style7Start;
    } sizes[] = {
        {320, 480, 1, 167, 160, 247, 233},
        {400, 600, 2, 207, 200, 307, 293},
        {637, 426, 1, 326, 318, 220, 206},
        {768, 512, 2, 391, 384, 263, 249},
    };
    for (const auto &d : sizes) {
        SCOPED_TRACE(testing::Message() << d.width << "x" << d.height);
        EXPECT_EQ(wipe::effectLoop(4, d.width, d.height, d.bandSize).to, d.style4End);
        EXPECT_EQ(wipe::effectLoop(5, d.width, d.height, d.bandSize).from, d.style5Start);
        EXPECT_EQ(wipe::effectLoop(6, d.width, d.height, d.bandSize).to, d.style6End);
        EXPECT_EQ(wipe::effectLoop(7, d.width, d.height, d.bandSize).from, d.style7Start);
        // With 2-pixel bands, neighbouring steps therefore overlap by one row.
        EXPECT_EQ(wipe::effectLoop(6, d.width, d.height, d.bandSize).step, 1) << "whatever the band size";
    }
}

TEST(EffectLimits, HorizontalFromCenterInvalidatesItsCentreStripOnceWhenPHasPassedIt)
{
    // 637 x 426: c = 318.5, rounded to the even 318; the strip starts at c - 5 = 313.
    Recorder r;
    wipe::runEffect(5, 637, 426, 1, r);
    // Fixes the starting point that the strip's position is worked out from.
    ASSERT_EQ(r.steps.front().p, 318);
    // Ten columns wide around the centre and 10 pixels in from top and bottom: 426 - 10 = 416.
    const Rect strip{313, 10, 323, 416};
    int found = 0;
    for (const auto &step : r.steps) {
        for (const Rect &rect : step.beforeUpdate) {
            if (rect == strip) {
                ++found;
                // p falls by 1 from 318, so 312 is the first value to the left of the strip's edge
                // at 313.
                EXPECT_EQ(step.p, 312);
            }
        }
        EXPECT_TRUE(step.afterUpdate.empty()) << "the strip is painted by its own step's update";
    }
    EXPECT_EQ(found, 1);
}

// Paints every recorded rectangle into a map of the display and then looks for pixels that were
// missed, for each effect on each of the four sizes. This covers the middle steps, whose
// rectangles the table does not list.
TEST(EffectLimits, EveryEffectStaysInsideTheDisplayAndCoversItsInset)
{
    const struct {
        int width, height, bandSize;
    } sizes[] = {{320, 480, 1}, {400, 600, 2}, {637, 426, 1}, {768, 512, 2}};
    for (const auto &d : sizes) {
        for (int style = 0; style < wipe::EffectCount; ++style) {
            SCOPED_TRACE(testing::Message() << wipe::effectName(style) << " " << d.width << "x" << d.height);
            Recorder r;
            wipe::runEffect(style, d.width, d.height, d.bandSize, r);
            // One flag for each pixel, stored row by row, so that pixel (x, y) is at y * width +
            // x.
            std::vector<bool> covered(size_t(d.width) * size_t(d.height), false);
            for (const auto &step : r.steps) {
                // Strips count as revealed too, since they are invalidated like the bands.
                for (const auto *list : {&step.beforeUpdate, &step.afterUpdate}) {
                    for (const Rect &rect : *list) {
                        // These four checks must end the test on failure, because the loops below
                        // index the map with these edges. Right and bottom may equal the display's
                        // size, as they are exclusive.
                        ASSERT_GE(rect.left, 0);
                        ASSERT_GE(rect.top, 0);
                        ASSERT_LE(rect.right, d.width);
                        ASSERT_LE(rect.bottom, d.height);
                        for (int y = rect.top; y < rect.bottom; ++y) {
                            for (int x = rect.left; x < rect.right; ++x) {
                                covered[size_t(y) * size_t(d.width) + size_t(x)] = true;
                            }
                        }
                    }
                }
            }
            // Every effect reveals at least the area 14 pixels in from each edge;
            // "Vertical From Center" with 2-pixel bands from an odd start ends
            // its lower band one row short of that (m stops at H' - 1).
            const int bottom = style == 7 ? d.height - 14 - r.steps.back().p : d.height - 14;
            int gaps = 0;
            // For style 7 on 768 x 512 the last p is 1, so the rows checked end before 512 - 14 -
            // 1 = 497. With 1-pixel bands the last p is 0 and the full inset is checked.
            for (int y = 14; y < bottom; ++y) {
                for (int x = 14; x < d.width - 14; ++x) {
                    gaps += covered[size_t(y) * size_t(d.width) + size_t(x)] ? 0 : 1;
                }
            }
            EXPECT_EQ(gaps, 0);
        }
    }
}

// A recorder that asks the effect to stop once it holds the given number of steps.
struct StopAfter : Recorder {
    size_t limit;
    explicit StopAfter(size_t n)
        : limit(n)
    {
    }
    bool stopped() const override { return steps.size() >= limit; }
};

// The sink reports a stop as soon as ten steps are recorded, so an eleventh would mean that the
// effect asked too late. The return value counts the steps that were run, not the 243 of the full
// loop.
TEST(EffectLimits, AStoppedSinkEndsTheEffectBeforeItsNextStep)
{
    StopAfter r(10);
    EXPECT_EQ(wipe::runEffect(0, 768, 512, 2, r), 10);
    EXPECT_EQ(r.steps.size(), 10u);
    EXPECT_EQ(wipe::runEffect(99, 768, 512, 2, r), 0) << "not an effect";
}

// The factor is the smaller of width / 800 and height / 600, and at least 1. For 1920 x 1080 the
// ratios are 2.4 and 1.8, so the height decides. For 1000 x 500 they are 1.25 and 0.83, and the
// result stays at 1.0 because a screen too small in one direction is not scaled down.
TEST(FillScreen, TheFactorFitsTheDesignsScreenIntoLargerOnesOnly)
{
    const struct {
        QSize screen;
        double factor;
    } cases[] = {
        {{640, 480}, 1.0},   {{800, 600}, 1.0},   {{810, 600}, 1.0},   {{800, 1280}, 1.0},  {{1000, 500}, 1.0},
        {{1024, 768}, 1.28}, {{1920, 1080}, 1.8}, {{1920, 1200}, 2.0}, {{2560, 1440}, 2.4}, {{3840, 2160}, 3.6},
    };
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(fill::screenFactor(c.screen), c.factor) << c.screen.width() << "x" << c.screen.height();
    }
}

// The screen is fitted whole into the window and, when filling, that ratio is multiplied by the
// screen's own factor. A 320 x 240 window for a 1920 x 1080 screen gives the smaller of 0.167 and
// 0.222, and 0.167 x 1.8 = 0.3. An invalid screen size leaves the factor at 1.0.
TEST(FillScreen, APreviewWindowGetsTheScreensShowScaledWholeIntoIt)
{
    const struct {
        QSize window;
        QSize screen;
        bool fill;
        double factor;
    } cases[] = {
        {{320, 240}, {800, 600}, false, 0.4},     {{320, 240}, {800, 600}, true, 0.4},
        {{320, 240}, {1600, 1200}, false, 0.2},   {{320, 240}, {1600, 1200}, true, 0.4},
        {{320, 240}, {1920, 1080}, true, 0.3},    {{1920, 1080}, {1920, 1080}, true, 1.8},
        {{1920, 1080}, {1920, 1080}, false, 1.0}, {{640, 480}, {QSize()}, false, 1.0},
    };
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(fill::previewFactor(c.window, c.screen, c.fill), c.factor)
            << c.window.width() << "x" << c.window.height() << " for " << c.screen.width() << "x" << c.screen.height()
            << (c.fill ? " filled" : "");
    }
}

TEST(FillScreen, ScaledBandsInvalidateEachDevicePixelAsOftenAsTheDesignItsPixel)
{
    // Bands that share an edge in the design share it scaled: no seam, gap or
    // overlap that the design does not have, whatever the factor.
    const struct {
        int width, height;
    } designs[] = {{768, 512}, {400, 600}};
    for (const double scale : {1.0, 1.28, 1.8, 2.0, 2.4, 3.6, 2.56}) {
        for (const auto &d : designs) {
            for (int style = 0; style < wipe::EffectCount; ++style) {
                SCOPED_TRACE(testing::Message()
                             << wipe::effectName(style) << " " << d.width << "x" << d.height << " x" << scale);
                const std::vector<Rect> design = designRects(style, d.width, d.height);
                std::vector<Rect> device;
                // Edges are scaled, not widths. At 1.8 the edges 14, 16 and 18 become 25, 29 and
                // 32, so two equal bands turn into 4 and 3 pixels but still meet at 29. Rounding
                // the widths separately could open gaps or cause overlaps.
                for (const Rect &r : design) {
                    device.push_back(fill::scaled(r, scale));
                }

                const Coverage designCoverage(design, d.width, d.height);
                // The display is scaled by the same function as the rectangles, so that an edge
                // lying on its border lands exactly on the scaled border.
                const Coverage deviceCoverage(device, fill::scaled(d.width, scale), fill::scaled(d.height, scale));
                EXPECT_EQ(deviceCoverage.outside, 0);
                EXPECT_EQ(pixelsCountedOtherwise(deviceCoverage, designCoverage, scale), 0)
                    << "device pixels invalidated otherwise than their design pixel";
            }
        }
    }
}

// The second argument is the number of device pixels to a window pixel. Left and top are divided
// and rounded down, right and bottom up: at 2, rows 29 to 33 become 14.5 to 16.5 and then 14 to
// 17, a height of 3. The input holds edges, whereas the QRect holds a position and a size.
TEST(FillScreen, CoveringTakesWholeWindowPixelsAroundDevicePixels)
{
    EXPECT_EQ(fill::covering({25, 25, 1357, 29}, 1), QRect(25, 25, 1332, 4));
    EXPECT_EQ(fill::covering({28, 29, 1508, 33}, 2), QRect(14, 14, 740, 3)) << "odd device edges widen outwards";
    EXPECT_EQ(fill::covering({0, 0, 2, 2}, 2), QRect(0, 0, 1, 1));
}

TEST(Uncovered, EveryEffectUncoversTheInsetSaveWhereVerticalFromCenterStopsShort)
{
    struct Extent {
        int width;
        int height;
        int bandSize;
        double scale;
        // Built from two corner points that both belong to the rectangle, so each lower right
        // corner is one less than the exclusive edge: 623 and 412 give 622 and 411.
        QRect every;
    };
    // The inset effects reveal [14, W - 14) x [14, H - 14), "Horizontal From Center" [10, W - 10) x [0, H),
    // "Vertical From Center" [14, W - 14) x [0, H - 14); with 2-pixel bands from an odd H' / 2 (249 on
    // 768 x 512, 293 on 400 x 600) its last p is 1, so that it stops one row above H - 14.
    const Extent cases[] = {
        {637, 426, 1, 1.0, QRect(QPoint(14, 14), QPoint(622, 411))},
        {320, 480, 1, 1.0, QRect(QPoint(14, 14), QPoint(305, 465))},
        {768, 512, 2, 1.0, QRect(QPoint(14, 14), QPoint(753, 496))},
        {400, 600, 2, 1.0, QRect(QPoint(14, 14), QPoint(385, 584))},
        // Filled: every edge at round(k x edge): 1.8 x 14 = 25.2, 1.8 x 754 = 1357.2, 1.8 x 497 = 894.6.
        {768, 512, 2, 1.8, QRect(QPoint(25, 25), QPoint(1356, 894))},
        {400, 600, 2, 3.6, QRect(QPoint(50, 50), QPoint(1389, 2105))}, // 3.6 x 386 = 1389.6, 3.6 x 585 = 2106
    };
    // The expected area is what the effects have in common, so the one that reveals least on a
    // side sets that edge. On 768 x 512 this is style 7 at the bottom, with row 496 as its last.
    // Comparing whole regions also catches a hole inside the rectangle.
    for (const Extent &c : cases) {
        const QRegion every = wipe::uncoveredByEvery(c.width, c.height, c.bandSize, c.scale);
        EXPECT_EQ(every, QRegion(c.every)) << c.width << "x" << c.height << " at " << c.scale;
    }
}

// Class 0 has the smaller displays and 1-pixel bands, while classes 1 and 2 share the larger
// displays and 2-pixel bands. Orientation changes the display but not the band size, which is
// looked up by class alone.
TEST(Uncovered, DisplaysAndBandsOfBothScreenClasses)
{
    struct ClassCase {
        bool portrait;
        int screenClass;
        int width;
        int height;
        int zoom;
        int bandSize;
    };
    const ClassCase cases[] = {{false, 0, 637, 426, 83, 1}, {true, 0, 320, 480, 62, 1},   {false, 1, 768, 512, 100, 2},
                          {true, 1, 400, 600, 78, 2},  {false, 2, 768, 512, 100, 2}, {true, 2, 400, 600, 78, 2}};
    for (const ClassCase &c : cases) {
        const design::Display d = design::displayFor(c.portrait, c.screenClass);
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
        EXPECT_EQ(d.zoom, c.zoom);
        EXPECT_EQ(design::bandSizeFor(c.screenClass), c.bandSize);
    }
}

} // namespace
