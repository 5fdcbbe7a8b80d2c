#pragma once

// What the stages of the own progressive decoder share: its state, the
// bytes it reads, the Huffman tables, the transform and the block grid, and
// the bit reading the scans run on, whole here so that it inlines into them.
// A member declared inline without its body here is defined in the one
// stage file that calls it, and inlines into its callers there. Not for use
// outside src/jpeg.
//
//   jpegprogressive.cpp        the public class, the frames it takes, the markers up to the first scan
//   jpegprogressivehuffman.cpp the Huffman tables: read, and made ready for decoding
//   jpegprogressivescans.cpp   the scans: their headers, the first and refinement passes of DC and AC
//   jpegprogressiveidct.cpp    the inverse transforms at the reduced sizes, an iMCU row's samples
//   jpegprogressiveoutput.cpp  the rows: chroma upsampled, colour converted

#include "jpegprogressive.h"
#include "jpegwork.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace imageman {

namespace progressive {

/** The bytes a device source reads at a time. */
constexpr qsizetype BlockBytes = 64 * 1024;
constexpr qsizetype MaxHeaderBytes = ProgressiveHeaderBytes;
/** Bits a Huffman lookahead table resolves at once. */
constexpr int LookBits = 10;
constexpr quint8 NotKept = 0xFF;

/** Thrown where the data cannot be decoded; caught where a call of the public interface started. */
struct DecodeError {
    const char *message;
};

/** Throws DecodeError. Cold: its body is in another file, and the paths to it must stay out of the decoding loops. */
[[noreturn, gnu::cold]] void failWith(const char *message);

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

/** Makes table ready for decoding from spec, or fails where spec cannot be a table (dc: of a DC band). */
void buildHuffman(const HuffmanSpec &spec, bool dc, Huffman &table);

/** The N-point inverse DCT of the low N x N coefficients of an 8 x 8 block, as a matrix. */
struct Idct {
    int n = 0;
    std::array<float, 64> basis{}; ///< basis[x * n + k]: weight of frequency k at sample x
};

/** @return the n-point inverse DCT's matrix */
Idct makeIdct(int n);

/**
 * libjpeg's reduced transforms give each output sample the mean of the 8 / n
 * samples of the full 8-point transform it stands for, which weighs
 * frequency k by sin(k m pi / 16) / (m sin(k pi / 16)), m = 8 / n, against
 * the n-point transform of the same coefficients (cos(k pi / 16) at 4/8):
 * the weights are folded into the kept quantisers, so that the pictures
 * agree where a block has no coefficients beyond the kept n x n.
 */
double reducedWeight(int n, int k);

/** @return eighths as the coefficients kept on each side of a block; 0 for a scale not decoded here */
inline int keptSide(int eighths)
{
    return eighths == 1 || eighths == 2 || eighths == 4 ? eighths : 0;
}

inline int ceilDiv(qint64 a, qint64 b)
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

} // namespace progressive

struct ProgressiveJpeg::State {
    /** One component: its place in the frame, its coefficients, its samples while rows are made. */
    struct Component {
        int id = 0;
        int h = 1;
        int v = 1;
        int quantTable = 0;
        progressive::Grid grid;
        progressive::Zeroed<quint64> nonzero; ///< bit k: zig-zag coefficient k is nonzero
        progressive::Zeroed<qint16> coefs;    ///< the kept n x n of each block, row by row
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

    progressive::ByteSource source;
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
    std::array<progressive::HuffmanSpec, 4> dcSpecs{};
    std::array<progressive::HuffmanSpec, 4> acSpecs{};
    std::array<progressive::Huffman, 4> dcTables{};
    std::array<progressive::Huffman, 4> acTables{};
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
    progressive::Idct idct;
    int outW = 0;
    int outH = 0;
    int nextRow = 0;
    int imcuRow = -1; ///< the iMCU row whose samples are current
    std::vector<uchar> cbRow;
    std::vector<uchar> crRow;
    std::vector<int> columnSums; ///< a chroma row's vertical sums, with an edge column repeated at each side

    explicit State(progressive::ByteSource from, int scale);

    // --- bytes and markers --------------------------------------------------

    int byte()
    {
        const int b = source.next();
        if (b < 0) {
            progressive::failWith("the data ends before the picture is complete");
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
            progressive::failWith("the data ends before the picture is complete");
        }
        return code;
    }

    /**
     * @return the body of a segment whose length comes next. skipped: a
     * segment only passed over (APPn, COM, DNL), whose length under 2 libjpeg
     * takes as no body at all, going on from just after it.
     */
    QByteArray segment(bool skipped = false);

    static int at(const QByteArray &body, qsizetype i)
    {
        if (i >= body.size()) {
            progressive::failWith("bad marker length");
        }
        return static_cast<uchar>(body[i]);
    }

    void readHuffmanTables(const QByteArray &body);
    void readQuantTables(const QByteArray &body);
    void readRestartInterval(const QByteArray &body);
    void readFrame(int code, const QByteArray &body);
    /** Handles a marker that may stand between segments. @return false for a start of scan or the end of the picture */
    bool tableMarker(int code);

    // --- the header -----------------------------------------------------------

    /** @return whether the picture is one to decode here; throws where the header cannot be read */
    bool header();
    void layOut();

    // --- scans ----------------------------------------------------------------

    /**
     * Reads a scan header and checks it against the rules of progression.
     * first: the first scan, read with the header, where a missing Huffman
     * table leaves the picture to libjpeg (which has standard ones) rather
     * than failing. @return false only then
     */
    bool scanHeader(bool first);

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

    int decode(const progressive::Huffman &table)
    {
        const quint16 entry = table.look[bits >> (64 - progressive::LookBits)];
        if (entry != 0) {
            take(entry >> 8);
            return entry & 0xFF;
        }
        int length = progressive::LookBits + 1;
        qint32 code = static_cast<qint32>(bits >> (64 - length));
        while (code > table.maxCode[length]) {
            ++length;
            code = static_cast<qint32>(bits >> (64 - length));
        }
        if (length > 16) {
            progressive::failWith("a bad Huffman code");
        }
        take(length);
        const int index = table.offset[length] + code;
        return table.values[index & 0xFF];
    }

    /** Fails where the decoding went on past the end of the entropy-coded data. */
    void checkPadding() const
    {
        if (paddingBits > bitCount) {
            progressive::failWith("the entropy-coded data ends before its blocks do");
        }
    }

    /** Ends an interval of entropy-coded data: @return the marker after it */
    inline int endOfData();
    inline void restart(int &expected);
    void dcFirst(Component &component, size_t block);
    void dcRefine(Component &component, size_t block);
    void acFirst(Component &component, size_t block);

    /**
     * Passes over count bits (up to 64). Flattened, so that the refill
     * inlines here, in the refinement pass's loop, whatever else the file
     * holds: left to itself the compiler inlines it or not by the size of
     * the whole file, some 2% of a progressive decoding's time.
     */
    [[gnu::flatten]] void skip(int count)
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
    [[gnu::always_inline]] inline void correct(quint64 due, qint16 *kept);

    [[gnu::target_clones("popcnt", "default")]] void acRefine(Component &component, size_t block);

    using BlockStep = void (State::*)(Component &, size_t);

    /** Decodes the scan whose header was read, up to the marker after its data. @return that marker */
    int scan();
    void scans();

    // --- rows -------------------------------------------------------------------

    int planeRows(const Component &component) const { return component.v * n; }
    qsizetype planeStride(const Component &component) const { return qsizetype(component.grid.allocW) * n; }

    /** The samples of iMCU row imcu into the component's rows from first on. */
    void samples(Component &component, int imcu, int first);

    /** @return whether the component's rows are filtered with the rows above and below them */
    bool needsContext(int c) const { return c > 0 && vMax == 2; }

    /**
     * Makes iMCU row imcu current in every component; chroma filtered down
     * its columns keeps the last row before it and the next iMCU row too.
     */
    inline void advanceTo(int imcu);

    /** @return the component's row y of its scaled samples, clamped to the picture as libjpeg repeats its edges */
    inline const uchar *planeRow(const Component &component, int y) const;

    /** One chroma row upsampled to the luma grid with libjpeg's triangle filters. */
    inline void upsample(const Component &chroma, int y, uchar *out);

    void row(uchar *out);
};

} // namespace imageman
