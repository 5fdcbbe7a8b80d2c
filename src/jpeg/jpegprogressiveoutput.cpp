/*
 * Produces the picture's RGB rows from top to bottom, one for each call of row(). When nextRow
 * enters another iMCU row, row() has advanceTo() fill the component planes; planeRow() then maps
 * picture rows to rows of those small buffers, and upsample() brings the chroma up to the luma's
 * size before the colour tables are applied. nextRow and imcuRow tie the steps together, since the
 * planes hold just the samples around imcuRow.
 */
#include "jpegprogressive_p.h"

#include <cstring>

namespace imageman {

using namespace progressive;

namespace {

/** JFIF's YCbCr to RGB in libjpeg's fixed point: 16 fraction bits, rounded. */
struct ColourTables {
    std::array<int, 256> crR{};
    std::array<int, 256> cbB{};
    std::array<int, 256> crG{};
    std::array<int, 256> cbG{};
    ColourTables()
    {
        constexpr int Half = 1 << 15;
        auto fix = [](double x) { return static_cast<int>(x * 65536.0 + 0.5); };
        for (int i = 0; i < 256; ++i) {
            const int x = i - 128;
            crR[i] = (fix(1.40200) * x + Half) >> 16;
            cbB[i] = (fix(1.77200) * x + Half) >> 16;
            // The green terms keep their 16 fraction bits: row() adds the two and shifts once, so
            // Half is in cbG alone and the sum is rounded once.
            crG[i] = -fix(0.71414) * x;
            cbG[i] = -fix(0.34414) * x + Half;
        }
    }
};

const ColourTables &colourTables()
{
    static const ColourTables tables;
    return tables;
}

} // namespace

// A plane with context is a window of 2 * rows + 1 rows: the last row of the previous iMCU row,
// then the current one, then the next. It slides by exactly one iMCU row, so after the first call
// imcu must rise by one each time.
inline void ProgressiveJpeg::State::advanceTo(int imcu)
{
    for (int c = 0; c < frame.components; ++c) {
        Component &component = components[c];
        const int rows = planeRows(component);
        const qsizetype stride = planeStride(component);
        if (!needsContext(c)) {
            if (component.plane.empty()) {
                component.plane.assign(size_t(rows * stride), 0);
            }
            samples(component, imcu, 0);
            continue;
        }
        if (component.plane.empty()) {
            component.plane.assign(size_t((2 * rows + 1) * stride), 0);
            samples(component, imcu, 1);
        } else {
            uchar *plane = component.plane.data();
            // This row must be saved first, as the move below overwrites it.
            std::memcpy(plane, plane + rows * stride, size_t(stride));
            std::memmove(plane + stride, plane + (rows + 1) * stride, size_t(rows * stride));
        }
        if (imcu + 1 < mcusY) {
            samples(component, imcu + 1, rows + 1);
        }
    }
    imcuRow = imcu;
}

inline const uchar *ProgressiveJpeg::State::planeRow(const Component &component, int y) const
{
    y = std::clamp(y, 0, component.grid.planeH - 1);
    const int rows = planeRows(component);
    const bool context = needsContext(static_cast<int>(&component - components.data()));
    // With context, rows 4 and imcuRow 2, y 7 gives local 0, the saved row, and y 12 gives 5, the
    // first row of the next iMCU row.
    const int local = y - imcuRow * rows + (context ? 1 : 0);
    return component.plane.data()
           + qsizetype(std::clamp(local, 0, context ? 2 * rows : rows - 1)) * planeStride(component);
}

inline void ProgressiveJpeg::State::upsample(const Component &chroma, int y, uchar *out)
{
    const int width = chroma.grid.planeW;
    const bool twoRows = vMax == 2;
    const bool twoCols = hMax == 2;
    const uchar *near = planeRow(chroma, twoRows ? y / 2 : y);
    // The second row is the neighbour on the nearer side: y 4 blends chroma rows 2 and 1, y 5
    // blends 2 and 3. At the picture's edges planeRow() clamps, so a row blends with itself.
    const uchar *far = twoRows ? planeRow(chroma, y % 2 == 0 ? y / 2 - 1 : y / 2 + 1) : near;
    if (!twoCols) {
        if (!twoRows) {
            std::memcpy(out, near, size_t(outW));
            return;
        }
        // Halves round down on even rows and up on odd ones: near 100 and far 102 give 403 >> 2 =
        // 100, or 404 >> 2 = 101.
        const int bias = y % 2 == 0 ? 1 : 2;
        for (int x = 0; x < outW; ++x) {
            out[x] = static_cast<uchar>((near[x] * 3 + far[x] + bias) >> 2);
        }
        return;
    }
    // Down the column first, in quarters: the row itself or three of it to one of the next; then
    // across, in quarters again, with the edge columns repeated as libjpeg repeats them.
    int *sums = columnSums.data() + 1;
    for (int c = 0; c < width; ++c) {
        sums[c] = twoRows ? near[c] * 3 + far[c] : near[c] * 4;
    }
    sums[-1] = sums[0];
    sums[width] = sums[width - 1];
    // The sums are scaled by 4 and the blend across by 4 again, hence the shift by 4. Without row
    // blending the biases 4 and 8 act like 1 and 2 in a shift by 2.
    const int evenBias = twoRows ? 8 : 4;
    const int oddBias = twoRows ? 7 : 8;
    const int pairs = outW / 2;
    for (int c = 0; c < pairs; ++c) {
        const int here = sums[c] * 3;
        out[2 * c] = static_cast<uchar>((here + sums[c - 1] + evenBias) >> 4);
        out[2 * c + 1] = static_cast<uchar>((here + sums[c + 1] + oddBias) >> 4);
    }
    if (outW % 2 != 0) {
        out[outW - 1] = static_cast<uchar>((sums[pairs] * 3 + sums[pairs - 1] + evenBias) >> 4);
    }
}

void ProgressiveJpeg::State::row(uchar *out)
{
    const int imcu = nextRow / (vMax * n);
    if (imcu != imcuRow) {
        advanceTo(imcu);
    }
    const uchar *luma = planeRow(components[0], nextRow);
    if (frame.components == 1) {
        for (int x = 0; x < outW; ++x) {
            out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = luma[x];
        }
        ++nextRow;
        return;
    }
    upsample(components[1], nextRow, cbRow.data());
    upsample(components[2], nextRow, crRow.data());
    const ColourTables &t = colourTables();
    for (int x = 0; x < outW; ++x) {
        const int y = luma[x];
        const int cb = cbRow[x];
        const int cr = crRow[x];
        out[3 * x] = static_cast<uchar>(std::clamp(y + t.crR[cr], 0, 255));
        out[3 * x + 1] = static_cast<uchar>(std::clamp(y + ((t.cbG[cb] + t.crG[cr]) >> 16), 0, 255));
        out[3 * x + 2] = static_cast<uchar>(std::clamp(y + t.cbB[cb], 0, 255));
    }
    ++nextRow;
}

} // namespace imageman
