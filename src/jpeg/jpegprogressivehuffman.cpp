/*
 * Takes Huffman tables from DHT segments to the form decode() searches. readHuffmanTables() only
 * checks and stores counts and symbols in dcSpecs or acSpecs; buildHuffman() separately assigns
 * the canonical codes and fills the lookahead table and per-length limits. Malformed input throws
 * through failWith().
 */
#include "jpegprogressive_p.h"

namespace imageman {

using namespace progressive;

void progressive::buildHuffman(const HuffmanSpec &spec, bool dc, Huffman &table)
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
        // Counts of 1 at length 2 and 2 at length 3 give codes 00, 010, 011; offset[3] is 1 - 2 =
        // -1, so code 010 finds symbol 1.
        table.offset[length] = index - code;
        for (int i = 0; i < count; ++i, ++index, ++code) {
            // A code that does not fit its length: the table claims more codes than there are.
            if (code >= 1 << length) {
                failWith("bad Huffman table");
            }
            if (dc && spec.values[index] > 15) {
                failWith("bad Huffman table");
            }
            // Each prefix starting with the code gets its entry: 010 fills 256 to 383.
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
        // With -1, decode() passes over a length without codes.
        table.maxCode[length] = count > 0 ? code - 1 : -1;
        code <<= 1;
    }
    // Stops decode()'s search at 17, which it rejects as a bad code.
    table.maxCode[17] = 0x7FFFFFFF;
}

void ProgressiveJpeg::State::readHuffmanTables(const QByteArray &body)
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
        // Sixteen counts can sum to 4080, past the 256 values.
        if (total > 256) {
            failWith("bad Huffman table");
        }
        for (int s = 0; s < total; ++s) {
            spec.values[s] = static_cast<quint8>(at(body, i++));
        }
        // Stored only once read whole, replacing any earlier table in that slot.
        spec.defined = true;
        (index & 0x10 ? acSpecs : dcSpecs)[index & 3] = spec;
    }
}

} // namespace imageman
