#include "areashrink.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace imageman {
namespace {

// With 14 bits, One is 16384 and still fits the signed 16-bit factors of _mm_madd_epi16; a pixel
// has that whole weight when n equals m.
constexpr int WeightBits = 14;
constexpr uint32_t One = 1u << WeightBits;
// Input row averaged across: 8 + WeightBits bits, kept with 6 fraction bits so that
// a whole sum of a column, times vertical weights of WeightBits, stays within 32 bits.
constexpr int AcrossShift = WeightBits - 6;
// A column of 255s sums to 16320 * 16384, which this shift brings back to 255.
constexpr int OutShift = 6 + WeightBits;

/**
 * Taps from n input pixels to m output ones (m <= n): output i covers
 * [i * n / m, (i + 1) * n / m). Weights are rounded from their running total,
 * so that each output pixel's add up to One exactly.
 */
std::vector<AreaScale::Taps> taps(int n, int m, std::vector<uint16_t> &weights)
{
    std::vector<AreaScale::Taps> all(static_cast<size_t>(m));
    const double scale = double(n) / m;
    for (int i = 0; i < m; ++i) {
        const double from = i * scale;
        const double to = std::min(double(n), (i + 1) * scale);
        AreaScale::Taps &t = all[size_t(i)];
        // For n = 5 and m = 2 each output covers 2.5 inputs: output 0 takes pixels 0 to 2, output
        // 1 pixels 2 to 4. The clamps keep floating-point error from reaching past the input or
        // leaving an output without a tap.
        t.first = std::min(n - 1, static_cast<int>(from));
        const int last = std::max(t.first, std::min(n - 1, static_cast<int>(std::ceil(to)) - 1));
        t.count = last - t.first + 1;
        // An offset, not a pointer, because the shared vector can move as it grows.
        t.weights = static_cast<int>(weights.size());
        double total = 0;
        uint32_t given = 0;
        for (int x = t.first; x <= last; ++x) {
            total += (std::min(to, double(x + 1)) - std::max(from, double(x))) / scale;
            // In that example output 0 has running totals 6554, 13107 and 16384, so weights 6554,
            // 6553 and 3277; the last tap takes what is left of One.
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
    for (Taps &t : m_columns) {
        t.pairs = static_cast<int>(m_pairs.size());
        for (int k = 0; k < t.count; k += 2) {
            const uint32_t second = k + 1 < t.count ? m_weights[size_t(t.weights + k + 1)] : 0;
            m_pairs.push_back(m_weights[size_t(t.weights + k)] | second << 16);
        }
    }
}

// Makes output rows from first up to, but not including, end. The out pointer is the address of
// output row 0, even when first is greater.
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
    if (m_next >= m_end || y < m_scale.firstRow(m_next)) {
        return;
    }
    const uint16_t *weights = m_scale.m_weights.data();
    const size_t width = m_scale.m_columns.size();
    uint16_t *across = m_across.data();
    constexpr uint32_t acrossHalf = 1u << (AcrossShift - 1);
#ifdef __SSE2__
    // Two input pixels at a time, their channels side by side: one multiply-add gives each channel's sum.
    const __m128i zero = _mm_setzero_si128();
    const __m128i rounding = _mm_set1_epi32(acrossHalf);
    for (size_t i = 0; i < width; ++i) {
        const AreaScale::Taps &t = m_scale.m_columns[i];
        const uchar *p = bgrx + size_t(t.first) * 4;
        const uint32_t *pairs = m_scale.m_pairs.data() + t.pairs;
        __m128i sum = zero;
        for (int k = 0; k < t.count; k += 2, p += 8) {
            int32_t first = 0;
            int32_t second = 0;
            std::memcpy(&first, p, 4);
            // An odd last tap weighs its own pixel again by 0, never reading past the row.
            std::memcpy(&second, k + 1 < t.count ? p + 4 : p, 4);
            const __m128i both = _mm_unpacklo_epi8(_mm_cvtsi32_si128(first), _mm_cvtsi32_si128(second));
            sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_unpacklo_epi8(both, zero),
                                                    _mm_set1_epi32(static_cast<int>(pairs[k / 2]))));
        }
        sum = _mm_srli_epi32(_mm_add_epi32(sum, rounding), AcrossShift);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(across + i * 4), _mm_packs_epi32(sum, sum));
    }
#else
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
#endif
    // A row at the boundary of two output rows counts in both.
    uint32_t *sum = m_sum.data();
    const size_t values = m_sum.size();
    while (m_next < m_end && y >= m_scale.firstRow(m_next)) {
        const AreaScale::Taps &t = m_scale.m_rows[size_t(m_next)];
        const uint32_t share = weights[t.weights + (y - t.first)];
        for (size_t i = 0; i < values; ++i) {
            sum[i] += share * across[i];
        }
        if (y < m_scale.lastRow(m_next)) {
            return;
        }
        uchar *line = m_out + m_stride * m_next;
        constexpr uint32_t half = 1u << (OutShift - 1);
        for (size_t i = 0; i < values; ++i) {
            line[i] = static_cast<uchar>(std::min(255u, (sum[i] + half) >> OutShift));
        }
        // Whatever the input's fourth byte, RGB32's is opaque.
        for (size_t i = 0; i < width; ++i) {
            line[i * 4 + 3] = 0xff;
        }
        std::fill(m_sum.begin(), m_sum.end(), 0u);
        ++m_next;
    }
}

} // namespace imageman
