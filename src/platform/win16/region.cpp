#include "platform/win16/region.h"

#include "platform/host/x11/xconnection.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QObject>
#include <QPaintEvent>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QWidget>

#include <chrono>
#include <limits>
#include <thread>

namespace platform {
namespace {

// GDI ran out of regions long before this; a leak shows up as a failure here
// instead of as unbounded growth.
constexpr int MaxLiveRegions = 1 << 16;

struct UpdateArea {
    QRegion area;
    bool erase = false;
    bool paintPosted = false; ///< the event loop will paint what is left of the area
};

struct RegionTable {
    QHash<HRGN, QRect> regions;
    HRGN next = 1;
    QHash<QWidget *, UpdateArea> pending;
};

RegionTable &table()
{
    static RegionTable t;
    return t;
}

/** Whatever the event loop paints is no longer part of the update area. */
class PaintWatcher : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            const auto entry = table().pending.find(static_cast<QWidget *>(watched));
            if (entry != table().pending.end()) {
                entry->area -= static_cast<QPaintEvent *>(event)->region();
                entry->erase = entry->erase && !entry->area.isEmpty();
            }
        }
        return false;
    }
};

QObject *paintWatcher()
{
    // Owned by the application, made again should there be a new one.
    static QPointer<QObject> watcher;
    if (!watcher) {
        watcher = new PaintWatcher(QCoreApplication::instance());
    }
    return watcher;
}

using Clock = std::chrono::steady_clock;

struct FrameClock {
    std::chrono::microseconds period{FramePeriodUs};
    Clock::time_point next;

    /** Sleeps until the next frame is due and books the one after it. */
    void waitForFrame()
    {
        Clock::time_point now = Clock::now();
        if (now < next) {
            std::this_thread::sleep_until(next);
            // Counting from the due time, not from the late wake-up, keeps the rate.
            now = next;
        }
        next = now + period;
    }
};

FrameClock &frameClock()
{
    static FrameClock clock;
    return clock;
}

HRGN nextHandle(HRGN handle)
{
    return handle <= 0 || handle == std::numeric_limits<HRGN>::max() ? 1 : handle + 1;
}

} // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    RegionTable &t = table();
    if (t.regions.size() >= MaxLiveRegions) {
        return 0;
    }
    // Edges given the wrong way round still describe the same rectangle.
    const QRect rect
        = QRect(QPoint(qMin(left, right), qMin(top, bottom)), QPoint(qMax(left, right) - 1, qMax(top, bottom) - 1));
    HRGN handle = t.next > 0 ? t.next : 1;
    while (t.regions.contains(handle)) {
        handle = nextHandle(handle);
    }
    t.next = nextHandle(handle);
    t.regions.insert(handle, rect);
    return handle;
}

bool InvalidateRgn(QWidget *window, HRGN region, bool erase)
{
    RegionTable &t = table();
    const auto found = t.regions.constFind(region);
    if (!window || found == t.regions.constEnd()) {
        return false;
    }
    const QRect rect = found->intersected(window->rect());
    auto entry = t.pending.find(window);
    if (entry == t.pending.end()) {
        entry = t.pending.insert(window, {});
        window->installEventFilter(paintWatcher());
        QObject::connect(window, &QObject::destroyed, [window] { table().pending.remove(window); });
    }
    entry->area += rect;
    entry->erase = entry->erase || erase;
    // The event loop paints what nobody has updated by the time it gets to it.
    // Asking Qt for the repaint only then keeps a wipe's bands out of Qt's own
    // dirty area, which merges many rectangles into their bounding box and
    // would repaint the whole window after the wipe.
    if (!entry->paintPosted) {
        entry->paintPosted = true;
        QMetaObject::invokeMethod(
            window,
            [window] {
                const auto left = table().pending.find(window);
                if (left != table().pending.end()) {
                    left->paintPosted = false;
                    if (!left->area.isEmpty()) {
                        window->update(left->area);
                    }
                }
            },
            Qt::QueuedConnection);
    }
    return true;
}

bool DeleteObject(HRGN region)
{
    return table().regions.remove(region);
}

bool UpdateWindow(QWidget *window)
{
    RegionTable &t = table();
    if (!window) {
        return false;
    }
    const auto entry = t.pending.find(window);
    if (entry == t.pending.end()) {
        return true;
    }
    const UpdateArea update = *entry;
    entry->area = QRegion();
    entry->erase = false;
    if (update.area.isEmpty()) {
        return true;
    }
    // An opaque widget leaves its background alone; erasing means letting Qt
    // fill it for this one repaint.
    const bool opaque = window->testAttribute(Qt::WA_OpaquePaintEvent);
    if (update.erase && opaque) {
        window->setAttribute(Qt::WA_OpaquePaintEvent, false);
    }
    frameClock().waitForFrame();
    window->repaint(update.area);
    if (update.erase && opaque) {
        window->setAttribute(Qt::WA_OpaquePaintEvent, true);
    }
    // repaint() hands the pixels to the window system; on X they are drawn only
    // once the request buffer reaches the server.
    x11::sync();
    return true;
}

int setFramePeriodUs(int period)
{
    FrameClock &clock = frameClock();
    const int before = static_cast<int>(clock.period.count());
    clock.period = std::chrono::microseconds(qMax(0, period));
    clock.next = Clock::time_point();
    return before;
}

int liveRegionCount()
{
    return static_cast<int>(table().regions.size());
}

} // namespace platform
