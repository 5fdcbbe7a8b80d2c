/*
 * Runs each wipe into a sink that records rectangles instead of painting, then intersects the
 * recorded regions, which leaves the pixels common to them all.
 */
#include "design/uncovered.h"

#include "design/fill.h"
#include "design/transitions.h"

namespace wipe {

namespace {

/** Gathers everything an effect invalidates. */
class RegionSink : public Sink {
public:
    explicit RegionSink(double scale)
        : m_scale(scale)
    {
    }
    void step(int) override { }
    void invalidate(const Rect &rect) override
    {
        // Edges are scaled rather than sizes, so adjoining bands still meet; a band rounded to
        // nothing is dropped below.
        const Rect r = fill::scaled(rect, m_scale);
        if (r.right > r.left && r.bottom > r.top) {
            m_region += QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
        }
    }
    void update() override { }
    const QRegion &region() const { return m_region; }

private:
    double m_scale;
    QRegion m_region;
};

} // namespace

QRegion uncoveredByEvery(int width, int height, int bandSize, double scale)
{
    // Starting from the whole display keeps the result inside it and gives the first intersection
    // something to cut.
    QRegion every(QRect(0, 0, fill::scaled(width, scale), fill::scaled(height, scale)));
    for (int style = 0; style < EffectCount; ++style) {
        RegionSink sink(scale);
        runEffect(style, width, height, bandSize, sink);
        every &= sink.region();
    }
    return every;
}

} // namespace wipe
