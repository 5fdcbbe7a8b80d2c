/*
 * Makes JPEGs with chosen properties for tests and reads them back through libjpeg. make
 * compresses pixels, truncated and progressiveFrom carry stored coefficients into a new file
 * without touching pixels, and withRecodedScans splices raw segments into finished bytes. The
 * functions that call libjpeg first install failingErrors and then a setjmp, so that an error or a
 * warning ends in cleanup and an empty result. progressiveFrom uses libjpeg just for reading;
 * ScanCoder, BitWriter and putSegment then produce the markers and entropy-coded bits. Several
 * results are function-local statics, so these functions must not run on two threads at once.
 */
#include "jpegmaker.h"

#include <QRandomGenerator>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstdlib>
#include <utility>

namespace jpegmaker {
namespace {

// errors has to stay the first member: the handlers receive a pointer to it and cast that back to
// Failing to reach jump.
struct Failing {
    jpeg_error_mgr errors{};
    std::jmp_buf jump{};
};

// Call this before jpeg_create_compress or jpeg_create_decompress, which can already report an
// error and which keep the err pointer set here. failing must outlive info, and its jump must be
// filled by setjmp before the first libjpeg call.
void failingErrors(jpeg_common_struct &info, Failing &failing)
{
    // jpeg_std_error fills in the whole handler table, so the two replacements below have to come
    // after it.
    info.err = jpeg_std_error(&failing.errors);
    // libjpeg expects error_exit not to return. The default ends the process; this one jumps back
    // to the caller's setjmp instead.
    failing.errors.error_exit = [](j_common_ptr common) {
        // Setting JPEGMAKER_SAY in the environment prints libjpeg's own message before the jump,
        // which otherwise leaves no trace of the cause.
        if (qEnvironmentVariableIsSet("JPEGMAKER_SAY")) {
            (*common->err->output_message)(common);
        }
        std::longjmp(reinterpret_cast<Failing *>(common->err)->jump, 1);
    };
    // A warning is damage: the writer here made a stream libjpeg had to patch up.
    failing.errors.emit_message = [](j_common_ptr common, int level) {
        // libjpeg passes -1 for a corrupt-data warning and 0 or more for trace messages, which are
        // dropped.
        if (level < 0) {
            (*common->err->error_exit)(common);
        }
    };
}

} // namespace

// Sets the parameters in the order libjpeg needs, each step overriding defaults of the one before,
// and then feeds the picture row by row. The compressed bytes gather in a buffer that libjpeg
// allocates and this function frees on both ways out.
QByteArray make(const QImage &source, const Recipe &recipe)
{
    // RGB888 packs three bytes a pixel in the order JCS_RGB reads, so its scan lines can go to
    // libjpeg as they are. The grey copy serves recipes with one component.
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    jpeg_compress_struct info{};
    Failing failing;
    failingErrors(*reinterpret_cast<jpeg_common_struct *>(&info), failing);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    // Lives outside the jump: nothing with a destructor is made below the setjmp.
    std::vector<jpeg_scan_info> scans;
    // setjmp returns 0 when first called and 1 when failingErrors jumps back, whichever libjpeg
    // call below failed.
    if (setjmp(failing.jump)) {
        jpeg_destroy_compress(&info);
        std::free(out);
        return {};
    }
    jpeg_create_compress(&info);
    // With out null and size 0, libjpeg allocates the buffer and enlarges it as needed; freeing it
    // is left to the caller.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(image.width());
    info.image_height = static_cast<JDIMENSION>(image.height());
    info.input_components = recipe.components;
    info.in_color_space = recipe.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Reads in_color_space to choose the stored components, so the input fields must be set first.
    // It also resets sampling, tables and scan script, so the recipe's choices must come after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, recipe.quality, TRUE);
    // Runs after jpeg_set_quality so that the recipe's tables replace those made from the quality.
    // The 100 is a percentage, which leaves the values unscaled.
    for (size_t t = 0; t < recipe.quant.size(); ++t) {
        // FALSE: values over 255 stay, written as 16-bit tables.
        jpeg_add_quant_table(&info, static_cast<int>(t), recipe.quant[t].data(), 100, FALSE);
    }
    // The chroma components keep the 1x1 from the defaults. With h and v both 2 an MCU covers 16 x
    // 16 pixels and holds four luma blocks and one block of each chroma component.
    info.comp_info[0].h_samp_factor = recipe.h;
    info.comp_info[0].v_samp_factor = recipe.v;
    info.restart_interval = static_cast<unsigned>(recipe.restartMcus);
    info.dct_method = JDCT_ISLOW;
    if (recipe.progressive) {
        if (recipe.scans.empty()) {
            jpeg_simple_progression(&info);
        } else {
            for (const Scan &scan : recipe.scans) {
                jpeg_scan_info s{};
                s.comps_in_scan = static_cast<int>(scan.components.size());
                // component_index has room for four entries, the most components one scan may
                // have.
                for (size_t i = 0; i < scan.components.size(); ++i) {
                    s.component_index[i] = scan.components[i];
                }
                s.Ss = scan.ss;
                s.Se = scan.se;
                s.Ah = scan.ah;
                s.Al = scan.al;
                scans.push_back(s);
            }
            // libjpeg keeps the pointer and not a copy, so it is taken after the last push_back
            // and scans must live until compression finishes.
            info.scan_info = scans.data();
            info.num_scans = static_cast<int>(scans.size());
        }
    }
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline itself, which is what ends the loop.
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        JSAMPROW row = const_cast<uchar *>(recipe.components == 1 ? grey.constScanLine(y) : image.constScanLine(y));
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Writes what is still buffered and sets out and size to their final values, so the bytes can
    // be copied only after this.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray bytes(reinterpret_cast<const char *>(out), static_cast<qsizetype>(size));
    std::free(out);
    return bytes;
}

// Reads the quantised coefficients without decoding to pixels; the scans of a progressive file
// arrive already merged. Only the component's own blocks are copied, whereas truncated and
// progressiveFrom also visit the MCU padding.
Coefficients coefficients(const QByteArray &jpeg)
{
    jpeg_decompress_struct info{};
    Failing failing;
    failingErrors(*reinterpret_cast<jpeg_common_struct *>(&info), failing);
    // Static because an ordinary local changed after setjmp has an indeterminate value after
    // longjmp. It is cleared on entry, as it outlives the call.
    static Coefficients result;
    result = {};
    if (setjmp(failing.jump) == 0) {
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                     static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&info, TRUE);
        jvirt_barray_ptr *arrays = jpeg_read_coefficients(&info);
        for (int c = 0; c < info.num_components; ++c) {
            const jpeg_component_info &component = info.comp_info[c];
            Coefficients::Component out;
            out.blocksW = static_cast<int>(component.width_in_blocks);
            out.blocksH = static_cast<int>(component.height_in_blocks);
            for (int by = 0; by < out.blocksH; ++by) {
                // Fetches one block row of the virtual array, hence row[0] below. The final FALSE
                // says that the row will not be written to.
                JBLOCKARRAY row = (*info.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&info), arrays[c],
                                                                   static_cast<JDIMENSION>(by), 1, FALSE);
                for (int bx = 0; bx < out.blocksW; ++bx) {
                    std::array<short, 64> block{};
                    for (int k = 0; k < 64; ++k) {
                        block[size_t(k)] = row[0][bx][k];
                    }
                    out.blocks.push_back(block);
                }
            }
            result.components.push_back(std::move(out));
        }
        jpeg_finish_decompress(&info);
        result.read = true;
    } else {
        // Drops the components gathered before the failure, so read is true only together with a
        // complete set.
        result = {};
    }
    jpeg_destroy_decompress(&info);
    // Hands the result out and leaves the static empty, so that no coefficients stay in memory
    // between calls.
    return std::exchange(result, Coefficients());
}

// Clears coefficients in the source's own arrays and has the compressor write those arrays out.
// Both libjpeg objects therefore have to stay alive until the output is finished.
QByteArray truncated(const QByteArray &jpeg, int kept)
{
    jpeg_decompress_struct in{};
    jpeg_compress_struct out{};
    Failing failingIn;
    Failing failingOut;
    failingErrors(*reinterpret_cast<jpeg_common_struct *>(&in), failingIn);
    failingErrors(*reinterpret_cast<jpeg_common_struct *>(&out), failingOut);
    unsigned char *bytes = nullptr;
    unsigned long size = 0;
    // Each object jumps to its own buffer, and both are filled before the first libjpeg call. A
    // jump to either makes the condition true, and the one branch cleans up both objects.
    if (setjmp(failingIn.jump) || setjmp(failingOut.jump)) {
        jpeg_destroy_compress(&out);
        jpeg_destroy_decompress(&in);
        std::free(bytes);
        return {};
    }
    jpeg_create_decompress(&in);
    jpeg_create_compress(&out);
    jpeg_mem_src(&in, reinterpret_cast<const unsigned char *>(jpeg.constData()), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&in, TRUE);
    jvirt_barray_ptr *arrays = jpeg_read_coefficients(&in);
    for (int c = 0; c < in.num_components; ++c) {
        const jpeg_component_info &component = in.comp_info[c];
        // Every block libjpeg holds, the MCU padding too: the padding's coefficients are decoded and kept alike.
        const JDIMENSION rows = (component.height_in_blocks + component.v_samp_factor - 1)
                                / component.v_samp_factor * component.v_samp_factor;
        for (JDIMENSION by = 0; by < rows; ++by) {
            // TRUE announces that the row will be changed, so that libjpeg keeps the changes if it
            // swaps the array out.
            JBLOCKARRAY row = (*in.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&in), arrays[c], by, 1, TRUE);
            const JDIMENSION cols = (component.width_in_blocks + component.h_samp_factor - 1)
                                    / component.h_samp_factor * component.h_samp_factor;
            for (JDIMENSION bx = 0; bx < cols; ++bx) {
                for (int k = 0; k < 64; ++k) {
                    // k / 8 is the row and k % 8 the column within the block. With kept 4, k = 27
                    // (row 3, column 3) stays and k = 28 (row 3, column 4) is cleared.
                    if (k / 8 >= kept || k % 8 >= kept) {
                        row[0][bx][k] = 0;
                    }
                }
            }
        }
    }
    jpeg_mem_dest(&out, &bytes, &size);
    // Takes over size, sampling and quantisation tables and resets the rest to defaults, so
    // optimize_coding is set afterwards. Without a scan script the output is sequential.
    jpeg_copy_critical_parameters(&in, &out);
    out.optimize_coding = TRUE;
    jpeg_write_coefficients(&out, arrays);
    // The coefficients are read from the arrays during this call. The arrays belong to in, which
    // may be finished only after it.
    jpeg_finish_compress(&out);
    jpeg_finish_decompress(&in);
    jpeg_destroy_compress(&out);
    jpeg_destroy_decompress(&in);
    QByteArray result(reinterpret_cast<const char *>(bytes), static_cast<qsizetype>(size));
    std::free(bytes);
    return result;
}

QImage decode(const QByteArray &jpeg, int eighths)
{
    jpeg_decompress_struct info{};
    Failing failing;
    failingErrors(*reinterpret_cast<jpeg_common_struct *>(&info), failing);
    static QImage image;
    image = QImage();
    if (setjmp(failing.jump) == 0) {
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                     static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&info, TRUE);
        // The scale must be set between jpeg_read_header, which resets it, and
        // jpeg_start_decompress, which computes the output size from it. A width of 101 at 4
        // eighths becomes 51, as libjpeg rounds up.
        info.scale_num = static_cast<unsigned>(eighths);
        info.scale_denom = 8;
        info.out_color_space = JCS_RGB;
        info.dct_method = JDCT_ISLOW;
        jpeg_start_decompress(&info);
        image = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
                       QImage::Format_RGB888);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = image.scanLine(static_cast<int>(info.output_scanline));
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
    } else {
        image = QImage();
    }
    jpeg_destroy_decompress(&info);
    return std::exchange(image, QImage());
}

// The same arguments give the same picture, because the random numbers come from the seed and are
// drawn in pixel order.
QImage photo(int w, int h, quint32 seed, int grain)
{
    QImage image(w, h, QImage::Format_RGB888);
    QRandomGenerator random(seed);
    const int base = int(random.bounded(200)) + 20;
    for (int y = 0; y < h; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            if (grain < 0) {
                line[3 * x] = static_cast<uchar>(base);
                line[3 * x + 1] = static_cast<uchar>(255 - base);
                line[3 * x + 2] = static_cast<uchar>(base / 2);
                continue;
            }
            // A diagonal ramp, a 29 x 17 checkerboard and noise centred on zero. In a 100 x 100
            // picture, pixel (50, 50) gets 40 + 60 + 40 = 140, and grain 24 moves that by at most
            // 12 either way.
            const int shade = 40 + (x + y) * 120 / (w + h) + ((x / 29 + y / 17) % 2) * 40
                              + int(random.bounded(grain + 1)) - grain / 2;
            // Tiles of 53 x 45 take the values -30, 0 and 30 in turn; the channels below add or
            // subtract them, which changes the hue and not just the brightness.
            const int patch = ((x / 53 + y / 45) % 3) * 30 - 30;
            line[3 * x] = static_cast<uchar>(qBound(0, shade + patch + x * 30 / w, 255));
            line[3 * x + 1] = static_cast<uchar>(qBound(0, shade - patch / 2, 255));
            line[3 * x + 2] = static_cast<uchar>(qBound(0, shade - patch + y * 30 / h, 255));
        }
    }
    return image;
}

// jpeg must be progressive and end with its end marker: the frame header is found by its marker FF
// C2, and the last two bytes are cut off and put back after the new scans.
QByteArray withRecodedScans(const QByteArray &jpeg, int count, int blocks)
{
    // An AC table (class 1, index 3) of one code, "0": an end-of-band run of 2^14 blocks and more.
    const QByteArray table = QByteArray::fromHex("ffc40014"
                                                 "13"
                                                 "01000000000000000000000000000000"
                                                 "e0");
    // The first component's identifier follows the marker (2 bytes), length (2), precision (1),
    // height (2), width (2) and component count (1), ten bytes in all.
    const QByteArray id = jpeg.mid(jpeg.indexOf("\xFF\xC2") + 10, 1);
    // Component 1 (its identifier as the frame gives it), band 63 to 63, bits 0.
    QByteArray scan = QByteArray::fromHex("ffda0008" "01") + id + QByteArray::fromHex("03" "3f3f00");
    // Each run is its code and 14 bits: fifteen bits, whole bytes of them and no more (libjpeg warns of bytes left over).
    const int runs = (blocks + (1 << 14) - 1) >> 14;
    scan += QByteArray((15 * runs + 7) / 8, '\0');
    QByteArray many = jpeg.chopped(2) + table;
    many.reserve(many.size() + qsizetype(count) * scan.size() + 2);
    for (int i = 0; i < count; ++i) {
        many += scan;
    }
    return many + QByteArray::fromHex("ffd9");
}

namespace {

// Maps a zig-zag position to the natural index row * 8 + column; position 2, for example, is index
// 8, row 1 and column 0.
constexpr int ZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                            12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                            35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                            58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

/** Every block libjpeg holds of a component, the MCU padding too, row by row. */
struct Plane {
    int h = 1;
    int v = 1;
    int quantTable = 0;
    int blocksW = 0; ///< its own blocks
    int blocksH = 0;
    // Width including the MCU padding; it is the row stride of blocks, so at multiplies by it and
    // not by blocksW.
    int paddedW = 0;
    std::vector<std::array<int, 64>> blocks; ///< natural order
    const std::array<int, 64> &at(int bx, int by) const { return blocks[size_t(by * paddedW + bx)]; }
};

// Gives 0 for 0, 1 for 1 and 3 for 5. The argument must not be negative, since shifting a negative
// number right does not reach zero.
int bitsOf(int magnitude)
{
    int n = 0;
    while (magnitude) {
        ++n;
        magnitude >>= 1;
    }
    return n;
}

/** Entropy-coded bytes: bits first in, stuffed, padded with ones. */
class BitWriter {
public:
    // Appends to the caller's array, which may also be written directly, but only after flush,
    // when no partial byte is waiting.
    explicit BitWriter(QByteArray &out) : m_out(out) { }
    void put(unsigned value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            m_byte = (m_byte << 1) | ((value >> i) & 1);
            if (++m_count == 8) {
                byteOut();
            }
        }
    }
    // Does nothing on a byte boundary. After the three bits 101 it completes the byte to 10111111.
    void flush()
    {
        while (m_count != 0) {
            put(1, 1);
        }
    }

private:
    void byteOut()
    {
        m_out += char(m_byte);
        // In entropy-coded data FF starts a marker unless 00 follows it.
        if (m_byte == 0xFF) {
            m_out += '\0';
        }
        m_byte = 0;
        m_count = 0;
    }
    QByteArray &m_out;
    unsigned m_byte = 0;
    int m_count = 0;
};

/** The one table of each class: DC symbols 0 to 15 in 4 or 5 bits, AC symbols 0 to 255 in 8 or 9. */
void putSymbol(BitWriter &bits, bool dc, int symbol)
{
    if (dc) {
        // Huffman codes made of ones alone are not allowed, so the 4-bit codes end at 1110 for
        // symbol 14 and symbol 15 takes 11110. The AC side does the same with 255 and 111111110.
        symbol < 15 ? bits.put(unsigned(symbol), 4) : bits.put(0x1E, 5);
    } else {
        symbol < 255 ? bits.put(unsigned(symbol), 8) : bits.put(0x1FE, 9);
    }
}

// Negative values are stored as value - 1 in the low size bits: -5 in 3 bits is -6 & 7 = 010, the
// inverse of 101 for 5.
void putValue(BitWriter &bits, int value, int size)
{
    if (size > 0) {
        bits.put(unsigned(value < 0 ? value - 1 : value) & ((1u << size) - 1), size);
    }
}

/** One scan's coding state, as T.81's progressive Huffman coding keeps it across blocks. */
struct ScanCoder {
    BitWriter &bits;
    const Scan &scan;
    // Blocks with nothing further to code that have not been written yet; flushRun turns them into
    // a single symbol.
    int eobRun = 0;
    std::vector<int> correction; ///< refinement bits waiting for the end-of-band run they belong to
    std::array<int, 4> predictors{};

    // Must run before another symbol is written, since the run belongs to earlier blocks. A run of
    // 5 gives n = 2, symbol 0x20 and the two bits 01, that is 4 + 1.
    void flushRun()
    {
        if (eobRun > 0) {
            const int n = bitsOf(eobRun) - 1;
            putSymbol(bits, false, n << 4);
            bits.put(unsigned(eobRun) & ((1u << n) - 1), n);
            eobRun = 0;
        }
        for (const int b : correction) {
            bits.put(unsigned(b), 1);
        }
        correction.clear();
    }

    // Codes one block's share of the scan: DC when the band starts at 0, otherwise AC, each as a
    // first pass (ah 0) or a refinement. AC output may be held back in eobRun and correction, so
    // the caller must end with flushRun.
    void block(const std::array<int, 64> &coefs, int component)
    {
        if (scan.ss == 0) {
            if (scan.ah == 0) {
                // The shift rounds down, so -5 >> 1 is -3, while the AC path below shifts
                // magnitudes and gets 2 from the same 5.
                const int value = coefs[0] >> scan.al; // arithmetic shift, as for DC
                const int diff = value - predictors[size_t(component)];
                predictors[size_t(component)] = value;
                const int size = bitsOf(std::abs(diff));
                putSymbol(bits, true, size);
                putValue(bits, diff, size);
            } else {
                bits.put(unsigned(coefs[0] >> scan.al) & 1, 1);
            }
            return;
        }
        std::array<int, 64> magnitude{};
        int lastNew = -1;
        for (int k = scan.ss; k <= scan.se; ++k) {
            magnitude[size_t(k)] = std::abs(coefs[size_t(ZigZag[k])]) >> scan.al;
            // A magnitude of exactly 1 means that the coefficient becomes nonzero at this bit. Of
            // the value 5, al 2 leaves 1, which is new, and al 1 leaves 2, which an earlier pass
            // has already announced.
            if (magnitude[size_t(k)] == 1) {
                lastNew = k;
            }
        }
        int run = 0;
        if (scan.ah == 0) {
            for (int k = scan.ss; k <= scan.se; ++k) {
                const int m = magnitude[size_t(k)];
                if (m == 0) {
                    ++run;
                    continue;
                }
                flushRun();
                // A symbol holds at most 15 zeros. A run of 20 becomes one 0xF0, which stands for
                // 16, and a remaining run of 4.
                for (; run > 15; run -= 16) {
                    putSymbol(bits, false, 0xF0);
                }
                const int size = bitsOf(m);
                putSymbol(bits, false, (run << 4) | size);
                putValue(bits, coefs[size_t(ZigZag[k])] < 0 ? -m : m, size);
                run = 0;
            }
            // 0x7FFF is the longest run that can be coded: 14 extra bits, all ones.
            if (run > 0 && ++eobRun == 0x7FFF) {
                flushRun();
            }
            return;
        }
        // Correction bits of coefficients that are already nonzero, kept until the symbol that has
        // to precede them is written.
        std::vector<int> pending;
        for (int k = scan.ss; k <= scan.se; ++k) {
            const int m = magnitude[size_t(k)];
            if (m == 0) {
                ++run;
                continue;
            }
            // Past the last new coefficient no 0xF0 is needed, because the end-of-band run covers
            // the remaining zeros.
            while (run > 15 && k <= lastNew) {
                flushRun();
                putSymbol(bits, false, 0xF0);
                run -= 16;
                for (const int b : pending) {
                    bits.put(unsigned(b), 1);
                }
                pending.clear();
            }
            if (m > 1) {
                pending.push_back(m & 1);
                continue;
            }
            flushRun();
            putSymbol(bits, false, (run << 4) | 1);
            // The sign, 1 for positive, comes straight after the symbol and before the correction
            // bits of the coefficients passed over.
            bits.put(coefs[size_t(ZigZag[k])] < 0 ? 0 : 1, 1);
            for (const int b : pending) {
                bits.put(unsigned(b), 1);
            }
            pending.clear();
            run = 0;
        }
        if (run > 0 || !pending.empty()) {
            correction.insert(correction.end(), pending.begin(), pending.end());
            // A block adds at most 63 bits, so at most 963 are ever waiting.
            if (++eobRun == 0x7FFF || correction.size() > 900) {
                flushRun();
            }
        }
    }
};

// The length counts its own two bytes but not the marker: a body of 6 bytes is written with length
// 8. It has 16 bits, so a body may have at most 65533 bytes.
void putSegment(QByteArray &out, int marker, const QByteArray &body)
{
    out += char(0xFF);
    out += char(marker);
    out += char((body.size() + 2) >> 8);
    out += char((body.size() + 2) & 0xFF);
    out += body;
}

} // namespace

// Copies coefficients and quantisers out of libjpeg, closes it, and then writes the file segment
// by segment: tables, frame, Huffman tables, restart interval and one header with data per scan.
// The script's component indices must exist in the source.
QByteArray progressiveFrom(const QByteArray &jpeg, const std::vector<Scan> &script, int restartMcus)
{
    jpeg_decompress_struct in{};
    Failing failing;
    failingErrors(*reinterpret_cast<jpeg_common_struct *>(&in), failing);
    // Static so that they keep defined values across a longjmp. quant is not cleared between
    // calls; quantUsed tells which of its tables belong to this one.
    static std::vector<Plane> planes;
    static std::array<std::array<int, 64>, 4> quant;
    static std::array<bool, 4> quantUsed;
    static QSize size;
    planes.clear();
    quantUsed = {};
    int mcusX = 0;
    int mcusY = 0;
    if (setjmp(failing.jump)) {
        jpeg_destroy_decompress(&in);
        return {};
    }
    jpeg_create_decompress(&in);
    jpeg_mem_src(&in, reinterpret_cast<const unsigned char *>(jpeg.constData()), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&in, TRUE);
    jvirt_barray_ptr *arrays = jpeg_read_coefficients(&in);
    size = QSize(int(in.image_width), int(in.image_height));
    // Rounds up to whole MCUs: a width of 100 with a factor of 2 gives (100 + 15) / 16 = 7.
    mcusX = int((in.image_width + 8 * in.max_h_samp_factor - 1) / (8 * in.max_h_samp_factor));
    mcusY = int((in.image_height + 8 * in.max_v_samp_factor - 1) / (8 * in.max_v_samp_factor));
    for (int c = 0; c < in.num_components; ++c) {
        const jpeg_component_info &component = in.comp_info[c];
        Plane plane;
        // With one component an MCU is a single block whatever the factors say, so they are
        // written as 1x1 and the plane gets no padding.
        plane.h = in.num_components == 1 ? 1 : component.h_samp_factor;
        plane.v = in.num_components == 1 ? 1 : component.v_samp_factor;
        plane.quantTable = component.quant_tbl_no;
        plane.blocksW = int(component.width_in_blocks);
        plane.blocksH = int(component.height_in_blocks);
        plane.paddedW = in.num_components == 1 ? plane.blocksW : mcusX * plane.h;
        const int paddedH = in.num_components == 1 ? plane.blocksH : mcusY * plane.v;
        plane.blocks.assign(size_t(plane.paddedW) * size_t(paddedH), {});
        const int heldW = int((component.width_in_blocks + component.h_samp_factor - 1) / component.h_samp_factor
                              * component.h_samp_factor);
        const int heldH = int((component.height_in_blocks + component.v_samp_factor - 1) / component.v_samp_factor
                              * component.v_samp_factor);
        // The two heights can differ for a one-component file: 3 blocks at factor 2 are held as 4
        // but needed as 3. The smaller bound stays inside both arrays.
        for (int by = 0; by < std::min(heldH, paddedH); ++by) {
            JBLOCKARRAY row = (*in.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&in), arrays[c],
                                                             JDIMENSION(by), 1, FALSE);
            for (int bx = 0; bx < std::min(heldW, plane.paddedW); ++bx) {
                for (int k = 0; k < 64; ++k) {
                    plane.blocks[size_t(by * plane.paddedW + bx)][size_t(k)] = row[0][bx][k];
                }
            }
        }
        for (int k = 0; k < 64; ++k) {
            quant[size_t(plane.quantTable)][size_t(k)] = component.quant_table->quantval[k];
        }
        quantUsed[size_t(plane.quantTable)] = true;
        planes.push_back(std::move(plane));
    }
    jpeg_finish_decompress(&in);
    // libjpeg is not called again below, so no jump can pass over the objects created from here
    // on.
    jpeg_destroy_decompress(&in);

    QByteArray out = QByteArray::fromHex("ffd8");
    for (int t = 0; t < 4; ++t) {
        if (!quantUsed[size_t(t)]) {
            continue;
        }
        const bool wide = std::any_of(quant[size_t(t)].begin(), quant[size_t(t)].end(), [](int q) { return q > 255; });
        QByteArray body(1, char((wide ? 0x10 : 0) | t));
        for (int k = 0; k < 64; ++k) {
            // The values were kept in natural order, but the file stores tables in zig-zag order.
            const int q = quant[size_t(t)][size_t(ZigZag[k])];
            if (wide) {
                body += char(q >> 8);
            }
            body += char(q & 0xFF);
        }
        putSegment(out, 0xDB, body);
    }
    QByteArray frame;
    frame += char(8);
    frame += char(size.height() >> 8);
    frame += char(size.height() & 0xFF);
    frame += char(size.width() >> 8);
    frame += char(size.width() & 0xFF);
    frame += char(planes.size());
    for (size_t c = 0; c < planes.size(); ++c) {
        // Components are numbered from 1 in the frame, and the scan headers below must use the
        // same numbers.
        frame += char(c + 1);
        frame += char((planes[c].h << 4) | planes[c].v);
        frame += char(planes[c].quantTable);
    }
    putSegment(out, 0xC2, frame);
    QByteArray dc(1, '\x00');
    // The decoder rebuilds the codes from these length counts and the order of the symbols, so
    // this table and the AC one must agree with putSymbol.
    dc += QByteArray::fromHex("0000000f010000000000000000000000");
    for (int s = 0; s < 16; ++s) {
        dc += char(s);
    }
    putSegment(out, 0xC4, dc);
    QByteArray ac(1, '\x10');
    ac += QByteArray::fromHex("00000000000000ff0100000000000000");
    for (int s = 0; s < 256; ++s) {
        ac += char(s);
    }
    putSegment(out, 0xC4, ac);
    if (restartMcus > 0) {
        putSegment(out, 0xDD, QByteArray(1, char(restartMcus >> 8)) + char(restartMcus & 0xFF));
    }
    for (const Scan &scan : script) {
        QByteArray header(1, char(scan.components.size()));
        for (const int c : scan.components) {
            header += char(c + 1);
            header += char(0x00);
        }
        header += char(scan.ss);
        header += char(scan.se);
        header += char((scan.ah << 4) | scan.al);
        putSegment(out, 0xDA, header);
        BitWriter bits(out);
        // A new coder for each scan starts with zero predictors and no open run.
        ScanCoder coder{bits, scan, 0, {}, {}};
        int mcu = 0;
        int restarts = 0;
        const auto beforeMcu = [&] {
            // Called before each MCU, so there is no marker ahead of the first or after the last.
            // With restartMcus 4 the markers come before MCUs 4 and 8, counted from 0.
            if (restartMcus > 0 && mcu > 0 && mcu % restartMcus == 0) {
                // The open run goes first because it still writes bits; then the byte is filled up
                // so that the marker starts on a byte boundary.
                coder.flushRun();
                bits.flush();
                out += char(0xFF);
                // The marker number cycles through 0 to 7, so the ninth restart uses D0 again.
                out += char(0xD0 + (restarts++ & 7));
                coder.predictors = {};
            }
            ++mcu;
        };
        // In a scan of one component an MCU is one block, and only the component's own blocks are
        // coded. The restart interval therefore counts blocks here.
        if (scan.components.size() == 1) {
            const int c = scan.components[0];
            const Plane &plane = planes[size_t(c)];
            for (int by = 0; by < plane.blocksH; ++by) {
                for (int bx = 0; bx < plane.blocksW; ++bx) {
                    beforeMcu();
                    coder.block(plane.at(bx, by), c);
                }
            }
        } else {
            // An interleaved scan codes whole MCUs, padding included. With 2x2 sampling, MCU (3,
            // 1) takes luma blocks 6 and 7 of block rows 2 and 3.
            for (int my = 0; my < mcusY; ++my) {
                for (int mx = 0; mx < mcusX; ++mx) {
                    beforeMcu();
                    for (const int c : scan.components) {
                        const Plane &plane = planes[size_t(c)];
                        for (int y = 0; y < plane.v; ++y) {
                            for (int x = 0; x < plane.h; ++x) {
                                coder.block(plane.at(mx * plane.h + x, my * plane.v + y), c);
                            }
                        }
                    }
                }
            }
        }
        coder.flushRun();
        bits.flush();
    }
    return out + QByteArray::fromHex("ffd9");
}

} // namespace jpegmaker
