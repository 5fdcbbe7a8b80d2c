#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>
#include <vector>

namespace imageman {

/**
 * Area-averaging weights from one size down to another (no larger in either
 * direction): every output pixel is the mean of the input area it covers, in
 * fixed point. Shared, unchanged, by every band that shrinks with it.
 */
class AreaScale {
public:
    AreaScale(QSize from, QSize to);

    QSize from() const { return m_from; }
    QSize to() const { return m_to; }
    /** @return the first input row that output row y covers */
    int firstRow(int y) const { return m_rows[size_t(y)].first; }
    /** @return the last input row (included) that output row y covers */
    int lastRow(int y) const { return m_rows[size_t(y)].first + m_rows[size_t(y)].count - 1; }

    /** The input pixels of one output pixel along one direction and where their weights start. */
    struct Taps {
        int first = 0;
        int count = 0;
        int weights = 0; ///< index of the first weight
    };
    /** Two weights of 16 bits, repeated for the four channels as one multiply-add takes them. */
    struct alignas(16) Pair {
        uint32_t lanes[4];
    };

private:
    friend class AreaShrink;
    QSize m_from;
    QSize m_to;
    std::vector<Taps> m_columns;
    std::vector<Taps> m_rows;
    std::vector<uint16_t> m_weights; ///< each output pixel's add up to 1 << WeightBits
    // Every output column read as the same number of input pixels, a window that lies
    // inside the row, weighted two by two (the second weight in the high half): no
    // branch depends on the column. Empty when the row is narrower than a window.
    int m_windowPairs = 0;
    std::vector<int> m_windowStarts;
    std::vector<Pair> m_windowWeights;
};

/**
 * Averages rows of BGRX pixels down into a band of output rows as they come,
 * so that the picture at its input size is never held whole. Bands that
 * share an AreaScale can run on separate threads into the same image.
 */
class AreaShrink {
public:
    /** Fills rows [first, end) of the image whose first row starts at out, stride bytes apart. */
    AreaShrink(const AreaScale &scale, uchar *out, qsizetype stride, int first, int end);

    /** Takes input row y (BGRX bytes); rows come in order, those the band does not cover are passed over. */
    void add(const uchar *bgrx, int y);
    /** @return whether every row of the band is filled */
    bool done() const { return m_next >= m_end; }

private:
    const AreaScale &m_scale;
    uchar *m_out;
    qsizetype m_stride;
    int m_next; ///< the output row being summed
    int m_end;
    std::vector<uint16_t> m_across; ///< the current input row averaged across, BGRX, 6 fraction bits
    std::vector<uint32_t> m_sum;    ///< the output row being summed, BGRX
};

} // namespace imageman
