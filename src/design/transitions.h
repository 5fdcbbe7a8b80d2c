#pragma once

/**
 * The eight wipe effects of the show window. Each effect is one counted loop
 * over a position p with a fixed step; every step invalidates one or two thin
 * bands of the display control and updates it, and the first step also
 * invalidates an extra strip or two. The effects differ only in the data of
 * their row in one table (transitions.cpp).
 */
namespace wipe {

/** A rectangle in the display control's pixels; right and bottom edges excluded. */
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend bool operator==(const Rect &, const Rect &) = default;
};

/** What the effects do to the display, in the order they do it. */
class Sink {
public:
    virtual ~Sink() = default;
    /** A step begins at position p (before any of its rectangles). */
    virtual void step(int p) = 0;
    virtual void invalidate(const Rect &rect) = 0;
    virtual void update() = 0;
    /** @return true when the effect is to stop before its next step (the program is ending). */
    virtual bool stopped() const { return false; }
};

constexpr int EffectCount = 8;

/** The style list's item name of effect style (0 to 7). */
const char *effectName(int style);

/** The loop of one effect on a W x H display, worked out once before the first step. */
struct Loop {
    int from = 0;
    int to = 0;
    int step = 0;
    /** @return how many steps the loop runs */
    int count() const;
};

/** bandSize: 1 on the narrowest screens, otherwise 2. */
Loop effectLoop(int style, int width, int height, int bandSize);

/**
 * Runs effect style (0 to 7) on a W x H display into sink. @return the number
 * of steps run; 0 for a style outside the table.
 */
int runEffect(int style, int width, int height, int bandSize, Sink &sink);

} // namespace wipe
