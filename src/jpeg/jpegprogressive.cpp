#include "jpegprogressive.h"

#include "jpegwork.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace imageman {

namespace {

/** libjpeg's own bound on a picture's sides. */
constexpr int MaxDimension = 65500;
/** The bytes a device source reads at a time. */
constexpr qsizetype BlockBytes = 64 * 1024;
constexpr qsizetype MaxHeaderBytes = ProgressiveHeaderBytes;
/** Bits a Huffman lookahead table resolves at once. */
constexpr int LookBits = 10;
constexpr quint8 NotKept = 0xFF;

/**
 * The natural (row-major) position of each zig-zag index, with sixteen extra
 * entries for a run that goes past the last coefficient, as in libjpeg: damaged
 * data then lands on the last coefficient instead of outside the block.
 */
constexpr std::array<quint8, 80> NaturalOrder = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,
    6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
    39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

/** @return how many bits are set, without a library call on processors that may lack the instruction */
[[gnu::always_inline]] inline int bitsSet(quint64 x)
{
    return std::popcount(x);
}

/** For each byte and rank, the position of the set bit with rank set bits below it (8: none). */
constexpr std::array<std::array<quint8, 8>, 256> BitOfRank = [] {
    std::array<std::array<quint8, 8>, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        int rank = 0;
        table[byte].fill(8);
        for (int bit = 0; bit < 8; ++bit) {
            if ((byte >> bit) & 1) {
                table[byte][rank++] = static_cast<quint8>(bit);
            }
        }
    }
    return table;
}();

/**
 * @return the position of the set bit of x with rank (0 to 63) set bits
 * below it; 64 when x has no more. Without a branch on rank: the byte where
 * the running count of set bits passes rank, then a table.
 */
inline int setBitOfRank(quint64 x, int rank)
{
    constexpr quint64 Ones = 0x0101010101010101ULL;
    constexpr quint64 Highs = 0x8080808080808080ULL;
    quint64 counts = x - ((x >> 1) & 0x5555555555555555ULL);
    counts = (counts & 0x3333333333333333ULL) + ((counts >> 2) & 0x3333333333333333ULL);
    counts = (counts + (counts >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    const quint64 running = counts * Ones; // byte i: the set bits of bytes 0 to i
    // The bytes whose running count is at most rank, which come first; no byte borrows from the next.
    const quint64 atMost = ((quint64(rank) * Ones) | Highs) - running;
    const int byte = static_cast<int>((((atMost & Highs) >> 7) * Ones) >> 56);
    if (byte >= 8) {
        return 64;
    }
    const int before = byte == 0 ? 0 : static_cast<int>((running >> (8 * (byte - 1))) & 0xFF);
    return byte * 8 + BitOfRank[(x >> (8 * byte)) & 0xFF][rank - before];
}

/** Thrown where the data cannot be decoded; caught where a call of the public interface started. */
struct DecodeError {
    const char *message;
};

[[noreturn]] void failWith(const char *message)
{
    throw DecodeError{message};
}

/** Whole bytes from a byte array or a device read a block at a time. */
class ByteSource {
public:
    explicit ByteSource(const QByteArray &bytes)
        : m_next(reinterpret_cast<const uchar *>(bytes.constData()))
        , m_end(m_next + bytes.size())
    {
    }
    explicit ByteSource(QIODevice *device)
        : m_device(device)
    {
        m_block.resize(BlockBytes);
    }

    /** @return the next byte; -1 at the end of the data */
    int next()
    {
        if (m_next < m_end || refill()) {
            return *m_next++;
        }
        return -1;
    }

    /** Keeps, or stops keeping, the blocks read from the device. */
    void keep(bool keeping)
    {
        m_keeping = keeping;
        if (!keeping) {
            m_kept = QByteArray();
        }
    }
    QByteArray kept() const { return m_kept; }

private:
    bool refill()
    {
        // Past the bound of kept bytes the data ends here: the header is then left to libjpeg.
        if (!m_device || (m_keeping && m_kept.size() >= MaxHeaderBytes)) {
            return false;
        }
        const qint64 got = m_device->read(m_block.data(), BlockBytes);
        if (got <= 0) {
            return false;
        }
        if (m_keeping) {
            m_kept.append(m_block.constData(), static_cast<qsizetype>(got));
        }
        m_next = reinterpret_cast<const uchar *>(m_block.constData());
        m_end = m_next + got;
        return true;
    }

    const uchar *m_next = nullptr;
    const uchar *m_end = nullptr;
    QIODevice *m_device = nullptr;
    QByteArray m_block;
    QByteArray m_kept;
    bool m_keeping = false;
};

/** A Huffman table as a DHT segment gives it. */
struct HuffmanSpec {
    std::array<quint8, 17> counts{};
    std::array<quint8, 256> values{};
    bool defined = false;
};

/** A Huffman table made ready for decoding: a lookahead table for short codes, canonical limits for the rest. */
struct Huffman {
    /** (code length << 8) | symbol for each LookBits-bit prefix; 0 where the code is longer. */
    std::array<quint16, 1 << LookBits> look{};
    /** The largest code of each length, -1 for none; maxCode[17] ends the search. */
    std::array<qint32, 18> maxCode{};
    /** What to add to a code of each length to reach its symbol's index. */
    std::array<qint32, 17> offset{};
    std::array<quint8, 256> values{};
};

void buildHuffman(const HuffmanSpec &spec, bool dc, Huffman &table)
{
    int total = 0;
    for (int length = 1; length <= 16; ++length) {
        total += spec.counts[length];
    }
    if (total > 256) {
        failWith("bad Huffman table");
    }
    table = Huffman{};
    table.values = spec.values;
    qint32 code = 0;
    int index = 0;
    for (int length = 1; length <= 16; ++length) {
        const int count = spec.counts[length];
        table.offset[length] = index - code;
        for (int i = 0; i < count; ++i, ++index, ++code) {
            // A code that does not fit its length: the table claims more codes than there are.
            if (code >= 1 << length) {
                failWith("bad Huffman table");
            }
            if (dc && spec.values[index] > 15) {
                failWith("bad Huffman table");
            }
            if (length <= LookBits) {
                const int shift = LookBits - length;
                const int first = code << shift;
                for (int fill = 0; fill < 1 << shift; ++fill) {
                    table.look[first + fill] = static_cast<quint16>((length << 8) | spec.values[index]);
                }
            }
        }
        // As libjpeg: the codes of a length may not fill it, which would give the all-ones code.
        if (code >= 1 << length) {
            failWith("bad Huffman table");
        }
        table.maxCode[length] = count > 0 ? code - 1 : -1;
        code <<= 1;
    }
    table.maxCode[17] = 0x7FFFFFFF;
}

/** The N-point inverse DCT of the low N x N coefficients of an 8 x 8 block, as a matrix. */
struct Idct {
    int n = 0;
    std::array<float, 64> basis{}; ///< basis[x * n + k]: weight of frequency k at sample x
};

Idct makeIdct(int n)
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

/**
 * libjpeg's reduced transforms give each output sample the mean of the 8 / n
 * samples of the full 8-point transform it stands for, which weighs
 * frequency k by sin(k m pi / 16) / (m sin(k pi / 16)), m = 8 / n, against
 * the n-point transform of the same coefficients (cos(k pi / 16) at 4/8):
 * the weights are folded into the kept quantisers, so that the pictures
 * agree where a block has no coefficients beyond the kept n x n.
 */
double reducedWeight(int n, int k)
{
    if (k == 0 || n >= 8) {
        return 1.0;
    }
    const double m = 8.0 / n;
    return std::sin(k * m * M_PI / 16.0) / (m * std::sin(k * M_PI / 16.0));
}

/** @return eighths as the coefficients kept on each side of a block; 0 for a scale not decoded here */
int keptSide(int eighths)
{
    return eighths == 1 || eighths == 2 || eighths == 4 ? eighths : 0;
}

int ceilDiv(qint64 a, qint64 b)
{
    return static_cast<int>((a + b - 1) / b);
}

/** The block grid of one component in a frame this decoder handles. */
struct Grid {
    int blocksW = 0; ///< the component's own blocks, as a scan of it alone covers them
    int blocksH = 0;
    int allocW = 0; ///< padded to whole MCUs, as interleaved scans cover them
    int allocH = 0;
    int planeW = 0; ///< the scaled component's samples
    int planeH = 0;
};

Grid gridOf(const JpegFrameInfo &frame, int c, int hMax, int vMax, int n)
{
    Grid grid;
    const int h = frame.components == 1 ? 1 : frame.h[c];
    const int v = frame.components == 1 ? 1 : frame.v[c];
    const int compW = ceilDiv(qint64(frame.width) * h, hMax);
    const int compH = ceilDiv(qint64(frame.height) * v, vMax);
    grid.blocksW = ceilDiv(compW, 8);
    grid.blocksH = ceilDiv(compH, 8);
    grid.allocW = ceilDiv(frame.width, 8 * hMax) * h;
    grid.allocH = ceilDiv(frame.height, 8 * vMax) * v;
    grid.planeW = ceilDiv(qint64(frame.width) * h * n, qint64(hMax) * 8);
    grid.planeH = ceilDiv(qint64(frame.height) * v * n, qint64(vMax) * 8);
    return grid;
}

int maxSampling(const JpegFrameInfo &frame, const std::array<int, 4> &sampling)
{
    if (frame.components == 1) {
        return 1;
    }
    return *std::max_element(sampling.begin(), sampling.begin() + frame.components);
}

struct Freeing {
    void operator()(void *memory) const { std::free(memory); }
};

/**
 * Zeroed memory as calloc gives it: a large block comes as fresh pages that
 * only count once written, so a header claiming a huge picture over a few
 * bytes of data costs no more than the rows it decoded before it failed.
 */
template <typename T>
using Zeroed = std::unique_ptr<T[], Freeing>;

template <typename T>
Zeroed<T> zeroed(size_t count)
{
    void *memory = std::calloc(std::max<size_t>(count, 1), sizeof(T));
    if (!memory) {
        throw std::bad_alloc();
    }
    return Zeroed<T>(static_cast<T *>(memory));
}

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

bool progressiveDecoderOn()
{
#ifdef SOLVENNA_NO_OWN_JPEG_DECODER
    return false;
#else
    return qgetenv("SOLVENNA_LIBJPEG_ONLY") != "1";
#endif
}

bool progressiveHandles(const JpegFrameInfo &frame, int eighths)
{
    if (!progressiveDecoderOn()) {
        return false;
    }
    if (frame.marker != 0xC2 || frame.precision != 8 || keptSide(eighths) == 0 || frame.width <= 0
        || frame.height <= 0 || frame.width > MaxDimension || frame.height > MaxDimension) {
        return false;
    }
    // libjpeg refuses a sampling factor outside 1 to 4 in any frame, a grey one's too.
    for (int c = 0; c < frame.components && c < 4; ++c) {
        if (frame.h[c] < 1 || frame.h[c] > 4 || frame.v[c] < 1 || frame.v[c] > 4) {
            return false;
        }
    }
    if (frame.components == 1) {
        return true;
    }
    if (frame.components != 3) {
        return false;
    }
    // An Adobe marker may say the components are RGB (transform 0); so may R, G and B as their names.
    const bool rgbNames = frame.ids[0] == 'R' && frame.ids[1] == 'G' && frame.ids[2] == 'B';
    if ((frame.adobeTransform >= 0 && frame.adobeTransform != 1) || rgbNames) {
        return false;
    }
    const bool lumaSampling = (frame.h[0] == 1 || frame.h[0] == 2) && (frame.v[0] == 1 || frame.v[0] == 2);
    return lumaSampling && frame.h[1] == 1 && frame.v[1] == 1 && frame.h[2] == 1 && frame.v[2] == 1;
}

qint64 progressiveHeldBytes(const JpegFrameInfo &frame, int eighths)
{
    if (!progressiveHandles(frame, eighths)) {
        return 0;
    }
    const int n = keptSide(eighths);
    const int hMax = maxSampling(frame, frame.h);
    const int vMax = maxSampling(frame, frame.v);
    // Per block: the nonzero bits of all 64 coefficients and the kept ones;
    // per component, its samples of an iMCU row (chroma filtered down its
    // columns: two, and one row more); the rows the chroma is upsampled to
    // and its column sums; the kept header and a device block.
    qint64 bytes = MaxHeaderBytes + 2 * BlockBytes;
    for (int c = 0; c < frame.components; ++c) {
        const Grid grid = gridOf(frame, c, hMax, vMax, n);
        const int v = frame.components == 1 ? 1 : frame.v[c];
        bytes += qint64(grid.allocW) * grid.allocH * qint64(sizeof(quint64) + sizeof(qint16) * n * n);
        const bool context = c > 0 && vMax == 2;
        bytes += qint64(grid.allocW) * n * (context ? 2 * v * n + 1 : v * n);
    }
    bytes += qint64(ceilDiv(qint64(frame.width) * n, 8) + 2) * (2 + sizeof(int));
    return bytes;
}

struct ProgressiveJpeg::State {
    /** One component: its place in the frame, its coefficients, its samples while rows are made. */
    struct Component {
        int id = 0;
        int h = 1;
        int v = 1;
        int quantTable = 0;
        Grid grid;
        Zeroed<quint64> nonzero; ///< bit k: zig-zag coefficient k is nonzero
        Zeroed<qint16> coefs;    ///< the kept n x n of each block, row by row
        std::array<float, 16> quant{}; ///< the kept quantisers, fixed at the component's first scan
        bool quantFixed = false;
        std::array<int, 64> coefBits{}; ///< the lowest bit each coefficient has so far; -1 before any
        int dcTable = 0;
        int acTable = 0;
        quint32 predictor = 0;
        /**
         * Samples of the current iMCU row; for chroma filtered down its
         * columns, row 0 the last of the iMCU row before, then this iMCU
         * row's, then the next one's.
         */
        std::vector<uchar> plane;
    };

    ByteSource source;
    int eighths = 0;
    int n = 0;
    std::array<quint8, 80> slotOf{}; ///< kept index of each zig-zag index (extras included); NotKept
    int lastKept = 0;                ///< the last zig-zag position kept
    quint64 nearPositions = 0;       ///< the zig-zag positions up to lastKept, as bits
    JpegFrameInfo frame;
    std::array<Component, 3> components{};
    int hMax = 1;
    int vMax = 1;
    int mcusX = 0;
    int mcusY = 0;

    std::array<std::array<quint16, 64>, 4> quantTables{};
    std::array<bool, 4> quantDefined{};
    std::array<HuffmanSpec, 4> dcSpecs{};
    std::array<HuffmanSpec, 4> acSpecs{};
    std::array<Huffman, 4> dcTables{};
    std::array<Huffman, 4> acTables{};
    int restartInterval = 0;
    JpegScanWork work;

    // The scan being read.
    std::array<int, 3> scanComponents{};
    int scanCount = 0;
    int ss = 0;
    int se = 0;
    int ah = 0;
    int al = 0;
    int eobRun = 0;
    quint64 scanBand = 0; ///< the zig-zag positions ss to se, as bits

    // Entropy-coded bits, left-aligned; after a marker, zero bits stand in, which count as damage once used.
    quint64 bits = 0;
    int bitCount = 0;
    int paddingBits = 0;
    int marker = -1; ///< the marker that ended the entropy-coded data; -1 before one

    bool taken = false;
    bool decoded = false;
    bool failed = false;
    QString message;

    // Rows out.
    Idct idct;
    int outW = 0;
    int outH = 0;
    int nextRow = 0;
    int imcuRow = -1; ///< the iMCU row whose samples are current
    std::vector<uchar> cbRow;
    std::vector<uchar> crRow;
    std::vector<int> columnSums; ///< a chroma row's vertical sums, with an edge column repeated at each side

    explicit State(ByteSource from, int scale)
        : source(std::move(from))
        , eighths(scale)
        , n(keptSide(scale))
    {
        for (int k = 0; k < 80; ++k) {
            const int row = NaturalOrder[k] / 8;
            const int col = NaturalOrder[k] % 8;
            slotOf[k] = row < n && col < n ? static_cast<quint8>(row * n + col) : NotKept;
            if (k < 64 && slotOf[k] != NotKept) {
                lastKept = k;
            }
        }
        nearPositions = (quint64(2) << lastKept) - 1;
    }

    // --- bytes and markers --------------------------------------------------

    int byte()
    {
        const int b = source.next();
        if (b < 0) {
            failWith("the data ends before the picture is complete");
        }
        return b;
    }

    int word()
    {
        const int high = byte();
        return (high << 8) | byte();
    }

    /** @return the next marker's code, skipping stray bytes and fill bytes before it, as libjpeg does */
    int nextMarker()
    {
        const int code = jpegmarker::readCode(source, false);
        if (code < 0) {
            failWith("the data ends before the picture is complete");
        }
        return code;
    }

    /**
     * @return the body of a segment whose length comes next. skipped: a
     * segment only passed over (APPn, COM, DNL), whose length under 2 libjpeg
     * takes as no body at all, going on from just after it.
     */
    QByteArray segment(bool skipped = false)
    {
        const int length = word();
        if (length < 2 && skipped) {
            return {};
        }
        if (length < 2) {
            failWith("bad marker length");
        }
        QByteArray body(length - 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < body.size(); ++i) {
            body[i] = static_cast<char>(byte());
        }
        return body;
    }

    static int at(const QByteArray &body, qsizetype i)
    {
        if (i >= body.size()) {
            failWith("bad marker length");
        }
        return static_cast<uchar>(body[i]);
    }

    void readHuffmanTables(const QByteArray &body)
    {
        qsizetype i = 0;
        while (i < body.size()) {
            const int index = at(body, i++);
            if ((index & 0xEC) != 0) {
                failWith("bad Huffman table index");
            }
            HuffmanSpec spec;
            int total = 0;
            for (int length = 1; length <= 16; ++length) {
                spec.counts[length] = static_cast<quint8>(at(body, i++));
                total += spec.counts[length];
            }
            if (total > 256) {
                failWith("bad Huffman table");
            }
            for (int s = 0; s < total; ++s) {
                spec.values[s] = static_cast<quint8>(at(body, i++));
            }
            spec.defined = true;
            (index & 0x10 ? acSpecs : dcSpecs)[index & 3] = spec;
        }
    }

    void readQuantTables(const QByteArray &body)
    {
        qsizetype i = 0;
        while (i < body.size()) {
            const int head = at(body, i++);
            const int table = head & 15;
            const bool wide = head >> 4 != 0;
            if (table > 3) {
                failWith("bad quantisation table");
            }
            for (int k = 0; k < 64; ++k) {
                int q = at(body, i++);
                if (wide) {
                    q = (q << 8) | at(body, i++);
                }
                quantTables[table][NaturalOrder[k]] = static_cast<quint16>(q);
            }
            quantDefined[table] = true;
        }
    }

    void readRestartInterval(const QByteArray &body)
    {
        if (body.size() != 2) {
            failWith("bad marker length");
        }
        restartInterval = (at(body, 0) << 8) | at(body, 1);
    }

    void readFrame(int code, const QByteArray &body)
    {
        if (body.size() < 6) {
            failWith("bad marker length");
        }
        // An Adobe marker before the frame has said its part already.
        const int adobeTransform = frame.adobeTransform;
        frame = imageman::readFrame(code, body);
        frame.adobeTransform = adobeTransform;
        if (frame.components < 1 || frame.components > 4 || !frame.exact()) {
            failWith("bad frame header");
        }
        for (int c = 0; c < frame.components; ++c) {
            for (int other = 0; other < c; ++other) {
                if (frame.ids[other] == frame.ids[c]) {
                    failWith("two components with one identifier");
                }
            }
            if (c < 3) {
                components[c].id = frame.ids[c];
                components[c].quantTable = frame.quantTables[c];
                if (components[c].quantTable > 3) {
                    failWith("bad quantisation table index");
                }
            }
        }
    }

    /** Handles a marker that may stand between segments. @return false for a start of scan or the end of the picture */
    bool tableMarker(int code)
    {
        using namespace jpegmarker;
        switch (code) {
        case DHT:
            readHuffmanTables(segment());
            return true;
        case DQT:
            readQuantTables(segment());
            return true;
        case DRI:
            readRestartInterval(segment());
            return true;
        case DAC: {
            // Arithmetic conditioning, of no use to Huffman scans; libjpeg checks it all the same.
            const QByteArray body = segment();
            if (body.size() % 2 != 0) {
                failWith("bad marker length");
            }
            for (qsizetype i = 0; i < body.size(); i += 2) {
                const int index = at(body, i);
                const int value = at(body, i + 1);
                if (index >= 32 || (index < 16 && (value & 15) > value >> 4)) {
                    failWith("bad arithmetic conditioning");
                }
            }
            return true;
        }
        case APP14: {
            const QByteArray body = segment(true);
            if (body.size() >= 12 && body.startsWith("Adobe")) {
                frame.adobeTransform = at(body, 11);
            }
            return true;
        }
        case SOS:
        case EOI:
            return false;
        default:
            break;
        }
        if (passedOver(code)) {
            segment(true);
            return true;
        }
        // Markers without a segment, which libjpeg passes over too.
        if (standsAlone(code)) {
            return true;
        }
        failWith("a marker out of turn");
    }

    // --- the header -----------------------------------------------------------

    /** @return whether the picture is one to decode here; throws where the header cannot be read */
    bool header()
    {
        if (byte() != 0xFF || byte() != jpegmarker::SOI) {
            failWith("not a JPEG");
        }
        bool sawFrame = false;
        for (;;) {
            const int code = nextMarker();
            if (jpegmarker::isFrame(code)) {
                if (sawFrame) {
                    failWith("a second frame");
                }
                readFrame(code, segment());
                sawFrame = true;
                if (!progressiveHandles(frame, eighths)) {
                    return false;
                }
                continue;
            }
            if (!tableMarker(code)) {
                if (code == jpegmarker::EOI || !sawFrame) {
                    failWith("no picture before the end");
                }
                // An Adobe marker may also come after the frame.
                return progressiveHandles(frame, eighths) && scanHeader(true);
            }
        }
    }

    void layOut()
    {
        hMax = maxSampling(frame, frame.h);
        vMax = maxSampling(frame, frame.v);
        mcusX = ceilDiv(frame.width, 8 * hMax);
        mcusY = ceilDiv(frame.height, 8 * vMax);
        for (int c = 0; c < frame.components; ++c) {
            Component &component = components[c];
            component.h = frame.components == 1 ? 1 : frame.h[c];
            component.v = frame.components == 1 ? 1 : frame.v[c];
            component.grid = gridOf(frame, c, hMax, vMax, n);
            const size_t blocks = size_t(component.grid.allocW) * size_t(component.grid.allocH);
            component.nonzero = zeroed<quint64>(blocks);
            component.coefs = zeroed<qint16>(blocks * size_t(n * n));
            component.coefBits.fill(-1);
        }
        std::array<int, 3> h{};
        std::array<int, 3> v{};
        for (int c = 0; c < frame.components; ++c) {
            h[c] = components[c].h;
            v[c] = components[c].v;
        }
        work.start(frame.width, frame.height, frame.components, h.data(), v.data(), true);
        idct = makeIdct(n);
        outW = ceilDiv(qint64(frame.width) * n, 8);
        outH = ceilDiv(qint64(frame.height) * n, 8);
    }

    // --- scans ----------------------------------------------------------------

    /**
     * Reads a scan header and checks it against the rules of progression.
     * first: the first scan, read with the header, where a missing Huffman
     * table leaves the picture to libjpeg (which has standard ones) rather
     * than failing. @return false only then
     */
    bool scanHeader(bool first)
    {
        const QByteArray body = segment();
        scanCount = at(body, 0);
        if (scanCount < 1 || scanCount > frame.components || body.size() != 4 + 2 * scanCount) {
            failWith("bad scan header");
        }
        for (int i = 0; i < scanCount; ++i) {
            const int id = at(body, 1 + 2 * i);
            const int tables = at(body, 2 + 2 * i);
            int c = 0;
            while (c < frame.components && components[c].id != id) {
                ++c;
            }
            if (c == frame.components) {
                failWith("a scan of a component the frame does not have");
            }
            for (int before = 0; before < i; ++before) {
                if (scanComponents[before] == c) {
                    failWith("a component twice in one scan");
                }
            }
            scanComponents[i] = c;
            components[c].dcTable = tables >> 4;
            components[c].acTable = tables & 15;
        }
        ss = at(body, 1 + 2 * scanCount);
        se = at(body, 2 + 2 * scanCount);
        ah = at(body, 3 + 2 * scanCount) >> 4;
        al = at(body, 3 + 2 * scanCount) & 15;

        const bool dcBand = ss == 0;
        bool bad = dcBand ? se != 0 : (ss > se || se > 63 || scanCount != 1);
        bad = bad || (ah != 0 && al != ah - 1) || al > 13;
        if (bad) {
            failWith("a scan that breaks the rules of progression");
        }
        for (int i = 0; i < scanCount; ++i) {
            const int c = scanComponents[i];
            const int table = dcBand ? components[c].dcTable : components[c].acTable;
            const bool needsTable = !dcBand || ah == 0;
            if (needsTable && table > 3) {
                failWith("bad Huffman table index");
            }
            if (needsTable && !(dcBand ? dcSpecs : acSpecs)[table].defined) {
                if (first) {
                    return false;
                }
                failWith("a scan without its Huffman table");
            }
        }
        if (first) {
            layOut();
        }
        if (const char *refused = work.admit(scanCount, scanComponents.data(), ss, se, ah, al)) {
            failWith(refused);
        }
        for (int i = 0; i < scanCount; ++i) {
            Component &component = components[scanComponents[i]];
            if (!dcBand && component.coefBits[0] < 0) {
                failWith("a scan that breaks the rules of progression");
            }
            for (int k = ss; k <= se; ++k) {
                const int expected = std::max(component.coefBits[k], 0);
                if (ah != expected) {
                    failWith("a scan that breaks the rules of progression");
                }
                component.coefBits[k] = al;
            }
            if (!component.quantFixed) {
                if (!quantDefined[component.quantTable]) {
                    failWith("a component without its quantisation table");
                }
                for (int u = 0; u < n; ++u) {
                    for (int x = 0; x < n; ++x) {
                        component.quant[u * n + x] = static_cast<float>(
                            quantTables[component.quantTable][u * 8 + x] * reducedWeight(n, u) * reducedWeight(n, x));
                    }
                }
                component.quantFixed = true;
            }
            if (dcBand && ah == 0) {
                buildHuffman(dcSpecs[component.dcTable], true, dcTables[component.dcTable]);
            } else if (!dcBand) {
                buildHuffman(acSpecs[component.acTable], false, acTables[component.acTable]);
            }
        }
        return true;
    }

    void fillBits()
    {
        while (bitCount <= 56) {
            int b = 0;
            if (marker >= 0) {
                paddingBits += 8;
            } else {
                b = byte();
                if (b == 0xFF) {
                    int after = byte();
                    while (after == 0xFF) {
                        after = byte();
                    }
                    if (after == 0) {
                        b = 0xFF;
                    } else {
                        marker = after;
                        b = 0;
                        paddingBits += 8;
                    }
                }
            }
            bits |= quint64(b) << (56 - bitCount);
            bitCount += 8;
        }
    }

    /** Makes sure of 32 bits: a Huffman code and the bits that follow it. */
    void need()
    {
        if (bitCount < 32) {
            fillBits();
        }
    }

    int take(int count)
    {
        if (count == 0) {
            return 0;
        }
        const int value = static_cast<int>(bits >> (64 - count));
        bits <<= count;
        bitCount -= count;
        return value;
    }

    int takeBit()
    {
        if (bitCount < 1) {
            fillBits();
        }
        return take(1);
    }

    static int extend(int value, int count)
    {
        return count == 0 || value >= 1 << (count - 1) ? value : value - (1 << count) + 1;
    }

    int decode(const Huffman &table)
    {
        const quint16 entry = table.look[bits >> (64 - LookBits)];
        if (entry != 0) {
            take(entry >> 8);
            return entry & 0xFF;
        }
        int length = LookBits + 1;
        qint32 code = static_cast<qint32>(bits >> (64 - length));
        while (code > table.maxCode[length]) {
            ++length;
            code = static_cast<qint32>(bits >> (64 - length));
        }
        if (length > 16) {
            failWith("a bad Huffman code");
        }
        take(length);
        const int index = table.offset[length] + code;
        return table.values[index & 0xFF];
    }

    /** Fails where the decoding went on past the end of the entropy-coded data. */
    void checkPadding() const
    {
        if (paddingBits > bitCount) {
            failWith("the entropy-coded data ends before its blocks do");
        }
    }

    /** Ends an interval of entropy-coded data: @return the marker after it */
    int endOfData()
    {
        checkPadding();
        const int code = marker >= 0 ? marker : nextMarker();
        bits = 0;
        bitCount = 0;
        paddingBits = 0;
        marker = -1;
        return code;
    }

    void restart(int &expected)
    {
        if (endOfData() != jpegmarker::RST0 + expected) {
            failWith("a restart marker out of order");
        }
        expected = (expected + 1) & 7;
        for (int i = 0; i < scanCount; ++i) {
            components[scanComponents[i]].predictor = 0;
        }
        eobRun = 0;
    }

    void dcFirst(Component &component, size_t block)
    {
        need();
        const int s = decode(dcTables[component.dcTable]);
        const int diff = extend(take(s), s);
        component.predictor += static_cast<quint32>(diff);
        component.coefs[block * size_t(n * n)]
            = static_cast<qint16>(static_cast<quint16>(component.predictor << al));
    }

    void dcRefine(Component &component, size_t block)
    {
        if (takeBit()) {
            qint16 &dc = component.coefs[block * size_t(n * n)];
            dc = static_cast<qint16>(dc | (1 << al));
        }
    }

    void acFirst(Component &component, size_t block)
    {
        if (eobRun > 0) {
            --eobRun;
            return;
        }
        const Huffman &table = acTables[component.acTable];
        quint64 &nonzero = component.nonzero[block];
        qint16 *kept = component.coefs.get() + block * size_t(n * n);
        for (int k = ss; k <= se; ++k) {
            need();
            const int rs = decode(table);
            const int r = rs >> 4;
            const int s = rs & 15;
            if (s != 0) {
                k += r;
                const int value = extend(take(s), s);
                const auto coef = static_cast<qint16>(static_cast<quint16>(static_cast<unsigned>(value) << al));
                const int slot = slotOf[k];
                if (slot != NotKept) {
                    kept[slot] = coef;
                }
                if (coef != 0) {
                    nonzero |= quint64(1) << std::min(k, 63);
                }
            } else if (r == 15) {
                k += 15;
            } else {
                eobRun = (1 << r) + take(r) - 1;
                break;
            }
        }
    }

    /** Passes over count bits (up to 64). */
    void skip(int count)
    {
        while (count > 0) {
            if (bitCount < 32) {
                fillBits();
            }
            const int step = std::min(count, 32);
            bits <<= step;
            bitCount -= step;
            count -= step;
        }
    }

    /** @return the zig-zag positions from first on (up to 64: none) as bits */
    static quint64 from(int first) { return first >= 64 ? 0 : ~quint64(0) << first; }
    /** @return the zig-zag positions before end (up to 64: all) as bits */
    static quint64 before(int end) { return end >= 64 ? ~quint64(0) : (quint64(1) << end) - 1; }

    /**
     * The correction bits of the nonzero coefficients at the positions set
     * in due, which come in zig-zag order: one more bit of each, where it is
     * kept, and passed over where it is not.
     */
    [[gnu::always_inline]] void correct(quint64 due, qint16 *kept)
    {
        if (due == 0) {
            return;
        }
        // The kept positions are the first ones, so their bits come first: at most 25 of them.
        quint64 near = due & nearPositions;
        const int nearCount = bitsSet(near);
        if (nearCount > 0) {
            if (bitCount < 32) {
                fillBits();
            }
            const quint64 chunk = static_cast<quint64>(take(nearCount));
            const int bit = 1 << al;
            for (int rank = nearCount - 1; near != 0; --rank) {
                const int k = std::countr_zero(near);
                near &= near - 1;
                const int slot = slotOf[k];
                if (((chunk >> rank) & 1) != 0 && slot != NotKept) {
                    qint16 &coef = kept[slot];
                    if ((coef & bit) == 0) {
                        coef = static_cast<qint16>(coef >= 0 ? coef + bit : coef - bit);
                    }
                }
            }
        }
        skip(bitsSet(due & ~nearPositions));
    }

    [[gnu::target_clones("popcnt", "default")]] void acRefine(Component &component, size_t block)
    {
        const Huffman &table = acTables[component.acTable];
        quint64 &nonzero = component.nonzero[block];
        qint16 *kept = component.coefs.get() + block * size_t(n * n);
        int k = ss;
        if (eobRun == 0) {
            for (; k <= se; ++k) {
                need();
                const int rs = decode(table);
                const int r = rs >> 4;
                const int s = rs & 15;
                int value = 0;
                if (s != 0) {
                    // A refinement scan's new coefficients are one bit, so the size is always 1.
                    if (s != 1) {
                        failWith("a bad Huffman code");
                    }
                    value = take(1) ? 1 << al : -(1 << al);
                } else if (r != 15) {
                    eobRun = (1 << r) + take(r);
                    break;
                }
                // Past r zero coefficients to the next zero one, correcting the nonzero ones on the way;
                // past the band when it has too few.
                // k is at most se, within the 64 positions.
                const quint64 inBand = scanBand & (~quint64(0) << k);
                const quint64 zeros = ~nonzero & inBand;
                const int next = r == 0 ? (zeros != 0 ? std::countr_zero(zeros) : 64) : setBitOfRank(zeros, r);
                const int target = std::min(next, se + 1);
                correct(nonzero & inBand & before(target), kept);
                k = target;
                if (value != 0) {
                    const int slot = slotOf[k];
                    if (slot != NotKept) {
                        kept[slot] = static_cast<qint16>(value);
                    }
                    nonzero |= quint64(1) << std::min(k, 63);
                }
            }
        }
        if (eobRun > 0) {
            correct(nonzero & scanBand & from(k), kept);
            --eobRun;
        }
    }

    using BlockStep = void (State::*)(Component &, size_t);

    /** Decodes the scan whose header was read, up to the marker after its data. @return that marker */
    int scan()
    {
        BlockStep step = nullptr;
        if (ss == 0) {
            step = ah == 0 ? &State::dcFirst : &State::dcRefine;
        } else {
            step = ah == 0 ? &State::acFirst : &State::acRefine;
        }
        for (int i = 0; i < scanCount; ++i) {
            components[scanComponents[i]].predictor = 0;
        }
        eobRun = 0;
        scanBand = from(ss) & before(se + 1);
        bits = 0;
        bitCount = 0;
        paddingBits = 0;
        marker = -1;
        int expected = 0;
        int toRestart = restartInterval;
        auto beforeMcu = [&] {
            if (restartInterval == 0) {
                return;
            }
            if (toRestart == 0) {
                restart(expected);
                toRestart = restartInterval;
            }
            --toRestart;
        };
        if (scanCount == 1) {
            // One component: its own blocks, row by row, an MCU each.
            Component &component = components[scanComponents[0]];
            for (int by = 0; by < component.grid.blocksH; ++by) {
                const size_t row = size_t(by) * size_t(component.grid.allocW);
                for (int bx = 0; bx < component.grid.blocksW; ++bx) {
                    beforeMcu();
                    (this->*step)(component, row + size_t(bx));
                }
                checkPadding();
            }
        } else {
            for (int my = 0; my < mcusY; ++my) {
                for (int mx = 0; mx < mcusX; ++mx) {
                    beforeMcu();
                    for (int i = 0; i < scanCount; ++i) {
                        Component &component = components[scanComponents[i]];
                        for (int y = 0; y < component.v; ++y) {
                            const size_t row = size_t(my * component.v + y) * size_t(component.grid.allocW);
                            for (int x = 0; x < component.h; ++x) {
                                (this->*step)(component, row + size_t(mx * component.h + x));
                            }
                        }
                    }
                }
                checkPadding();
            }
        }
        return endOfData();
    }

    void scans()
    {
        int code = scan();
        for (;;) {
            while (tableMarker(code)) {
                code = nextMarker();
            }
            if (code == jpegmarker::EOI) {
                return;
            }
            scanHeader(false);
            code = scan();
        }
    }

    // --- rows -------------------------------------------------------------------

    int planeRows(const Component &component) const { return component.v * n; }
    qsizetype planeStride(const Component &component) const { return qsizetype(component.grid.allocW) * n; }

    /** The samples of iMCU row imcu into the component's rows from first on. */
    void samples(Component &component, int imcu, int first)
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

    /** @return whether the component's rows are filtered with the rows above and below them */
    bool needsContext(int c) const { return c > 0 && vMax == 2; }

    /**
     * Makes iMCU row imcu current in every component; chroma filtered down
     * its columns keeps the last row before it and the next iMCU row too.
     */
    void advanceTo(int imcu)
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
                std::memcpy(plane, plane + rows * stride, size_t(stride));
                std::memmove(plane + stride, plane + (rows + 1) * stride, size_t(rows * stride));
            }
            if (imcu + 1 < mcusY) {
                samples(component, imcu + 1, rows + 1);
            }
        }
        imcuRow = imcu;
    }

    /** @return the component's row y of its scaled samples, clamped to the picture as libjpeg repeats its edges */
    const uchar *planeRow(const Component &component, int y) const
    {
        y = std::clamp(y, 0, component.grid.planeH - 1);
        const int rows = planeRows(component);
        const bool context = needsContext(static_cast<int>(&component - components.data()));
        const int local = y - imcuRow * rows + (context ? 1 : 0);
        return component.plane.data()
               + qsizetype(std::clamp(local, 0, context ? 2 * rows : rows - 1)) * planeStride(component);
    }

    /** One chroma row upsampled to the luma grid with libjpeg's triangle filters. */
    void upsample(const Component &chroma, int y, uchar *out)
    {
        const int width = chroma.grid.planeW;
        const bool twoRows = vMax == 2;
        const bool twoCols = hMax == 2;
        const uchar *near = planeRow(chroma, twoRows ? y / 2 : y);
        const uchar *far = twoRows ? planeRow(chroma, y % 2 == 0 ? y / 2 - 1 : y / 2 + 1) : near;
        if (!twoCols) {
            if (!twoRows) {
                std::memcpy(out, near, size_t(outW));
                return;
            }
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

    void row(uchar *out)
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
};

ProgressiveJpeg::ProgressiveJpeg(const QByteArray &jpeg, int eighths)
    : d(std::make_unique<State>(ByteSource(jpeg), eighths))
{
}

ProgressiveJpeg::ProgressiveJpeg(QIODevice *device, int eighths)
    : d(std::make_unique<State>(ByteSource(device), eighths))
{
    d->source.keep(true);
}

ProgressiveJpeg::~ProgressiveJpeg() = default;

bool ProgressiveJpeg::readHeader()
{
    // Whatever stops the header here is left to libjpeg, which reports it in its own words.
    try {
        d->taken = d->header();
    } catch (const DecodeError &) {
        d->taken = false;
    } catch (const std::bad_alloc &) {
        d->taken = false;
    }
    if (d->taken) {
        d->source.keep(false);
    }
    return d->taken;
}

const JpegFrameInfo &ProgressiveJpeg::frame() const
{
    return d->frame;
}

QByteArray ProgressiveJpeg::headerBytes() const
{
    return d->source.kept();
}

bool ProgressiveJpeg::readScans()
{
    if (!d->taken || d->failed || d->decoded) {
        return d->decoded;
    }
    try {
        d->scans();
        d->decoded = true;
        d->cbRow.assign(size_t(d->outW), 0);
        d->crRow.assign(size_t(d->outW), 0);
        d->columnSums.assign(size_t(d->outW) + 2, 0);
    } catch (const DecodeError &error) {
        d->failed = true;
        d->message = QString::fromLatin1(error.message);
    } catch (const std::bad_alloc &) {
        d->failed = true;
        d->message = QStringLiteral("not enough memory for the picture");
    }
    return d->decoded;
}

QSize ProgressiveJpeg::size() const
{
    return d->taken ? QSize(d->outW, d->outH) : QSize();
}

bool ProgressiveJpeg::readRow(uchar *row)
{
    if (!d->decoded || d->failed) {
        if (d->message.isEmpty()) {
            d->message = QStringLiteral("the picture was not read");
        }
        return false;
    }
    if (d->nextRow >= d->outH) {
        d->message = QStringLiteral("no more rows");
        return false;
    }
    try {
        d->row(row);
    } catch (const std::bad_alloc &) {
        d->failed = true;
        d->message = QStringLiteral("not enough memory for the picture");
        return false;
    }
    return true;
}

QString ProgressiveJpeg::error() const
{
    return d->message;
}

int ProgressiveJpeg::keptCoefficient(int component, int blockX, int blockY, int row, int column) const
{
    if (!d->decoded || component < 0 || component >= d->frame.components || row < 0 || column < 0 || row >= d->n
        || column >= d->n) {
        return 0;
    }
    const State::Component &c = d->components[size_t(component)];
    if (blockX < 0 || blockY < 0 || blockX >= c.grid.allocW || blockY >= c.grid.allocH) {
        return 0;
    }
    const size_t block = size_t(blockY) * size_t(c.grid.allocW) + size_t(blockX);
    return c.coefs[block * size_t(d->n * d->n) + size_t(row * d->n + column)];
}

} // namespace imageman
