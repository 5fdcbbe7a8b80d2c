#include "design/transitions.h"

#include <cmath>

namespace wipe {
namespace {

/**
 * A coordinate of an effect as a sum of the named values of a step:
 * L the display's length along the direction p moves in, X its length across,
 * Mg the margin, P the position, Q the mirrored position m, S the band size.
 * A halved term (half(L + Mg)) is rounded to the nearest integer, a half to
 * the even neighbour, before P, Q, S and plain pixels are added.
 */
struct Coord {
    int along = 0;
    int across = 0;
    int margin = 0;
    int p = 0;
    int q = 0;
    int s = 0;
    int px = 0;
    bool half = false;

    friend constexpr Coord operator+(Coord a, Coord b)
    {
        return {a.along + b.along, a.across + b.across, a.margin + b.margin, a.p + b.p,
                a.q + b.q,         a.s + b.s,           a.px + b.px,         a.half || b.half};
    }
    friend constexpr Coord operator-(Coord a, Coord b)
    {
        return {a.along - b.along, a.across - b.across, a.margin - b.margin, a.p - b.p,
                a.q - b.q,         a.s - b.s,           a.px - b.px,         a.half || b.half};
    }
    friend constexpr Coord operator+(Coord a, int pixels) { return a + Coord{.px = pixels}; }
    friend constexpr Coord operator-(Coord a, int pixels) { return a - Coord{.px = pixels}; }
    constexpr Coord operator-() const { return Coord{} - *this; }
};

constexpr Coord O{};
constexpr Coord One{.px = 1};
constexpr Coord L{.along = 1};
constexpr Coord X{.across = 1};
constexpr Coord Mg{.margin = 1};
constexpr Coord P{.p = 1};
constexpr Coord Q{.q = 1};
constexpr Coord S{.s = 1};

/** Half of a sum of lengths, rounded once. */
constexpr Coord half(Coord c)
{
    c.half = true;
    return c;
}

struct Span {
    Coord lo;
    Coord hi;
};

enum class Axis {
    Rows,    ///< p is a row: the bands are horizontal
    Columns, ///< p is a column: the bands are vertical
};

enum class StripsWhen {
    Never,
    /** In the first step, after its update: the next step's update paints them. */
    FirstStep,
    /** Once, in the first step whose p lies before the strip's start, before that step's update. */
    PastStrip,
};

struct Effect {
    const char *name;
    Axis axis;
    int margin;
    Coord from;
    Coord to;
    Coord step;
    Coord mirror; ///< m of a step; unused by effects of one band
    int bandCount;
    Span bands[2];
    Span across; ///< extent of the bands across the axis
    int stripCount;
    Span strips[2];
    Span stripsAcross;
    StripsWhen stripsWhen;
};

// The inset effects reveal from Mg = 14 up to L - Mg (W' and H'); "Horizontal
// From Center" keeps the margin of 10 for its centre strip and reveals the
// full height. "Vertical Toward Center" advances 1 pixel per step whatever the
// band size, so on larger screens its 2-pixel bands overlap.
// clang-format off
constexpr Effect Effects[EffectCount] = {
    // name                        axis           margin from            to               step   mirror      bands                                across            strips                                    strips across     when
    {"From Top",                   Axis::Rows,    14, Mg,               L - Mg,          S,     O,          1, {{P, P + S}},                        {Mg, X - Mg}, 1, {{Mg, Mg + 5}},                       {Mg, X - Mg}, StripsWhen::FirstStep},
    {"From Bottom",                Axis::Rows,    14, L - Mg,           Mg,              -S,    O,          1, {{P - S, P}},                        {Mg, X - Mg}, 1, {{L - Mg - 5, L - Mg}},               {Mg, X - Mg}, StripsWhen::FirstStep},
    {"From Left",                  Axis::Columns, 14, Mg,               L - Mg,          S,     O,          1, {{P, P + S}},                        {Mg, X - Mg}, 1, {{Mg, Mg + 5}},                       {Mg, X - Mg}, StripsWhen::FirstStep},
    {"From Right",                 Axis::Columns, 14, L - Mg,           Mg,              -S,    O,          1, {{P, P + S}},                        {Mg, X - Mg}, 1, {{L - Mg - 5, L - Mg}},               {Mg, X - Mg}, StripsWhen::FirstStep},
    {"Horizontal Toward Center",   Axis::Columns, 14, Mg,               half(L + Mg),    S,     L - P,      2, {{P, P + S}, {Q - S, Q}},            {Mg, X - Mg}, 2, {{Mg, Mg + 5}, {Q - 5, Q}},           {Mg, X - Mg}, StripsWhen::FirstStep},
    {"Horizontal From Center",     Axis::Columns, 10, half(L),          Mg,              -S,    L - P,      2, {{P, P + S}, {Q - S, Q}},            {O, X},       1, {{half(L) - 5, half(L) + 5}},         {Mg, X - Mg}, StripsWhen::PastStrip},
    {"Vertical Toward Center",     Axis::Rows,    14, Mg,               half(L + Mg),    One,   L - P,      2, {{P, P + S}, {Q - S, Q}},            {Mg, X - Mg}, 2, {{Mg, Mg + 5}, {Q - 5, Q}},           {Mg, X - Mg}, StripsWhen::FirstStep},
    {"Vertical From Center",       Axis::Rows,    14, half(L - Mg),     O,               -S,    L - Mg - P, 2, {{P, P + S}, {Q - S, Q}},            {Mg, X - Mg}, 0, {},                                   {},           StripsWhen::Never},
};
// clang-format on

/** The named values of one step. */
struct Values {
    int along = 0;
    int across = 0;
    int margin = 0;
    int s = 0;
    int p = 0;
    int q = 0;

    int operator()(const Coord &c) const
    {
        const int lengths = c.along * along + c.across * across + c.margin * margin;
        const int base = c.half ? static_cast<int>(std::nearbyint(lengths / 2.0)) : lengths;
        return base + c.p * p + c.q * q + c.s * s + c.px;
    }
};

Rect toRect(Axis axis, const Values &v, const Span &along, const Span &across)
{
    if (axis == Axis::Rows) {
        return {v(across.lo), v(along.lo), v(across.hi), v(along.hi)};
    }
    return {v(along.lo), v(across.lo), v(along.hi), v(across.hi)};
}

Values valuesFor(const Effect &e, int width, int height, int bandSize)
{
    Values v;
    v.along = e.axis == Axis::Rows ? height : width;
    v.across = e.axis == Axis::Rows ? width : height;
    v.margin = e.margin;
    v.s = bandSize;
    return v;
}

Loop loopOf(const Effect &e, const Values &v)
{
    return {v(e.from), v(e.to), v(e.step)};
}

} // namespace

const char *effectName(int style)
{
    return style >= 0 && style < EffectCount ? Effects[style].name : "";
}

int Loop::count() const
{
    if (step == 0 || (step > 0 ? from > to : from < to)) {
        return 0;
    }
    return (step > 0 ? to - from : from - to) / (step > 0 ? step : -step) + 1;
}

Loop effectLoop(int style, int width, int height, int bandSize)
{
    if (style < 0 || style >= EffectCount) {
        return {};
    }
    const Effect &e = Effects[style];
    return loopOf(e, valuesFor(e, width, height, bandSize));
}

int runEffect(int style, int width, int height, int bandSize, Sink &sink)
{
    if (style < 0 || style >= EffectCount) {
        return 0;
    }
    const Effect &e = Effects[style];
    Values v = valuesFor(e, width, height, bandSize);
    const Loop loop = loopOf(e, v);
    const int steps = loop.count();
    bool firstStep = e.stripsWhen != StripsWhen::Never;

    const auto invalidateStrips = [&] {
        for (int i = 0; i < e.stripCount; ++i) {
            sink.invalidate(toRect(e.axis, v, e.strips[i], e.stripsAcross));
        }
    };
    int i = 0;
    for (; i < steps && !sink.stopped(); ++i) {
        v.p = loop.from + i * loop.step;
        v.q = v(e.mirror);
        sink.step(v.p);
        for (int b = 0; b < e.bandCount; ++b) {
            sink.invalidate(toRect(e.axis, v, e.bands[b], e.across));
        }
        if (firstStep && e.stripsWhen == StripsWhen::PastStrip && v.p < v(e.strips[0].lo)) {
            firstStep = false;
            invalidateStrips();
        }
        sink.update();
        if (firstStep && e.stripsWhen == StripsWhen::FirstStep) {
            firstStep = false;
            invalidateStrips();
        }
    }
    return i;
}

} // namespace wipe
