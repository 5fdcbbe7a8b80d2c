#pragma once

#include "design/fill.h"
#include "design/transitions.h"

#include <algorithm>
#include <vector>

/** Every rectangle a wipe effect invalidates on a w x h design display, in order. */
inline std::vector<wipe::Rect> designRects(int style, int w, int h, int bandSize = 2)
{
    struct : wipe::Sink {
        std::vector<wipe::Rect> rects;
        void step(int) override { }
        void invalidate(const wipe::Rect &r) override { rects.push_back(r); }
        void update() override { }
    } all;
    wipe::runEffect(style, w, h, bandSize, all);
    return all.rects;
}

/** How many times each pixel of a w x h display is invalidated by the rectangles; outside ones are counted apart. */
struct Coverage {
    int width = 0;
    int height = 0;
    std::vector<int> counts; ///< row by row
    int outside = 0;         ///< rectangles reaching outside the display

    Coverage(const std::vector<wipe::Rect> &rects, int w, int h)
        : width(w)
        , height(h)
        , counts(size_t(w) * size_t(h), 0)
    {
        // Row-wise difference counts, summed up once at the end.
        std::vector<int> diff(size_t(w + 1) * size_t(h), 0);
        for (const wipe::Rect &r : rects) {
            if (r.left < 0 || r.top < 0 || r.right > w || r.bottom > h) {
                ++outside;
            }
            for (int y = std::max(r.top, 0); y < std::min(r.bottom, h); ++y) {
                diff[size_t(y) * size_t(w + 1) + size_t(std::clamp(r.left, 0, w))] += 1;
                diff[size_t(y) * size_t(w + 1) + size_t(std::clamp(r.right, 0, w))] -= 1;
            }
        }
        for (int y = 0; y < h; ++y) {
            int c = 0;
            for (int x = 0; x < w; ++x) {
                c += diff[size_t(y) * size_t(w + 1) + size_t(x)];
                counts[size_t(y) * size_t(w) + size_t(x)] = c;
            }
        }
    }
    int at(int x, int y) const { return counts[size_t(y) * size_t(width) + size_t(x)]; }
};

/**
 * How many device pixels of a display scaled from a design display are
 * invalidated a different number of times than the design pixel they belong
 * to (device pixel i belongs to design pixel x when round(scale x) <= i <
 * round(scale (x + 1))). 0: the scaled bands have no seam, gap or overlap
 * that the design's do not have.
 */
inline int pixelsCountedOtherwise(const Coverage &device, const Coverage &design, double scale)
{
    const int n = std::max(device.width, device.height);
    std::vector<int> from(size_t(n), 0);
    for (int i = 0, at = 0; i < n; ++i) {
        while (fill::scaled(at + 1, scale) <= i) {
            ++at;
        }
        from[size_t(i)] = at;
    }
    int wrong = 0;
    for (int y = 0; y < device.height; ++y) {
        for (int x = 0; x < device.width; ++x) {
            const int dx = std::min(from[size_t(x)], design.width - 1);
            const int dy = std::min(from[size_t(y)], design.height - 1);
            wrong += device.at(x, y) != design.at(dx, dy) ? 1 : 0;
        }
    }
    return wrong;
}
