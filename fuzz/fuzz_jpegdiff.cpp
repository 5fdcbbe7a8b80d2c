// The own progressive decoder against libjpeg on the same bytes, at 1/8, 2/8
// and 4/8: a frame it takes is decoded whole by both or refused by both
// (libjpeg with the same rules: damage fails, scans asked of JpegScanWork);
// decoded, every coefficient it keeps is libjpeg's, and its rows are within
// the transform's bound of libjpeg's decoding of those coefficients alone
// (grey within 1, 4:4:4 within 3), wherever the picture's values stay near
// their range.
#include "jpeg/jpegerror.h"
#include "jpeg/jpegprogressive.h"
#include "fuzzhome.h"
#include "jpegmaker.h"

#include <QImage>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace {

/** What libjpeg makes of the bytes, with the project's error manager (damage fails, the scans' work bounded). */
struct Libjpeg {
    bool whole = false;
    QString error;
    std::vector<jpegmaker::Coefficients::Component> components;
    std::vector<std::array<int, 64>> quant; ///< each component's quantisers, natural order
};

Libjpeg libjpegCoefficients(const QByteArray &jpeg)
{
    jpeg_decompress_struct info{};
    imageman::JpegErrors errors;
    static Libjpeg result;
    result = {};
    if (setjmp(errors.jump) == 0) {
        errors.create(info, true);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                     static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&info, TRUE);
        jvirt_barray_ptr *arrays = jpeg_read_coefficients(&info);
        for (int c = 0; c < info.num_components; ++c) {
            const jpeg_component_info &component = info.comp_info[c];
            jpegmaker::Coefficients::Component out;
            out.blocksW = static_cast<int>(component.width_in_blocks);
            out.blocksH = static_cast<int>(component.height_in_blocks);
            for (int by = 0; by < out.blocksH; ++by) {
                JBLOCKARRAY row = (*info.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&info), arrays[c],
                                                                   static_cast<JDIMENSION>(by), 1, FALSE);
                for (int bx = 0; bx < out.blocksW; ++bx) {
                    std::array<short, 64> block{};
                    std::copy(row[0][bx], row[0][bx] + 64, block.begin());
                    out.blocks.push_back(block);
                }
            }
            std::array<int, 64> q{};
            for (int k = 0; k < 64 && component.quant_table; ++k) {
                q[size_t(k)] = component.quant_table->quantval[k];
            }
            result.quant.push_back(q);
            result.components.push_back(std::move(out));
        }
        jpeg_finish_decompress(&info);
        result.whole = true;
    } else {
        result.whole = false;
        result.error = QString::fromLatin1(errors.message);
    }
    jpeg_destroy_decompress(&info);
    return std::exchange(result, Libjpeg());
}

/**
 * @return whether the frame is small enough to decode here, three times and
 * by libjpeg, at a speed that lets the fuzzer explore: the code is the same
 * for large frames, and a header claiming a huge picture is no finding
 */
bool small(const imageman::JpegFrameInfo &frame)
{
    return qint64(frame.width) * frame.height <= 1 << 16;
}

/**
 * @return whether every block's kept coefficients keep its samples well inside
 * the range libjpeg limits without wrapping: outside it libjpeg wraps a value
 * round where the own decoder clamps it, and neither is the "right" picture
 */
bool nearRange(const Libjpeg &lib, int n)
{
    for (size_t c = 0; c < lib.components.size(); ++c) {
        for (const std::array<short, 64> &block : lib.components[c].blocks) {
            qint64 sum = 0;
            for (int u = 0; u < n; ++u) {
                for (int x = 0; x < n; ++x) {
                    sum += qAbs(qint64(block[size_t(u * 8 + x)]) * lib.quant[c][size_t(u * 8 + x)]);
                }
            }
            // No basis weight of the reduced transforms is over 1/4: samples within 128 -+ 240.
            if (sum > 960) {
                return false;
            }
        }
    }
    return true;
}

int largestDifference(const QImage &a, const QImage &b)
{
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < 3 * a.width(); ++x) {
            most = std::max(most, std::abs(a.constScanLine(y)[x] - b.constScanLine(y)[x]));
        }
    }
    return most;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzhome::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray jpeg = fuzzhome::bytes(data, size);
    std::optional<Libjpeg> lib;
    for (const int eighths : {1, 2, 4}) {
        imageman::ProgressiveJpeg own(jpeg, eighths);
        if (!own.readHeader() || !small(own.frame())) {
            continue;
        }
        if (!lib) {
            lib = libjpegCoefficients(jpeg);
        }
        const bool whole = own.readScans();
        const QString detail = QStringLiteral("at %1/8: own %2 (%3), libjpeg %4 (%5)")
                                   .arg(eighths)
                                   .arg(whole ? "whole" : "refused", own.error(), lib->whole ? "whole" : "refused",
                                        lib->error);
        if (whole != lib->whole) {
            fuzzhome::fail("the own decoder and libjpeg take or refuse alike", detail);
        }
        if (!whole) {
            continue;
        }
        for (size_t c = 0; c < lib->components.size(); ++c) {
            const jpegmaker::Coefficients::Component &component = lib->components[c];
            for (int by = 0; by < component.blocksH; ++by) {
                for (int bx = 0; bx < component.blocksW; ++bx) {
                    const std::array<short, 64> &block = component.blocks[size_t(by * component.blocksW + bx)];
                    for (int u = 0; u < eighths; ++u) {
                        for (int x = 0; x < eighths; ++x) {
                            if (own.keptCoefficient(int(c), bx, by, u, x) != block[size_t(u * 8 + x)]) {
                                fuzzhome::fail("the kept coefficients are libjpeg's",
                                               detail + QStringLiteral(": component %1 block %2, %3 at %4, %5")
                                                            .arg(c)
                                                            .arg(bx)
                                                            .arg(by)
                                                            .arg(u)
                                                            .arg(x));
                            }
                        }
                    }
                }
            }
        }
        QImage rows(own.size(), QImage::Format_RGB888);
        for (int y = 0; y < rows.height(); ++y) {
            if (!own.readRow(rows.scanLine(y))) {
                fuzzhome::fail("a picture decoded whole gives all its rows", detail);
            }
        }
        // Subsampled chroma is upsampled here and by a larger transform or by repeating in libjpeg: their
        // difference is as large as the chroma's contrast, which the fuzzer sets at will (the oracle test
        // bounds it on photos). Grey and 4:4:4 are the transforms alone.
        const imageman::JpegFrameInfo &frame = own.frame();
        const bool grey = frame.components == 1;
        const bool full = !grey && frame.h[0] == 1 && frame.v[0] == 1;
        if ((!grey && !full) || !nearRange(*lib, eighths)) {
            continue;
        }
        // libjpeg cannot write every set of coefficients it reads (a DC at a deep point transform is -2^13).
        const QByteArray kept = jpegmaker::truncated(jpeg, eighths);
        if (kept.isEmpty()) {
            continue;
        }
        const QImage reference = jpegmaker::decode(kept, eighths);
        if (reference.size() != rows.size()) {
            fuzzhome::fail("libjpeg decodes the kept coefficients to the same size", detail);
        }
        // Rounding (float here, fixed point there): a step in a sample; in colour a step in luma and one in
        // chroma together move blue by 1 + 1.772, red by 1 + 1.402.
        const int bound = grey ? 1 : 3;
        const int d = largestDifference(rows, reference);
        if (d > bound) {
            fuzzhome::fail("rows within the transform's bound of libjpeg's",
                           detail + QStringLiteral(": largest difference %1").arg(d));
        }
    }
    return 0;
}
