/*
 * Reads the scans of a progressive JPEG into the coefficient store, keeping just the coefficients
 * that the reduced size needs. scanHeader() checks a header and prepares the tables, scan() picks
 * one of four block decoders and runs it over the blocks in file order, and scans() repeats this
 * until the end-of-image marker. The block decoders share the bit reader, eobRun and the band
 * limits, which scan() resets or derives from the header, so a header must be accepted before its
 * scan runs. The nonzero masks cover coefficients that are not kept too, because later refinement
 * scans hold bits for them.
 */
#include "jpegprogressive_p.h"

#include "jpegmarkers.h"

#include <bit>

namespace imageman {

using namespace progressive;

namespace {

/** @return how many bits are set, without a library call on processors that may lack the instruction */
[[gnu::always_inline]] inline int bitsSet(quint64 x)
{
    return std::popcount(x);
}

/** For each byte and rank, the position of the set bit with rank set bits below it (8: none). */
constexpr std::array<std::array<quint8, 8>, 256> BitOfRank = [] {
    // Byte 0x16 has bits 1, 2 and 4 set, so its entry is 1, 2, 4 and then 8 five times.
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
    // For x = 0x0105 (bits 0, 2 and 8) byte 0 of running is 2 and the others are 3. With rank 2
    // only byte 0 is at most the rank, so the bit is the first one of byte 1: position 8. With
    // rank 3 all eight bytes qualify and the answer is 64.
    const quint64 running = counts * Ones; // byte i: the set bits of bytes 0 to i
    // The bytes whose running count is at most rank, which come first; no byte borrows from the next.
    const quint64 atMost = ((quint64(rank) * Ones) | Highs) - running;
    // The multiplication adds the eight flags into the top byte. As running never falls from byte
    // to byte, that count is also the index of the first byte to pass rank.
    const int byte = static_cast<int>((((atMost & Highs) >> 7) * Ones) >> 56);
    if (byte >= 8) {
        return 64;
    }
    const int before = byte == 0 ? 0 : static_cast<int>((running >> (8 * (byte - 1))) & 0xFF);
    return byte * 8 + BitOfRank[(x >> (8 * byte)) & 0xFF][rank - before];
}

} // namespace

bool ProgressiveJpeg::State::scanHeader(bool first)
{
    // The body is a count, two bytes for each component and three closing bytes, so 10 bytes for
    // three components. The checks rely on failWith() not returning: the code after them uses the
    // values as indexes.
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

    // DC travels alone in its band but may interleave components; an AC band belongs to one
    // component. A refinement (ah not 0) adds exactly one bit, so al must be ah - 1.
    const bool dcBand = ss == 0;
    bool bad = dcBand ? se != 0 : (ss > se || se > 63 || scanCount != 1);
    bad = bad || (ah != 0 && al != ah - 1) || al > 13;
    if (bad) {
        failWith("a scan that breaks the rules of progression");
    }
    for (int i = 0; i < scanCount; ++i) {
        const int c = scanComponents[i];
        const int table = dcBand ? components[c].dcTable : components[c].acTable;
        // DC refinement reads bare bits and needs no table; AC refinement still codes its runs
        // with one.
        const bool needsTable = !dcBand || ah == 0;
        if (needsTable && table > 3) {
            failWith("bad Huffman table index");
        }
        if (needsTable && !(dcBand ? dcSpecs : acSpecs)[table].defined) {
            if (first) {
                // Only the first scan can end in false, and it does so before layOut() has run.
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
        // A negative entry means no scan has brought that coefficient yet; a component's DC has to
        // come before its AC.
        if (!dcBand && component.coefBits[0] < 0) {
            failWith("a scan that breaks the rules of progression");
        }
        for (int k = ss; k <= se; ++k) {
            // coefBits holds the al of the last scan for each position. After a first scan with al
            // 2, the next must have ah 2 and al 1, then ah 1 and al 0.
            const int expected = std::max(component.coefBits[k], 0);
            if (ah != expected) {
                failWith("a scan that breaks the rules of progression");
            }
            component.coefBits[k] = al;
        }
        // The table is captured at the component's first scan, so a later redefinition in the file
        // does not alter it. Only the n by n low frequencies are taken, from rows of 8.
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
        // Decoding tables are built anew at each scan that uses them, because the file may
        // redefine a table between scans.
        if (dcBand && ah == 0) {
            buildHuffman(dcSpecs[component.dcTable], true, dcTables[component.dcTable]);
        } else if (!dcBand) {
            buildHuffman(acSpecs[component.acTable], false, acTables[component.acTable]);
        }
    }
    return true;
}

// Ends a run of entropy-coded data and returns the marker after it, either the one the bit reader
// already met or the next in the file. The bit state is cleared so that the following data starts
// afresh.
inline int ProgressiveJpeg::State::endOfData()
{
    checkPadding();
    const int code = marker >= 0 ? marker : nextMarker();
    bits = 0;
    bitCount = 0;
    paddingBits = 0;
    marker = -1;
    return code;
}

// Restart markers count 0 to 7 and wrap. Predictors and the end-of-band run start over, as nothing
// carries across a restart.
inline void ProgressiveJpeg::State::restart(int &expected)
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

void ProgressiveJpeg::State::dcFirst(Component &component, size_t block)
{
    need();
    const int s = decode(dcTables[component.dcTable]);
    const int diff = extend(take(s), s);
    // Unsigned arithmetic lets a negative difference wrap without overflow: predictor 5 and diff
    // -3 give 2, stored as 4 when al is 1.
    component.predictor += static_cast<quint32>(diff);
    component.coefs[block * size_t(n * n)]
        = static_cast<qint16>(static_cast<quint16>(component.predictor << al));
}

void ProgressiveJpeg::State::dcRefine(Component &component, size_t block)
{
    if (takeBit()) {
        qint16 &dc = component.coefs[block * size_t(n * n)];
        // Setting the bit is right for negative values too: -4 | 1 is -3 in two's complement.
        dc = static_cast<qint16>(dc | (1 << al));
    }
}

// Decodes one block's band in a first AC scan. Each code gives a run r of zeros and a size s; size
// 0 means either sixteen zeros (r 15) or the end of the band for a number of blocks, which eobRun
// carries into the next calls.
void ProgressiveJpeg::State::acFirst(Component &component, size_t block)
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
            // The run can carry k past the band, up to 63 + 15 = 78. slotOf has to answer for such
            // indexes, and the shift below is held to 63.
            k += r;
            const int value = extend(take(s), s);
            const auto coef = static_cast<qint16>(static_cast<quint16>(static_cast<unsigned>(value) << al));
            const int slot = slotOf[k];
            if (slot != NotKept) {
                kept[slot] = coef;
            }
            // The shift can push every bit out of the 16: value 8 with al 13 becomes 0 and must
            // not be marked.
            if (coef != 0) {
                nonzero |= quint64(1) << std::min(k, 63);
            }
        } else if (r == 15) {
            k += 15;
        } else {
            // This block is already counted off: r 3 with extra bits 5 leaves 8 + 5 - 1 = 12 more
            // blocks to pass over.
            eobRun = (1 << r) + take(r) - 1;
            break;
        }
    }
}

// Reads one correction bit for each position in due, in ascending order. All of them must be
// consumed, kept or not, or the next code would be read from the wrong place.
inline void ProgressiveJpeg::State::correct(quint64 due, qint16 *kept)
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
        // The first bit read is the highest of chunk, so rank runs down while the positions run
        // up.
        for (int rank = nearCount - 1; near != 0; --rank) {
            const int k = std::countr_zero(near);
            near &= near - 1;
            const int slot = slotOf[k];
            if (((chunk >> rank) & 1) != 0 && slot != NotKept) {
                qint16 &coef = kept[slot];
                if ((coef & bit) == 0) {
                    // The correction moves away from zero: with al 0, 4 becomes 5 and -4 becomes
                    // -5.
                    coef = static_cast<qint16>(coef >= 0 ? coef + bit : coef - bit);
                }
            }
        }
    }
    skip(bitsSet(due & ~nearPositions));
}

// Refines one block's band. New coefficients and correction bits for the old ones are interleaved,
// so each code is handled in file order: its sign bit, then the corrections up to the target, then
// the new value. k then moves past that value, so it is not corrected in the same scan.
[[gnu::target_clones("popcnt", "default")]] void ProgressiveJpeg::State::acRefine(Component &component, size_t block)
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
                // Unlike in acFirst(), this block is still included, because its remaining
                // corrections are read below before eobRun is lowered.
                eobRun = (1 << r) + take(r);
                break;
            }
            // Past r zero coefficients to the next zero one, correcting the nonzero ones on the way;
            // past the band when it has too few.
            // k is at most se, within the 64 positions.
            const quint64 inBand = scanBand & (~quint64(0) << k);
            const quint64 zeros = ~nonzero & inBand;
            // With k 1, r 2 and nonzero positions 2 and 4, the zeros are 1, 3, 5 and on, so the
            // target is 5 and positions 2 and 4 are corrected on the way.
            const int next = r == 0 ? (zeros != 0 ? std::countr_zero(zeros) : 64) : setBitOfRank(zeros, r);
            const int target = std::min(next, se + 1);
            correct(nonzero & inBand & before(target), kept);
            k = target;
            if (value != 0) {
                const int slot = slotOf[k];
                if (slot != NotKept) {
                    kept[slot] = static_cast<qint16>(value);
                }
                // k can be se + 1 here, at most 64, so the shift is held to 63.
                nonzero |= quint64(1) << std::min(k, 63);
            }
        }
    }
    if (eobRun > 0) {
        correct(nonzero & scanBand & from(k), kept);
        --eobRun;
    }
}

int ProgressiveJpeg::State::scan()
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
    // One bit for each position of the band: ss 1 and se 5 give 0x3E.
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
        // Tested before an MCU and not after one, so no marker is expected once the last MCU is
        // done. With an interval of 4, the first comes before the fifth MCU.
        if (toRestart == 0) {
            restart(expected);
            toRestart = restartInterval;
        }
        --toRestart;
    };
    if (scanCount == 1) {
        // One component: its own blocks, row by row, an MCU each.
        Component &component = components[scanComponents[0]];
        // Only blocksW by blocksH blocks are coded here, but the store is allocW wide, so the row
        // offset uses allocW. The interleaved branch walks whole MCUs instead.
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

// Starts with scan(), so the first header must already have been accepted by scanHeader(true).
// Tables between scans are taken in before the next header, which may depend on them.
void ProgressiveJpeg::State::scans()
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

} // namespace imageman
