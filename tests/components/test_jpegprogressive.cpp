// Progressive JPEGs decoded at a reduced scale without all their coefficients:
// the pixels libjpeg gives for the same file at the same scale, for every
// sampling, scan script and restart interval; damage refused as libjpeg
// refuses it; frames it does not handle left to libjpeg, whole.
#include "jpeg/jpegprogressive.h"
#include "jpeg/jpegrows.h"
#include "support/imagebytes.h"
#include "support/libjpegbytes.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include <jpeglib.h>

using namespace imageman;

namespace {

/**
 * Shading, edges and grain in the brightness, and patches of colour a few
 * blocks wide: detail in every block, colour that changes sharply only at
 * the patches' edges, as in a photo, not at every pixel (which 4:2:0 loses
 * anyway, and libjpeg and this decoder lose differently).
 */
QImage photo(int w, int h, int grain = 24, quint32 seed = 11)
{
    QImage image(w, h, QImage::Format_RGB888);
    QRandomGenerator random(seed);
    for (int y = 0; y < h; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const int shade = 40 + (x + y) * 120 / (w + h) + ((x / 29 + y / 17) % 2) * 40
                              + int(random.bounded(grain + 1)) - grain / 2;
            const int patch = ((x / 53 + y / 45) % 3) * 30 - 30;
            line[3 * x] = static_cast<uchar>(qBound(0, shade + patch + x * 30 / w, 255));
            line[3 * x + 1] = static_cast<uchar>(qBound(0, shade - patch / 2, 255));
            line[3 * x + 2] = static_cast<uchar>(qBound(0, shade - patch + y * 30 / h, 255));
        }
    }
    return image;
}

enum class Script {
    Simple, ///< jpeg_simple_progression
    Split   ///< point transforms, AC bands split one way and refined another, DC refined per component
};

struct Coding {
    const char *name;
    int components; ///< 1 grey, 3 YCbCr
    int h;          ///< luma sampling
    int v;
    Script script;
    int restartMcus;
    int width;
    int height;
};

/** A scan script with refinements whose bands cut across the first scans' bands. */
std::vector<jpeg_scan_info> splitScript(int components)
{
    std::vector<jpeg_scan_info> scans;
    auto add = [&](std::initializer_list<int> comps, int ss, int se, int ah, int al) {
        jpeg_scan_info scan{};
        scan.comps_in_scan = static_cast<int>(comps.size());
        int i = 0;
        for (const int c : comps) {
            scan.component_index[i++] = c;
        }
        scan.Ss = ss;
        scan.Se = se;
        scan.Ah = ah;
        scan.Al = al;
        scans.push_back(scan);
    };
    if (components == 1) {
        add({0}, 0, 0, 0, 2);
        add({0}, 1, 5, 0, 2);
        add({0}, 6, 63, 0, 3);
        add({0}, 0, 0, 2, 1);
        add({0}, 6, 63, 3, 2);
        add({0}, 1, 63, 2, 1);
        add({0}, 1, 9, 1, 0);
        add({0}, 0, 0, 1, 0);
        add({0}, 10, 63, 1, 0);
        return scans;
    }
    add({0, 1, 2}, 0, 0, 0, 1);
    add({0}, 1, 5, 0, 2);
    add({2}, 1, 2, 0, 0);
    add({1}, 1, 63, 0, 1);
    add({0}, 6, 63, 0, 2);
    add({2}, 3, 63, 0, 1);
    add({0}, 1, 63, 2, 1);
    add({0}, 0, 0, 1, 0);
    add({1, 2}, 0, 0, 1, 0);
    add({1}, 1, 30, 1, 0);
    add({0}, 1, 9, 1, 0);
    add({1}, 31, 63, 1, 0);
    add({2}, 3, 63, 1, 0);
    add({0}, 10, 63, 1, 0);
    return scans;
}

/** What else a test JPEG's writer is told. */
struct Writing {
    J_COLOR_SPACE space = JCS_UNKNOWN; ///< JCS_UNKNOWN: YCbCr or grey as the components say; JCS_RGB: Adobe's RGB
    bool arithmetic = false;
    int commentBytes = 0; ///< comments before the frame, in segments of up to 65533 bytes
};

QByteArray writeJpeg(const QImage &image, const Coding &coding, const Writing &writing = {})
{
    LibjpegWriting w;
    w.quality = 90;
    w.grey = coding.components == 1;
    w.space = writing.space;
    w.lumaH = coding.h;
    w.lumaV = coding.v;
    w.restartMcus = static_cast<unsigned>(coding.restartMcus);
    w.arithmetic = writing.arithmetic;
    w.commentBytes = writing.commentBytes;
    if (coding.script == Script::Simple) {
        w.progressive = true;
    } else {
        w.scans = splitScript(coding.components);
    }
    return libjpegBytes(image, w);
}

struct Failing {
    jpeg_error_mgr errors{};
    std::jmp_buf jump{};
};

/** libjpeg's own decoding at eighths / 8, to RGB; null when it fails. */
QImage libjpegDecode(const QByteArray &jpeg, int eighths)
{
    jpeg_decompress_struct info{};
    Failing failing;
    info.err = jpeg_std_error(&failing.errors);
    failing.errors.error_exit = [](j_common_ptr common) {
        std::longjmp(reinterpret_cast<Failing *>(common->err)->jump, 1);
    };
    // Nothing with a destructor is made between here and the jump's return.
    static QImage image;
    image = QImage();
    if (setjmp(failing.jump) == 0) {
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                     static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&info, TRUE);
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

/** Rows from readRow into an RGB image; null when any row or the size fails. */
template <typename Decoder>
QImage rowsOf(Decoder &decoder, QString *error = nullptr)
{
    const QSize size = decoder.size();
    if (size.isEmpty()) {
        if (error) {
            *error = decoder.error();
        }
        return {};
    }
    QImage image(size, QImage::Format_RGB888);
    for (int y = 0; y < size.height(); ++y) {
        if (!decoder.readRow(image.scanLine(y))) {
            if (error) {
                *error = decoder.error();
            }
            return {};
        }
    }
    return image;
}

QImage progressiveDecode(const QByteArray &jpeg, int eighths, QString *error = nullptr)
{
    ProgressiveJpeg decoder(jpeg, eighths);
    if (!decoder.readHeader()) {
        if (error) {
            *error = QStringLiteral("not taken");
        }
        return {};
    }
    decoder.readScans();
    return rowsOf(decoder, error);
}

/**
 * A grey JPEG at n / 8 as libjpeg's own coefficients make it through libjpeg's
 * reduced transform of their top-left n x n, in double precision: each
 * sample the mean of the 8 / n samples of the 8-point transform it covers.
 */
QImage greyFromCoefficients(const QByteArray &jpeg, int n)
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    jvirt_barray_ptr *arrays = jpeg_read_coefficients(&info);
    const jpeg_component_info &grey = info.comp_info[0];
    const int width = static_cast<int>(info.image_width);
    const int height = static_cast<int>(info.image_height);
    QImage image((width * n + 7) / 8, (height * n + 7) / 8, QImage::Format_RGB888);
    // Each of the n samples is the mean of the 8 / n samples of the 8-point transform it stands for.
    auto weight = [n](int x, int k) {
        if (k == 0) {
            // The mean of a constant, as before: exact, where halves round.
            return 0.5 * std::sqrt(0.5);
        }
        const int m = 8 / n;
        double sum = 0;
        for (int j = 0; j < m; ++j) {
            sum += 0.5 * (k == 0 ? std::sqrt(0.5) : 1.0) * std::cos((2 * (m * x + j) + 1) * k * M_PI / 16.0);
        }
        return sum / m;
    };
    for (int by = 0; by < static_cast<int>(grey.height_in_blocks); ++by) {
        JBLOCKARRAY row = (*info.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&info), arrays[0],
                                                           static_cast<JDIMENSION>(by), 1, FALSE);
        for (int bx = 0; bx < static_cast<int>(grey.width_in_blocks); ++bx) {
            const JCOEF *coefs = row[0][bx];
            for (int y = 0; y < n && by * n + y < image.height(); ++y) {
                for (int x = 0; x < n && bx * n + x < image.width(); ++x) {
                    double sum = 0;
                    for (int u = 0; u < n; ++u) {
                        for (int k = 0; k < n; ++k) {
                            sum += coefs[u * 8 + k] * grey.quant_table->quantval[u * 8 + k] * weight(y, u) * weight(x, k);
                        }
                    }
                    const auto sample = static_cast<uchar>(std::clamp(std::floor(sum + 128.5), 0.0, 255.0));
                    uchar *pixel = image.scanLine(by * n + y) + 3 * (bx * n + x);
                    pixel[0] = pixel[1] = pixel[2] = sample;
                }
            }
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return image;
}

const Coding Codings[] = {
    {"4:2:0", 3, 2, 2, Script::Simple, 0, 333, 251},
    {"4:2:0, split, restarts", 3, 2, 2, Script::Split, 7, 333, 251},
    {"4:2:2", 3, 2, 1, Script::Simple, 0, 250, 131},
    {"4:2:2, split, restarts", 3, 2, 1, Script::Split, 3, 250, 131},
    {"4:4:0, split", 3, 1, 2, Script::Split, 0, 177, 203},
    {"4:4:4", 3, 1, 1, Script::Simple, 0, 201, 99},
    {"4:4:4, split, restarts", 3, 1, 1, Script::Split, 1, 201, 99},
    {"grey", 1, 1, 1, Script::Simple, 0, 333, 251},
    {"grey, split, restarts", 1, 1, 1, Script::Split, 5, 123, 77},
    {"4:2:0, one MCU", 3, 2, 2, Script::Split, 0, 16, 16},
    {"4:2:0, partial MCUs", 3, 2, 2, Script::Simple, 2, 37, 21},
};

} // namespace

// Every coefficient, refinement bit and block in its place: a grey picture
// exactly as libjpeg's own coefficients give it through the same transform
// (double precision against float: a step at most where a sample rounds).
TEST(ProgressiveJpeg, GreyAsLibjpegsCoefficientsMakeIt)
{
    for (const Coding &coding : Codings) {
        if (coding.components != 1) {
            continue;
        }
        const QByteArray jpeg = writeJpeg(photo(coding.width, coding.height), coding);
        for (const int eighths : {1, 2, 4}) {
            SCOPED_TRACE(testing::Message() << coding.name << " at " << eighths << "/8");
            const QImage decoded = progressiveDecode(jpeg, eighths);
            const QImage reference = greyFromCoefficients(jpeg, eighths);
            ASSERT_EQ(decoded.size(), reference.size());
            const ImageDifference d = imageDifference(decoded, reference);
            EXPECT_LE(d.mean, 0.01);
            EXPECT_LE(d.most, 1);
        }
    }
}

// libjpeg's reduced transforms also weigh frequencies beyond the kept n x n
// (5 to 7 at 4/8; 3, 5 and 7 at 2/8), which this decoder does not hold; it
// decodes 4:2:0 chroma with a transform twice as large instead of
// upsampling it, so its colour is finer, and at 1/8 it repeats chroma
// samples where this decoder filters them. Measured here (grain in every
// block, the worst of photos), brightness: identical at 1/8 (the DC alone),
// mean 1.3 and largest 8 at 2/8, mean 2.0 and largest 12 at 4/8; colour:
// mean up to 2.9 and largest 16 but for 4:2:0 (6.8 and 39). Real grey
// photos at 4/8 (mate-backgrounds, made progressive by cjpeg): mean 0.04 to
// 3.2, largest 3 to 44, the largest on the sharpest. A lost refinement bit, a
// misplaced block or a wrong coefficient makes several times that (the
// brightness with two zig-zag entries swapped: mean 3.3 to 3.7, largest 31
// to 45 at 4/8).
TEST(ProgressiveJpeg, PixelsAsLibjpegGivesThemForEverySamplingScriptAndScale)
{
    struct Bound {
        int eighths;
        ImageDifference luma;
    };
    for (const Coding &coding : Codings) {
        const QByteArray jpeg = writeJpeg(photo(coding.width, coding.height), coding);
        const bool fineChroma = coding.components == 3 && coding.h == 2 && coding.v == 2;
        const ImageDifference colour = fineChroma ? ImageDifference{8.0, 45} : ImageDifference{4.0, 20};
        for (const Bound bound : {Bound{1, {0.02, 1}}, Bound{2, {1.5, 9}}, Bound{4, {2.2, 13}}}) {
            SCOPED_TRACE(testing::Message() << coding.name << " at " << bound.eighths << "/8");
            const QImage reference = libjpegDecode(jpeg, bound.eighths);
            QString error;
            const QImage decoded = progressiveDecode(jpeg, bound.eighths, &error);
            ASSERT_FALSE(decoded.isNull()) << error.toStdString();
            ASSERT_EQ(decoded.size(), reference.size());
            const ImageDifference luma = imageDifference(decoded, reference, DifferenceOf::Brightness);
            const ImageDifference rgb = imageDifference(decoded, reference);
            EXPECT_LE(luma.mean, bound.luma.mean);
            EXPECT_LE(luma.most, bound.luma.most);
            EXPECT_LE(rgb.mean, colour.mean);
            EXPECT_LE(rgb.most, colour.most);
        }
    }
}

namespace {

/** Where each scan's header starts (entropy-coded data never holds these two bytes). */
std::vector<qsizetype> scanStarts(const QByteArray &jpeg)
{
    std::vector<qsizetype> starts;
    for (qsizetype at = jpeg.indexOf("\xFF\xDA"); at >= 0; at = jpeg.indexOf("\xFF\xDA", at + 2)) {
        starts.push_back(at);
    }
    return starts;
}

/** @return whether rows decodes to the last row */
bool decodesWhole(JpegRows &rows)
{
    return !rowsOf(rows).isNull();
}

struct Damage {
    const char *name;
    std::function<QByteArray(QByteArray)> apply;
};

const Damage Damages[] = {
    {"cut in the middle of a scan", [](QByteArray jpeg) { return jpeg.left((scanStarts(jpeg)[3] + scanStarts(jpeg)[4]) / 2); }},
    {"cut between scans", [](QByteArray jpeg) { return jpeg.left(scanStarts(jpeg)[4]); }},
    {"cut before the end marker", [](QByteArray jpeg) { return jpeg.chopped(2); }},
    {"a bad Huffman code",
     [](QByteArray jpeg) {
         // Ones where a code starts: no code of libjpeg's tables is sixteen ones.
         const std::vector<qsizetype> starts = scanStarts(jpeg);
         qsizetype at = (starts[1] + starts[2]) / 2;
         while (jpeg.mid(at - 1, 26).contains('\xFF')) {
             ++at;
         }
         for (int i = 0; i < 12; ++i) {
             jpeg[at + 2 * i] = '\xFF';
             jpeg[at + 2 * i + 1] = '\0';
         }
         return jpeg;
     }},
    {"a restart marker out of order",
     [](QByteArray jpeg) {
         jpeg[jpeg.indexOf("\xFF\xD0", scanStarts(jpeg)[1]) + 1] = '\xD3';
         return jpeg;
     }},
    {"a second frame between scans",
     [](QByteArray jpeg) {
         const qsizetype frame = jpeg.indexOf("\xFF\xC2");
         const int length = (uchar(jpeg[frame + 2]) << 8) | uchar(jpeg[frame + 3]);
         return jpeg.insert(scanStarts(jpeg)[2], jpeg.mid(frame, 2 + length));
     }},
    {"a scan that breaks the rules of progression",
     [](QByteArray jpeg) {
         // The second scan codes its band's first bits; claim it refines them.
         const qsizetype scan = scanStarts(jpeg)[1];
         const int count = uchar(jpeg[scan + 4]);
         jpeg[scan + 5 + 2 * count + 2] = '\x32';
         return jpeg;
     }},
    {"a scan of components out of the frame's order",
     [](QByteArray jpeg) {
         // The chroma's DC refinement, its two components swapped: libjpeg alone takes this order.
         const qsizetype scan = scanStarts(jpeg)[8];
         std::swap(jpeg[scan + 5], jpeg[scan + 7]);
         std::swap(jpeg[scan + 6], jpeg[scan + 8]);
         return jpeg;
     }},
    {"a width over 65500",
     [](QByteArray jpeg) {
         const qsizetype frame = jpeg.indexOf("\xFF\xC2");
         jpeg[frame + 7] = '\xFF';
         jpeg[frame + 8] = '\xF0';
         return jpeg;
     }},
};

} // namespace

// Damage ends the decoding before a picture is called whole, as libjpeg's own
// (at full size, which stays with it) refuses the same bytes.
TEST(ProgressiveJpeg, DamageIsRefusedAsLibjpegRefusesIt)
{
    const Coding coding{"4:2:0, split, restarts", 3, 2, 2, Script::Split, 7, 333, 251};
    const QByteArray whole = writeJpeg(photo(coding.width, coding.height), coding);
    ASSERT_GE(scanStarts(whole).size(), 5u);
    for (const Damage &damage : Damages) {
        SCOPED_TRACE(damage.name);
        const QByteArray jpeg = damage.apply(whole);
        ASSERT_NE(jpeg, whole);
        JpegRows libjpeg(jpeg, 8);
        EXPECT_FALSE(decodesWhole(libjpeg));
        for (const int eighths : {1, 4}) {
            JpegRows fromBytes(jpeg, eighths);
            EXPECT_FALSE(decodesWhole(fromBytes));
            EXPECT_FALSE(fromBytes.error().isEmpty());
            QBuffer device;
            device.setData(jpeg);
            device.open(QIODevice::ReadOnly);
            JpegRows fromDevice(&device, eighths);
            EXPECT_FALSE(decodesWhole(fromDevice));
        }
    }
}

// A grey frame's sampling factors mean nothing to its one component, but
// libjpeg refuses them outside 1 to 4: left to libjpeg, it is refused alike.
TEST(ProgressiveJpeg, AGreyFrameWithBogusSamplingIsLeftToLibjpeg)
{
    const Coding coding{"grey", 1, 1, 1, Script::Simple, 0, 16, 16};
    QByteArray jpeg = writeJpeg(photo(coding.width, coding.height), coding);
    const qsizetype frame = jpeg.indexOf("\xFF\xC2");
    ASSERT_EQ(jpeg[frame + 11], '\x11');
    for (const char sampling : {'\x48', '\x05', '\x50'}) {
        SCOPED_TRACE(int(sampling));
        jpeg[frame + 11] = sampling;
        ProgressiveJpeg decoder(jpeg, 4);
        EXPECT_FALSE(decoder.readHeader());
        JpegRows rows(jpeg, 4);
        EXPECT_TRUE(rowsOf(rows).isNull());
    }
}

// libjpeg passes over an APPn, COM or DNL segment whose length is under 2 as
// one without a body and reads on; so does this decoder, between scans too.
TEST(ProgressiveJpeg, ASkippedSegmentShorterThanItsLengthIsPassedOver)
{
    const Coding coding{"4:2:0, split, restarts", 3, 2, 2, Script::Split, 7, 64, 48};
    const QByteArray jpeg = writeJpeg(photo(coding.width, coding.height), coding);
    const QImage expected = progressiveDecode(jpeg, 4);
    ASSERT_FALSE(expected.isNull());
    for (const char *segment : {"ffe10000", "fffe0001", "ffee0000", "ffdc0000"}) {
        SCOPED_TRACE(segment);
        QByteArray odd = jpeg;
        odd.insert(scanStarts(jpeg)[3], QByteArray::fromHex(segment));
        odd.insert(odd.size() - 2, QByteArray::fromHex(segment));
        EXPECT_FALSE(libjpegDecode(odd, 4).isNull());
        EXPECT_EQ(progressiveDecode(odd, 4), expected);
    }
}

// Arithmetic conditioning between scans: of no use to Huffman scans, taken
// as libjpeg takes it, refused where libjpeg refuses its values.
TEST(ProgressiveJpeg, ArithmeticConditioningIsCheckedAsLibjpegChecksIt)
{
    const Coding coding{"4:2:0, split, restarts", 3, 2, 2, Script::Split, 7, 64, 48};
    const QByteArray jpeg = writeJpeg(photo(coding.width, coding.height), coding);
    const QImage expected = progressiveDecode(jpeg, 4);
    ASSERT_FALSE(expected.isNull());
    struct Case {
        const char *segment;
        bool taken;
    };
    for (const Case c : {Case{"ffcc0006" "0011" "1005", true}, Case{"ffcc0004" "0012", false},
                         Case{"ffcc0004" "2000", false}, Case{"ffcc0005" "0011" "00", false}}) {
        SCOPED_TRACE(c.segment);
        QByteArray conditioned = jpeg;
        conditioned.insert(scanStarts(jpeg)[3], QByteArray::fromHex(c.segment));
        EXPECT_EQ(libjpegDecode(conditioned, 4).isNull(), !c.taken);
        EXPECT_EQ(progressiveDecode(conditioned, 4), c.taken ? expected : QImage());
    }
}

// Frames and scales it leaves alone go to libjpeg whole, from bytes and from
// a device (with the header it read handed back, even a long one); those it
// takes give its pixels by either way.
TEST(ProgressiveJpeg, WhatItDoesNotHandleLibjpegDecodes)
{
    struct Case {
        const char *name;
        Coding coding;
        Writing writing;
        int eighths;
        bool taken; ///< from a device; from bytes too, but for a header longer than the device's replay holds
    };
    const Case cases[] = {
        {"4:2:0", {"", 3, 2, 2, Script::Split, 7, 333, 251}, {}, 4, true},
        {"grey", {"", 1, 1, 1, Script::Simple, 0, 123, 77}, {}, 2, true},
        {"4:1:1", {"", 3, 4, 1, Script::Simple, 0, 333, 251}, {}, 4, false},
        {"RGB by the Adobe marker", {"", 3, 1, 1, Script::Simple, 0, 201, 99}, {JCS_RGB}, 4, false},
        {"arithmetic coding", {"", 3, 2, 2, Script::Simple, 0, 201, 99}, {JCS_UNKNOWN, true}, 4, false},
        {"full size", {"", 3, 2, 2, Script::Simple, 0, 201, 99}, {}, 8, false},
        {"3/8", {"", 3, 2, 2, Script::Simple, 0, 201, 99}, {}, 3, false},
        {"a header over a megabyte", {"", 3, 2, 2, Script::Simple, 0, 201, 99}, {JCS_UNKNOWN, false, 1200000}, 4, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray jpeg = writeJpeg(photo(c.coding.width, c.coding.height), c.coding, c.writing);
        QBuffer probe;
        probe.setData(jpeg);
        probe.open(QIODevice::ReadOnly);
        ProgressiveJpeg decoder(&probe, c.eighths);
        EXPECT_EQ(decoder.readHeader(), c.taken);
        const QImage expected = c.taken ? progressiveDecode(jpeg, c.eighths) : libjpegDecode(jpeg, c.eighths);
        ASSERT_FALSE(expected.isNull());
        const bool longHeader = c.writing.commentBytes > 0;
        JpegRows fromBytes(jpeg, c.eighths);
        EXPECT_EQ(rowsOf(fromBytes), longHeader ? progressiveDecode(jpeg, c.eighths) : expected);
        QBuffer device;
        device.setData(jpeg);
        device.open(QIODevice::ReadOnly);
        JpegRows fromDevice(&device, c.eighths);
        EXPECT_EQ(rowsOf(fromDevice), expected);
    }
}

// libjpeg's rules of progression let a scan of coefficients already complete
// come again, each one a pass over every block in a few bytes: hours over a
// large picture. Here the first such scan is refused; the same table and a
// scan that codes what is still to code are taken.
TEST(ProgressiveJpeg, AScanThatCodesABandAgainIsRefused)
{
    const Coding coding{"grey", 1, 1, 1, Script::Simple, 0, 16, 16};
    const QByteArray jpeg = writeJpeg(photo(coding.width, coding.height), coding);
    // An AC table of one code, "0": an end-of-band run of 2^14 blocks and more, the whole picture.
    const QByteArray table = QByteArray::fromHex("ffc40014" "13" "01000000000000000000000000000000" "e0");
    // The last coefficient of component 1 coded again, to zero, over every block.
    const QByteArray scan = QByteArray::fromHex("ffda0008" "01" "0103" "3f3f00" "0000");
    for (const int again : {0, 1, 2}) {
        SCOPED_TRACE(again);
        QByteArray many = jpeg.chopped(2) + table;
        for (int i = 0; i < again; ++i) {
            many += scan;
        }
        many += QByteArray::fromHex("ffd9");
        QString error;
        const QImage decoded = progressiveDecode(many, 4, &error);
        EXPECT_EQ(decoded.isNull(), again > 0);
        if (decoded.isNull()) {
            EXPECT_EQ(error, QStringLiteral("a scan that codes coefficients already coded"));
        } else {
            EXPECT_EQ(decoded, progressiveDecode(jpeg, 4));
        }
    }
}

// SOLVENNA_LIBJPEG_ONLY=1 sends every frame to libjpeg: JpegRows then gives
// libjpeg's own pixels, from bytes and from a device, and the memory budget
// counts no own decoder; unset, the own decoder takes the same file again.
TEST(ProgressiveJpeg, TheSwitchSendsEveryFrameToLibjpeg)
{
    const Coding coding{"4:2:0, split, restarts", 3, 2, 2, Script::Split, 7, 333, 251};
    const QByteArray jpeg = writeJpeg(photo(coding.width, coding.height), coding);
    const QImage libjpeg = libjpegDecode(jpeg, 4);
    ASSERT_FALSE(libjpeg.isNull());
    JpegFrameInfo frame;
    {
        ProgressiveJpeg probe(jpeg, 4);
        ASSERT_TRUE(probe.readHeader());
        frame = probe.frame();
    }
    ASSERT_NE(progressiveDecode(jpeg, 4), libjpeg);
    for (const bool off : {true, false}) {
        SCOPED_TRACE(off ? "off" : "on");
        if (off) {
            qputenv("SOLVENNA_LIBJPEG_ONLY", "1");
        } else {
            qunsetenv("SOLVENNA_LIBJPEG_ONLY");
        }
        EXPECT_EQ(progressiveDecoderOn(), !off);
        ProgressiveJpeg decoder(jpeg, 4);
        EXPECT_EQ(decoder.readHeader(), !off);
        EXPECT_EQ(progressiveHeldBytes(frame, 4) == 0, off);
        JpegRows fromBytes(jpeg, 4);
        QBuffer device;
        device.setData(jpeg);
        device.open(QIODevice::ReadOnly);
        JpegRows fromDevice(&device, 4);
        const QImage expected = off ? libjpeg : progressiveDecode(jpeg, 4);
        EXPECT_EQ(rowsOf(fromBytes), expected);
        EXPECT_EQ(rowsOf(fromDevice), expected);
    }
}
