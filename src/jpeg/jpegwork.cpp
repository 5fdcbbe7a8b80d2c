/*
 * Bounds the work of a JPEG's scans before they are decoded. start() works out from the frame's
 * size and sampling how many blocks a scan of each component covers and sets the visit limit;
 * admit() then checks each scan against the coefficient bits already coded and that limit. It must
 * run after start(), in the file's scan order, and it changes the shared state only once every
 * check has passed, so a refused scan leaves no trace.
 */
#include "jpegwork.h"

#include <algorithm>

namespace imageman {

void JpegScanWork::start(int width, int height, int components, const int *h, const int *v, bool progressive)
{
    m_components = std::clamp(components, 0, 4);
    m_progressive = progressive;
    int hMax = 1;
    int vMax = 1;
    for (int c = 0; c < m_components; ++c) {
        hMax = std::max(hMax, h[c]);
        vMax = std::max(vMax, v[c]);
    }
    const qint64 mcusX = (qint64(width) + 8 * hMax - 1) / (8 * hMax);
    const qint64 mcusY = (qint64(height) + 8 * vMax - 1) / (8 * vMax);
    qint64 total = 0;
    for (int c = 0; c < m_components; ++c) {
        const int hc = std::max(h[c], 1);
        const int vc = std::max(v[c], 1);
        // A lone scan covers only blocks that hold samples, an interleaved one whole MCUs. At
        // width 17 with h 2 of hMax 2, that is 3 blocks across against 2 MCUs * 2 = 4.
        const qint64 samplesX = (qint64(width) * hc + hMax - 1) / hMax;
        const qint64 samplesY = (qint64(height) * vc + vMax - 1) / vMax;
        m_blocks[c] = ((samplesX + 7) / 8) * ((samplesY + 7) / 8);
        m_interleavedPerComponent[c] = mcusX * mcusY * hc * vc;
        total += m_blocks[c];
        m_bits[c].fill(-1);
    }
    m_visits = 0;
    m_scans = 0;
    m_limit = BaseVisits + VisitsPerBlock * total;
}

const char *JpegScanWork::admit(int count, const int *components, int ss, int se, int ah, int al)
{
    if (count < 1 || count > m_components) {
        return "a scan of no components";
    }
    // With ah and al 0, the first scan leaves all 64 entries at 0, so a second scan of the
    // component is refused below.
    if (!m_progressive) {
        // A sequential scan codes its components whole, whatever its header says.
        ss = 0;
        se = 63;
        ah = 0;
        al = 0;
    }
    if (ss < 0 || se > 63 || ss > se || (ss == 0 && m_progressive && se != 0) || al > 13
        || (ah != 0 && al != ah - 1)) {
        return "a scan that breaks the rules of progression";
    }
    qint64 blocks = 0;
    for (int i = 0; i < count; ++i) {
        const int c = components[i];
        if (c < 0 || c >= m_components) {
            return "a scan of a component the frame does not have";
        }
        // In the frame's order, each once: libjpeg takes some other orders and a component twice, some not.
        if (i > 0 && c <= components[i - 1]) {
            return "a scan whose components are not in the frame's order";
        }
        std::array<qint8, 64> &bits = m_bits[size_t(c)];
        // AC coefficients may come only after the component's DC.
        if (ss > 0 && bits[0] < 0) {
            return "a scan that breaks the rules of progression";
        }
        for (int k = ss; k <= se; ++k) {
            // A first scan of bits already coded would be decoded again and again, each time over every block.
            if (ah == 0 ? bits[size_t(k)] >= 0 : bits[size_t(k)] != ah) {
                return "a scan that codes coefficients already coded";
            }
        }
        blocks += count == 1 ? m_blocks[size_t(c)] : m_interleavedPerComponent[size_t(c)];
    }
    if (m_visits + blocks > m_limit) {
        return "more scans than the picture's size can need";
    }
    // The next refinement must start from al: after a first scan with al 2, only ah 2, al 1
    // passes, and repeating it finds 1 and fails.
    for (int i = 0; i < count; ++i) {
        std::array<qint8, 64> &bits = m_bits[size_t(components[i])];
        std::fill(bits.begin() + ss, bits.begin() + se + 1, static_cast<qint8>(al));
    }
    m_visits += blocks;
    ++m_scans;
    return nullptr;
}

} // namespace imageman
