#include "jpegprogressive_p.h"

#include <cmath>
#include <cstring>

namespace imageman {

using namespace progressive;

namespace {

uchar clampSample(float value)
{
    // Rounds half up, as libjpeg's descaling does; clamped before the conversion.
    return static_cast<uchar>(std::clamp(value + 128.5f, 0.0f, 255.0f));
}

/**
 * The 4-point transform of makeIdct(4) by its butterflies: weights
 * 0.5 * C(k) * cos((2x + 1) k pi / 8), in place over four values step apart.
 */
inline void inverse4(float *v, int step)
{
    constexpr float C0 = 0.35355339f; // 0.5 / sqrt(2), also 0.5 * cos(pi / 4)
    constexpr float C1 = 0.46193977f; // 0.5 * cos(pi / 8)
    constexpr float C3 = 0.19134172f; // 0.5 * cos(3 pi / 8)
    const float even0 = (v[0] + v[2 * step]) * C0;
    const float even1 = (v[0] - v[2 * step]) * C0;
    const float odd0 = v[step] * C1 + v[3 * step] * C3;
    const float odd1 = v[step] * C3 - v[3 * step] * C1;
    v[0] = even0 + odd0;
    v[step] = even1 + odd1;
    v[2 * step] = even1 - odd1;
    v[3 * step] = even0 - odd0;
}

/** A 4 x 4 block of dequantised coefficients, row by row, to samples. */
inline void inverseDct4(std::array<float, 16> &values, uchar *out, qsizetype stride)
{
    for (int u = 0; u < 4; ++u) {
        inverse4(values.data() + 4 * u, 1);
    }
    for (int x = 0; x < 4; ++x) {
        inverse4(values.data() + x, 4);
    }
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            out[y * stride + x] = clampSample(values[4 * y + x]);
        }
    }
}

/** One block's samples into out (stride bytes a row) from its kept n x n coefficients and their quantisers. */
template <int N>
void inverseDct(const Idct &idct, const qint16 *coefs, const float *quant, uchar *out, qsizetype stride)
{
    if constexpr (N == 1) {
        out[0] = clampSample(coefs[0] * quant[0] * 0.125f);
    } else {
        std::array<float, N * N> dequantised{};
        bool acZero = true;
        for (int i = 0; i < N * N; ++i) {
            dequantised[i] = coefs[i] * quant[i];
            acZero = acZero && (i == 0 || coefs[i] == 0);
        }
        if (acZero) {
            const uchar flat = clampSample(dequantised[0] * 0.125f);
            for (int y = 0; y < N; ++y) {
                std::memset(out + y * stride, flat, size_t(N));
            }
            return;
        }
        if constexpr (N == 4) {
            inverseDct4(dequantised, out, stride);
            return;
        }
        // Rows of frequencies to rows of samples, then columns.
        std::array<float, N * N> across{};
        for (int u = 0; u < N; ++u) {
            for (int x = 0; x < N; ++x) {
                float sum = 0;
                for (int k = 0; k < N; ++k) {
                    sum += dequantised[u * N + k] * idct.basis[x * N + k];
                }
                across[u * N + x] = sum;
            }
        }
        for (int y = 0; y < N; ++y) {
            for (int x = 0; x < N; ++x) {
                float sum = 0;
                for (int u = 0; u < N; ++u) {
                    sum += across[u * N + x] * idct.basis[y * N + u];
                }
                out[y * stride + x] = clampSample(sum);
            }
        }
    }
}

/** A row of blocks' samples: count blocks of nn coefficients each. */
template <int N>
void inverseDctRow(const Idct &idct, const qint16 *coefs, int count, const float *quant, uchar *out, qsizetype stride)
{
    for (int b = 0; b < count; ++b) {
        inverseDct<N>(idct, coefs + b * N * N, quant, out + b * N, stride);
    }
}

} // namespace

Idct progressive::makeIdct(int n)
{
    // The 8-point DCT's low half is the n-point DCT scaled by sqrt(n / 8): the
    // orthonormal n-point inverse then folds to 0.5 * C(k) * cos((2x + 1) k pi / 2n).
    Idct idct;
    idct.n = n;
    for (int x = 0; x < n; ++x) {
        for (int k = 0; k < n; ++k) {
            const double c = k == 0 ? std::sqrt(0.5) : 1.0;
            idct.basis[x * n + k] = static_cast<float>(0.5 * c * std::cos((2 * x + 1) * k * M_PI / (2.0 * n)));
        }
    }
    return idct;
}

double progressive::reducedWeight(int n, int k)
{
    if (k == 0 || n >= 8) {
        return 1.0;
    }
    const double m = 8.0 / n;
    return std::sin(k * m * M_PI / 16.0) / (m * std::sin(k * M_PI / 16.0));
}

void ProgressiveJpeg::State::samples(Component &component, int imcu, int first)
{
    const qsizetype stride = planeStride(component);
    const size_t nn = size_t(n * n);
    for (int y = 0; y < component.v; ++y) {
        const int by = imcu * component.v + y;
        if (by >= component.grid.allocH) {
            break;
        }
        uchar *out = component.plane.data() + (first + y * n) * stride;
        const qint16 *coefs = component.coefs.get() + size_t(by) * size_t(component.grid.allocW) * nn;
        const int count = component.grid.allocW;
        const float *quant = component.quant.data();
        switch (n) {
        case 1:
            inverseDctRow<1>(idct, coefs, count, quant, out, stride);
            break;
        case 2:
            inverseDctRow<2>(idct, coefs, count, quant, out, stride);
            break;
        default:
            inverseDctRow<4>(idct, coefs, count, quant, out, stride);
            break;
        }
    }
}

} // namespace imageman
