#pragma once

#include <QtGlobal>

#include <array>

namespace imageman {

/**
 * The work a JPEG's scans may ask of a decoder, and the order they may come
 * in. Each scan passes over every block of its components, however few bytes
 * it holds, so a file can ask for hours of work a few bytes a scan: a scan
 * is refused when it codes again a coefficient bit already coded (a band coded
 * twice, a refinement out of turn), or when the blocks of all scans so far
 * pass the bound. libjpeg's progress monitor and the own progressive decoder
 * ask the same of each scan, so that both take or refuse a file alike.
 */
class JpegScanWork {
public:
    /** Block visits every picture may take, however small: a long but honest scan script of a small picture. */
    static constexpr qint64 BaseVisits = 4'000'000;
    /** Block visits a picture may take for each of its blocks: libjpeg's simple progression takes 5 to 6. */
    static constexpr qint64 VisitsPerBlock = 12;

    /**
     * Starts a frame: its size, components (1 to 4) and each one's sampling.
     * A sequential frame codes each component once, whole.
     */
    void start(int width, int height, int components, const int *h, const int *v, bool progressive);

    /**
     * Admits one scan of count components (their indices in the frame) coding
     * zig-zag positions ss to se, refining from bit ah (0: first) down to al.
     * @return nullptr when it may be decoded, else why not
     */
    const char *admit(int count, const int *components, int ss, int se, int ah, int al);

    /** @return the block visits of the scans admitted so far */
    qint64 visits() const { return m_visits; }
    /** @return the block visits this frame may take */
    qint64 limit() const { return m_limit; }
    /** @return the scans admitted so far */
    int scans() const { return m_scans; }

private:
    int m_components = 0;
    bool m_progressive = false;
    std::array<qint64, 4> m_blocks{};     ///< each component's own blocks, as a scan of it alone covers them
    qint64 m_interleavedPerComponent[4]{}; ///< blocks of a component in an interleaved scan, MCUs padded
    std::array<std::array<qint8, 64>, 4> m_bits{}; ///< the lowest bit coded of each coefficient; -1 before any
    qint64 m_visits = 0;
    qint64 m_limit = 0;
    int m_scans = 0;
};

} // namespace imageman
