/*
 * Shows a real widget, marks parts of it as invalid through region handles and compares what it
 * was then asked to paint with what was marked. An invalidated area waits in a per-window update
 * area until UpdateWindow or the event loop paints it, whichever comes first, and is then gone
 * from there. The fixture drains and forgets the paints of the first showing, so each test counts
 * from zero. Region handles are counted across the whole program, so a test has to delete what it
 * creates.
 */
#include "platform/win16/region.h"

#include "support/testhome.h"

#include <QApplication>
#include <QPaintEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace platform;

namespace {

/** Remembers the region of every paint event it gets. */
class PaintLog : public QWidget {
public:
    PaintLog()
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(100, 60);
    }
    QList<QRegion> painted;

protected:
    void paintEvent(QPaintEvent *event) override { painted.append(event->region()); }
};

class RegionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
        // Showing the window causes paints of its own. They must run before the log is cleared, or
        // they would be counted as the test's.
        QApplication::processEvents();
        widget.painted.clear();
    }

    /** Invalidates a rectangle the way the transitions do: create, invalidate, delete. */
    void invalidate(int l, int t, int r, int b)
    {
        const HRGN rgn = CreateRectRgn(l, t, r, b);
        ASSERT_NE(rgn, 0);
        EXPECT_TRUE(InvalidateRgn(&widget, rgn, false));
        EXPECT_TRUE(DeleteObject(rgn));
    }

    // Declared before the widget, so it is destroyed after it.
    TestHome home;
    PaintLog widget;
};

TEST_F(RegionTest, UpdateWindowRepaintsExactlyTheInvalidatedBandsBeforeReturning)
{
    invalidate(14, 20, 86, 22);
    invalidate(14, 30, 86, 32);
    EXPECT_TRUE(widget.painted.isEmpty()) << "invalidating alone must not paint";

    EXPECT_TRUE(UpdateWindow(&widget));
    ASSERT_EQ(widget.painted.size(), 1);
    // CreateRectRgn takes edges, QRegion a width and height: 14 to 86 is 72 wide, 20 to 22 is 2
    // high. Both bands arrive in one paint event, and the gap between them stays out of it.
    EXPECT_EQ(widget.painted.first(), QRegion(14, 20, 72, 2) + QRegion(14, 30, 72, 2));
    EXPECT_TRUE(widget.testAttribute(Qt::WA_OpaquePaintEvent));

    // The update area is now empty: the event loop and a second update paint nothing more.
    QApplication::processEvents();
    EXPECT_TRUE(UpdateWindow(&widget));
    EXPECT_EQ(widget.painted.size(), 1);
    EXPECT_EQ(liveRegionCount(), 0);
}

TEST_F(RegionTest, InvalidatedAreaIsPaintedByTheEventLoopWithoutUpdateWindow)
{
    invalidate(0, 0, 1, 1);
    QTRY_COMPARE(widget.painted.size(), 1);
    EXPECT_EQ(widget.painted.first(), QRegion(0, 0, 1, 1));

    // What the event loop painted has left the update area: updating now paints nothing.
    EXPECT_TRUE(UpdateWindow(&widget));
    EXPECT_EQ(widget.painted.size(), 1);

    // Only the part not yet painted is left for the update.
    invalidate(0, 0, 10, 2);
    QTRY_COMPARE(widget.painted.size(), 2);
    invalidate(0, 10, 10, 12);
    EXPECT_TRUE(UpdateWindow(&widget));
    ASSERT_EQ(widget.painted.size(), 3);
    EXPECT_EQ(widget.painted.last(), QRegion(0, 10, 10, 2));
}

TEST_F(RegionTest, EraseFillsTheBackgroundForThatUpdateOnly)
{
    widget.setAutoFillBackground(true);
    const HRGN rgn = CreateRectRgn(0, 0, 10, 10);
    EXPECT_TRUE(InvalidateRgn(&widget, rgn, true));
    DeleteObject(rgn);
    EXPECT_TRUE(UpdateWindow(&widget));
    ASSERT_EQ(widget.painted.size(), 1);
    EXPECT_TRUE(widget.testAttribute(Qt::WA_OpaquePaintEvent)) << "opaque again after the erasing update";
}

TEST_F(RegionTest, RegionIsClippedToTheWindowAndEdgesAreExcluded)
{
    invalidate(90, 50, 200, 200);
    UpdateWindow(&widget);
    ASSERT_EQ(widget.painted.size(), 1);
    // The window is 100 x 60, so the edges at 200 are cut to 100 and 60, which leaves 10 x 10 from
    // (90, 50).
    EXPECT_EQ(widget.painted.first(), QRegion(90, 50, 10, 10));
}

TEST_F(RegionTest, HandlesAreCountedAndFreedOnce)
{
    // Counted relative to the start, so the test does not depend on regions that were alive before
    // it.
    const int before = liveRegionCount();
    const HRGN a = CreateRectRgn(0, 0, 10, 10);
    const HRGN b = CreateRectRgn(5, 5, 6, 6);
    EXPECT_NE(a, b);
    EXPECT_EQ(liveRegionCount(), before + 2);
    EXPECT_TRUE(DeleteObject(a));
    EXPECT_FALSE(DeleteObject(a));
    EXPECT_FALSE(InvalidateRgn(&widget, a, false)) << "a freed region is no longer valid";
    EXPECT_FALSE(InvalidateRgn(nullptr, b, false));
    EXPECT_TRUE(DeleteObject(b));
    EXPECT_EQ(liveRegionCount(), before);
}

TEST_F(RegionTest, PendingAreaOfADestroyedWindowIsForgotten)
{
    auto *other = new PaintLog;
    other->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(other));
    const HRGN rgn = CreateRectRgn(0, 0, 10, 10);
    // No UpdateWindow follows, so the area is still pending when the window is deleted.
    InvalidateRgn(other, rgn, false);
    delete other;
    // A new window may reuse the address; it must not inherit the old update area.
    auto *fresh = new PaintLog;
    fresh->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fresh));
    QApplication::processEvents();
    // Drops the new window's own first paints; whatever is logged from here on comes from
    // UpdateWindow.
    fresh->painted.clear();
    EXPECT_TRUE(UpdateWindow(fresh));
    EXPECT_TRUE(fresh->painted.isEmpty());
    delete fresh;
    DeleteObject(rgn);
    EXPECT_EQ(liveRegionCount(), 0);
}

} // namespace
