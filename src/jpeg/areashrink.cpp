/*
 * Shrinks 32-bit pixel images by averaging areas, in fixed point and one input row at a time.
 * AreaScale works out once which input pixels each output column and row covers and with what
 * weights. AreaShrink::add() averages an input row across into m_across, adds that to m_sum times
 * the row's vertical weight, and writes an output row when its last input row has come. Input rows
 * must therefore arrive from top to bottom without gaps. With SSE2 the averaging across uses pixel
 * windows prepared by AreaScale, otherwise the plain taps.
 */
#include "areashrink.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace imageman {
namespace {

// One is 16384, which fits the signed 16-bit factors of _mm_madd_epi16; a 16-bit weight of 2^15
// would turn negative there.
constexpr int WeightBits = 14;
constexpr uint32_t One = 1u << WeightBits;
// Input row averaged across: 8 + WeightBits bits, kept with 6 fraction bits so that
// a whole sum of a column, times vertical weights of WeightBits, stays within 32 bits.
constexpr int AcrossShift = WeightBits - 6;
// Takes off the 6 fraction bits and the vertical weight together. For white, a row across gives
// 255 * 64 = 16320, the full column sum 16320 * 16384, and shifting that by 20 gives 255 again.
constexpr int OutShift = 6 + WeightBits;

/**
 * Taps from n input pixels to m output ones (m <= n): output i covers
 * [i * n / m, (i + 1) * n / m). Weights are rounded from their running total,
 * so that each output pixel's add up to One exactly.
 */
std::vector<AreaScale::Taps> taps(int n, int m, std::vector<uint16_t> &weights)
{
    // Example for n = 5, m = 2, a scale of 2.5: output 0 covers inputs 0 to 2 with weights 6554,
    // 6553 and 3277, together 16384; output 1 starts at input 2, which both share.
    std::vector<AreaScale::Taps> all(static_cast<size_t>(m));
    const double scale = double(n) / m;
    for (int i = 0; i < m; ++i) {
        const double from = i * scale;
        const double to = std::min(double(n), (i + 1) * scale);
        AreaScale::Taps &t = all[size_t(i)];
        // The clamps keep floating-point rounding from naming a pixel past the input's end or
        // leaving an output without a tap.
        t.first = std::min(n - 1, static_cast<int>(from));
        const int last = std::max(t.first, std::min(n - 1, static_cast<int>(std::ceil(to)) - 1));
        t.count = last - t.first + 1;
        // An index, not a pointer: columns and rows append to the same vector, which may move as
        // it grows.
        t.weights = static_cast<int>(weights.size());
        double total = 0;
        uint32_t given = 0;
        for (int x = t.first; x <= last; ++x) {
            total += (std::min(to, double(x + 1)) - std::max(from, double(x))) / scale;
            // The last tap takes whatever is left of One; the cap on the others keeps that
            // remainder from going below zero.
            const uint32_t upTo = x == last ? One : std::min(One, static_cast<uint32_t>(std::lround(total * One)));
            weights.push_back(static_cast<uint16_t>(upTo - given));
            given = upTo;
        }
    }
    return all;
}

} // namespace

AreaScale::AreaScale(QSize from, QSize to)
    : m_from(from)
    , m_to(to)
{
    m_columns = taps(from.width(), to.width(), m_weights);
    m_rows = taps(from.height(), to.height(), m_weights);
    int widest = 0;
    for (const Taps &t : m_columns) {
        widest = std::max(widest, t.count);
    }
    // All columns get a window of the same even width, the widest column's taps rounded up to
    // pairs, so that one loop without branches serves them all.
    const int pairs = (widest + 1) / 2;
    // A window must fit in the row: shrinking 3 pixels to 1 takes 3 taps, thus 2 pairs, and
    // reading 4 pixels would run past the end.
    if (2 * pairs > from.width()) {
        return;
    }
    m_windowPairs = pairs;
    for (const Taps &t : m_columns) {
        // Near the right edge the window moves left to stay inside the row, and the pixels it
        // gains get weight 0. For 5 to 2, column 1 has taps 2 to 4 and its window starts at 1.
        const int start = std::min(t.first, from.width() - 2 * pairs);
        m_windowStarts.push_back(start);
        const auto weight = [&](int x) -> uint32_t {
            return x >= t.first && x < t.first + t.count ? m_weights[size_t(t.weights + x - t.first)] : 0;
        };
        for (int k = 0; k < pairs; ++k) {
            // Left pixel's weight in the low half, right one's in the high half, the order
            // acrossWindows() interleaves the pixels in; repeated four times, once per channel.
            const uint32_t pair = weight(start + 2 * k) | weight(start + 2 * k + 1) << 16;
            m_windowWeights.push_back({{pair, pair, pair, pair}});
        }
    }
}

namespace {

#ifdef __SSE2__
/** One input row averaged across, every column through its window of 2 * Pairs pixels (0: as many as the scale says). */
template<int Pairs>
void acrossWindows(const uchar *bgrx, int columns, int dynamicPairs, const int *starts,
                   const AreaScale::Pair *weights, uint16_t *across)
{
    // A fixed Pairs gives the compiler a constant loop count for the common small scales.
    const int pairs = Pairs > 0 ? Pairs : dynamicPairs;
    const __m128i zero = _mm_setzero_si128();
    const __m128i rounding = _mm_set1_epi32(1 << (AcrossShift - 1));
    for (int i = 0; i < columns; ++i, weights += pairs) {
        const uchar *p = bgrx + size_t(starts[i]) * 4;
        __m128i sum = zero;
        for (int k = 0; k < pairs; ++k, p += 8) {
            // Two pixels, their channels side by side: one multiply-add sums each channel's two.
            const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
            const __m128i paired = _mm_unpacklo_epi8(_mm_unpacklo_epi8(two, _mm_srli_si128(two, 4)), zero);
            sum = _mm_add_epi32(sum, _mm_madd_epi16(paired, _mm_load_si128(reinterpret_cast<const __m128i *>(weights + k))));
        }
        sum = _mm_srli_epi32(_mm_add_epi32(sum, rounding), AcrossShift);
        // The signed packing does not clip, as the values reach at most 16320.
        _mm_storel_epi64(reinterpret_cast<__m128i *>(across + size_t(i) * 4), _mm_packs_epi32(sum, sum));
    }
}
#endif

} // namespace

// Makes output rows first up to, but not including, end. add() places them by their number in the
// whole output, so out is the address of row 0 even when first is larger.
AreaShrink::AreaShrink(const AreaScale &scale, uchar *out, qsizetype stride, int first, int end)
    : m_scale(scale)
    , m_out(out)
    , m_stride(stride)
    , m_next(first)
    , m_end(end)
    , m_across(size_t(scale.to().width()) * 4)
    , m_sum(size_t(scale.to().width()) * 4, 0)
{
}

void AreaShrink::add(const uchar *bgrx, int y)
{
    // Rows above the first output row wanted, and rows after the last one is done, are skipped
    // before any work.
    if (m_next >= m_end || y < m_scale.firstRow(m_next)) {
        return;
    }
    const uint16_t *weights = m_scale.m_weights.data();
    const size_t width = m_scale.m_columns.size();
    uint16_t *across = m_across.data();
    constexpr uint32_t acrossHalf = 1u << (AcrossShift - 1);
#ifdef __SSE2__
    if (m_scale.m_windowPairs > 0) {
        const int columns = static_cast<int>(width);
        const int pairs = m_scale.m_windowPairs;
        const int *starts = m_scale.m_windowStarts.data();
        const AreaScale::Pair *windowWeights = m_scale.m_windowWeights.data();
        switch (pairs) {
        case 1:
            acrossWindows<1>(bgrx, columns, pairs, starts, windowWeights, across);
            break;
        case 2:
            acrossWindows<2>(bgrx, columns, pairs, starts, windowWeights, across);
            break;
        case 3:
            acrossWindows<3>(bgrx, columns, pairs, starts, windowWeights, across);
            break;
        default:
            acrossWindows<0>(bgrx, columns, pairs, starts, windowWeights, across);
        }
    } else
#endif
    {
        for (size_t i = 0; i < width; ++i) {
            const AreaScale::Taps &t = m_scale.m_columns[i];
            const uchar *p = bgrx + size_t(t.first) * 4;
            const uint16_t *w = weights + t.weights;
            uint32_t c[4] = {0, 0, 0, 0};
            for (int k = 0; k < t.count; ++k, p += 4) {
                for (int j = 0; j < 4; ++j) {
                    c[j] += uint32_t(w[k]) * p[j];
                }
            }
            for (int j = 0; j < 4; ++j) {
                across[i * 4 + j] = static_cast<uint16_t>((c[j] + acrossHalf) >> AcrossShift);
            }
        }
    }
    // A row at the boundary of two output rows counts in both.
    uint32_t *sum = m_sum.data();
    const size_t values = m_sum.size();
    // In the 5 to 2 example, input row 2 completes output row 0 and then goes round again to begin
    // row 1, averaged across just once.
    while (m_next < m_end && y >= m_scale.firstRow(m_next)) {
        const AreaScale::Taps &t = m_scale.m_rows[size_t(m_next)];
        // Valid only while y lies within this output row's taps; after a skipped input row the
        // index could reach another row's weights.
        const uint32_t share = weights[t.weights + (y - t.first)];
        size_t j = 0;
#ifdef __SSE2__
        // Eight products of 16 bits at a time, widened to 32 from their low and high halves.
        const __m128i factor = _mm_set1_epi16(static_cast<short>(share));
        for (; j + 8 <= values; j += 8) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(across + j));
            const __m128i low = _mm_mullo_epi16(a, factor);
            const __m128i high = _mm_mulhi_epu16(a, factor);
            auto *s0 = reinterpret_cast<__m128i *>(sum + j);
            auto *s1 = reinterpret_cast<__m128i *>(sum + j + 4);
            _mm_storeu_si128(s0, _mm_add_epi32(_mm_loadu_si128(s0), _mm_unpacklo_epi16(low, high)));
            _mm_storeu_si128(s1, _mm_add_epi32(_mm_loadu_si128(s1), _mm_unpackhi_epi16(low, high)));
        }
#endif
        for (; j < values; ++j) {
            sum[j] += share * across[j];
        }
        // Still incomplete, and no later output row can have begun: when shrinking, the next one
        // starts at this one's last input row at the earliest.
        if (y < m_scale.lastRow(m_next)) {
            return;
        }
        uchar *line = m_out + m_stride * m_next;
        constexpr uint32_t half = 1u << (OutShift - 1);
        size_t v = 0;
#ifdef __SSE2__
        // Four pixels at a time, the sums cleared for the next row as they are read.
        const __m128i rounding = _mm_set1_epi32(half);
        const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
        for (; v + 16 <= values; v += 16) {
            __m128i s[4];
            for (int k = 0; k < 4; ++k) {
                auto *at = reinterpret_cast<__m128i *>(sum + v + 4 * size_t(k));
                s[k] = _mm_srli_epi32(_mm_add_epi32(_mm_loadu_si128(at), rounding), OutShift);
                _mm_storeu_si128(at, _mm_setzero_si128());
            }
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(s[0], s[1]), _mm_packs_epi32(s[2], s[3]));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(line + v), _mm_or_si128(bytes, opaque));
        }
#endif
        for (; v < values; ++v) {
            // Whatever the input's fourth byte, RGB32's is opaque.
            line[v] = v % 4 == 3 ? 0xff : static_cast<uchar>(std::min(255u, (sum[v] + half) >> OutShift));
            // The sums must be zero again before the loop goes round, because the same input row
            // may start the next output row.
            sum[v] = 0;
        }
        ++m_next;
    }
}

} // namespace imageman
