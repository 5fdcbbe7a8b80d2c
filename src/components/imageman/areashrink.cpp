#include "areashrink.h"

#include <algorithm>
#include <cmath>

namespace imageman {
namespace {

constexpr int WeightBits = 14;
constexpr uint32_t One = 1u << WeightBits;
// Input row averaged across: 8 + WeightBits bits, kept with 6 fraction bits so that
// a whole sum of a column, times vertical weights of WeightBits, stays within 32 bits.
constexpr int AcrossShift = WeightBits - 6;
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
        t.first = std::min(n - 1, static_cast<int>(from));
        const int last = std::max(t.first, std::min(n - 1, static_cast<int>(std::ceil(to)) - 1));
        t.count = last - t.first + 1;
        t.weights = static_cast<int>(weights.size());
        double total = 0;
        uint32_t given = 0;
        for (int x = t.first; x <= last; ++x) {
            total += (std::min(to, double(x + 1)) - std::max(from, double(x))) / scale;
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
}

AreaShrink::AreaShrink(const AreaScale &scale, uchar *out, qsizetype stride, int first, int end)
    : m_scale(scale)
    , m_out(out)
    , m_stride(stride)
    , m_next(first)
    , m_end(end)
    , m_across(size_t(scale.to().width()) * 3)
    , m_sum(size_t(scale.to().width()) * 3, 0)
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
    for (size_t i = 0; i < width; ++i) {
        const AreaScale::Taps &t = m_scale.m_columns[i];
        const uchar *p = bgrx + size_t(t.first) * 4;
        const uint16_t *w = weights + t.weights;
        uint32_t b = 0;
        uint32_t g = 0;
        uint32_t r = 0;
        for (int k = 0; k < t.count; ++k, p += 4) {
            b += uint32_t(w[k]) * p[0];
            g += uint32_t(w[k]) * p[1];
            r += uint32_t(w[k]) * p[2];
        }
        constexpr uint32_t half = 1u << (AcrossShift - 1);
        across[i * 3] = static_cast<uint16_t>((b + half) >> AcrossShift);
        across[i * 3 + 1] = static_cast<uint16_t>((g + half) >> AcrossShift);
        across[i * 3 + 2] = static_cast<uint16_t>((r + half) >> AcrossShift);
    }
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
        for (size_t i = 0; i < width; ++i) {
            line[i * 4] = static_cast<uchar>(std::min(255u, (sum[i * 3] + half) >> OutShift));
            line[i * 4 + 1] = static_cast<uchar>(std::min(255u, (sum[i * 3 + 1] + half) >> OutShift));
            line[i * 4 + 2] = static_cast<uchar>(std::min(255u, (sum[i * 3 + 2] + half) >> OutShift));
            line[i * 4 + 3] = 0xff;
        }
        std::fill(m_sum.begin(), m_sum.end(), 0u);
        ++m_next;
    }
}

} // namespace imageman
