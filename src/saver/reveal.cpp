/*
 * Plays a wipe effect onto a display window, or redraws the picture whole, and traces the outcome.
 * The effect computes rectangles in design pixels and hands them to a sink, which scales them,
 * marks them for repainting and paints them on request. Between steps the sink lets pending events
 * run, so the display may be destroyed or the show ended while a wipe is still on the stack. The
 * sink therefore reads the caller's end flag live, and the display is checked before each use.
 */
#include "reveal.h"

#include "components/imageman/imageman.h"
#include "design/fill.h"
#include "frmshow_p.h"
#include "platform/process/trace.h"
#include "platform/win16/region.h"
#include "start/pause.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QPointer>

#include <functional>

namespace showreveal {

namespace {

/** Runs a wipe on a display control, yielding at every (period + 1)-th step. */
class DisplaySink : public wipe::Sink {
public:
    DisplaySink(std::function<void(const wipe::Rect &)> invalidate, std::function<void()> update, int yieldPeriod,
                const bool &ended)
        : m_invalidate(std::move(invalidate))
        , m_update(std::move(update))
        , m_yieldPeriod(yieldPeriod)
        , m_ended(ended)
    {
    }
    bool stopped() const override { return m_ended; }
    void step(int) override
    {
        // The counter goes up before the comparison: with a period of 2, steps 1 and 2 only count,
        // and step 3 yields and starts again from 0. A period of 0 yields at every step.
        if (++m_counter > m_yieldPeriod) {
            m_counter = 0;
            showwin::yield();
        }
    }
    void invalidate(const wipe::Rect &r) override { m_invalidate(r); }
    void update() override { m_update(); }

private:
    std::function<void(const wipe::Rect &)> m_invalidate;
    std::function<void()> m_update;
    int m_yieldPeriod;
    // A reference, not a copy: the flag can turn true in an event run by the yield, and stopped()
    // must see that. The caller's variable has to outlive the sink.
    const bool &m_ended;
    int m_counter = 0;
};

} // namespace

void invalidateOn(ImageMan *display, const showplace::Fit &fit, const wipe::Rect &design, int monitor)
{
    // The effects work in the design's pixels; the screen is filled in device pixels.
    const wipe::Rect device = fill::scaled(design, fit.scale);
    if (platform::trace::enabled()) {
        QJsonObject fields{{QStringLiteral("left"), device.left},
                           {QStringLiteral("top"), device.top},
                           {QStringLiteral("right"), device.right},
                           {QStringLiteral("bottom"), device.bottom}};
        if (monitor > 0) {
            fields.insert(QStringLiteral("monitor"), monitor);
        }
        platform::trace::event("invalidate", fields);
    }
    const QRect shown = fill::covering(device, fit.ratio);
    // QRect's right() and bottom() are the last pixels inside, while the region excludes its right
    // and bottom edges, hence the + 1: left 10 and width 5 give right() 14 and an edge at 15.
    const platform::HRGN region
        = platform::CreateRectRgn(shown.left(), shown.top(), shown.right() + 1, shown.bottom() + 1);
    platform::InvalidateRgn(display->hWnd(), region, false);
    // Invalidating does not take over the region, so it is released here; otherwise every band
    // would leave one behind.
    platform::DeleteObject(region);
}

void updateOn(ImageMan *display, int monitor)
{
    platform::UpdateWindow(display->hWnd());
    // The other monitors' updates are not traced: their invalidations tell their wipes' course.
    if (monitor == 0) {
        platform::trace::event("update");
    }
}

void reveal(ImageMan *display, const showplace::Fit &fit, int style, QSize design, const Pace &pace, int monitor,
            const bool &ended)
{
    QElapsedTimer clock;
    clock.start();
    int steps = 0;
    if (style >= 0 && style < wipe::EffectCount) {
        // Becomes null if an event run during the wipe deletes the display; the callbacks then do
        // nothing while the effect runs on.
        const QPointer<ImageMan> shown(display);
        DisplaySink sink(
            [&](const wipe::Rect &r) {
                if (shown) {
                    invalidateOn(shown, fit, r, monitor);
                }
            },
            [&] {
                if (shown) {
                    updateOn(shown, monitor);
                }
            },
            pace.yieldPeriod, ended);
        steps = wipe::runEffect(style, design.width(), design.height(), pace.bandSize, sink);
    } else if (style == WholeStyle) {
        display->redraw();
        // The primary's picture is given its settling pause, as after every step of a change.
        if (monitor == 0) {
            Pause(showwin::SettlePause);
        }
    }
    // Traced for every style: steps stays 0 unless a wipe ran, and the time includes the primary's
    // settling pause.
    QJsonObject fields{{QStringLiteral("style"), style},
                       {QStringLiteral("steps"), steps},
                       {QStringLiteral("ms"), clock.elapsed()},
                       {QStringLiteral("regions"), platform::liveRegionCount()}};
    if (monitor > 0) {
        fields.insert(QStringLiteral("monitor"), monitor);
    }
    platform::trace::event("transition", fields);
}

} // namespace showreveal
