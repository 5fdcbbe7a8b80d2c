// Writing JPEGs with libjpeg from an image's own rows: what comes back when
// they are read, what their headers hold, restart markers between MCU rows.
#include "jpeg/jpegerror.h"
#include "jpeg/jpegwrite.h"
#include "support/imagebytes.h"

#include <QBuffer>
#include <QImageWriter>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

using imageman::encodeJpeg;
using imageman::JpegChroma;
using imageman::JpegRestarts;

namespace {

/** Smooth colours with a sharp white square: detail the encoder must keep. */
QImage pattern(int w, int h, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x + y) * 255 / (w + h)));
        }
    }
    for (int y = h / 4; y < h / 2; ++y) {
        for (int x = w / 4; x < w / 2; ++x) {
            image.setPixel(x, y, qRgb(255, 255, 255));
        }
    }
    return image.convertToFormat(format);
}

QImage noise(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            row[x] = 0xff000000 | random.bounded(0x1000000);
        }
    }
    return image;
}

/** What a JPEG's headers say, as libjpeg reads them. */
struct Header {
    bool read = false;
    int components = 0;
    std::array<int, 2> lumaSampling{}; ///< horizontal, vertical
    bool chromaUnsubsampled = false;   ///< the other components at 1 x 1
    bool progressive = false;
    unsigned restartInterval = 0;      ///< in MCUs; 0 without restart markers
    int mcusPerRow = 0;
    int mcuRows = 0;
    std::array<quint16, DCTSIZE2> lumaTable{};
    std::array<UINT8, 17> dcLumaBits{};
};

struct HeaderReader {
    jpeg_decompress_struct info{};
    jpeg_error_mgr err{};
    std::jmp_buf jump{};
};

Header headerOf(const QByteArray &jpeg)
{
    HeaderReader reader;
    Header header;
    reader.info.err = jpeg_std_error(&reader.err);
    reader.err.error_exit = [](j_common_ptr info) { std::longjmp(static_cast<HeaderReader *>(info->client_data)->jump, 1); };
    reader.info.client_data = &reader;
    if (setjmp(reader.jump)) {
        jpeg_destroy_decompress(&reader.info);
        return {};
    }
    jpeg_create_decompress(&reader.info);
    jpeg_mem_src(&reader.info, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&reader.info, TRUE);
    const jpeg_decompress_struct &i = reader.info;
    header.read = true;
    header.components = i.num_components;
    header.lumaSampling = {i.comp_info[0].h_samp_factor, i.comp_info[0].v_samp_factor};
    header.chromaUnsubsampled = true;
    for (int c = 1; c < i.num_components; ++c) {
        header.chromaUnsubsampled
            = header.chromaUnsubsampled && i.comp_info[c].h_samp_factor == 1 && i.comp_info[c].v_samp_factor == 1;
    }
    header.progressive = i.progressive_mode;
    header.restartInterval = i.restart_interval;
    const int mcuWidth = 8 * i.max_h_samp_factor;
    const int mcuHeight = 8 * i.max_v_samp_factor;
    header.mcusPerRow = static_cast<int>((i.image_width + mcuWidth - 1) / mcuWidth);
    header.mcuRows = static_cast<int>((i.image_height + mcuHeight - 1) / mcuHeight);
    for (int k = 0; k < DCTSIZE2; ++k) {
        header.lumaTable[k] = i.quant_tbl_ptrs[0]->quantval[k];
    }
    for (int k = 0; k < 17; ++k) {
        header.dcLumaBits[k] = i.dc_huff_tbl_ptrs[0]->bits[k];
    }
    jpeg_destroy_decompress(&reader.info);
    return header;
}

/** The RSTn markers (n = 0..7) after the start of scan, in order; stuffed 0xFF bytes are no markers. */
std::vector<int> restartMarkers(const QByteArray &jpeg)
{
    std::vector<int> markers;
    const qsizetype scan = jpeg.indexOf(QByteArray("\xff\xda", 2));
    for (qsizetype i = scan; scan >= 0 && i + 1 < jpeg.size(); ++i) {
        const auto next = static_cast<uchar>(jpeg.at(i + 1));
        if (static_cast<uchar>(jpeg.at(i)) == 0xff && next >= 0xd0 && next <= 0xd7) {
            markers.push_back(next - 0xd0);
        }
    }
    return markers;
}

QByteArray qtJpeg(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

struct RoundTrip {
    const char *name;
    QImage::Format format;
    int components; ///< in the JPEG
};

void PrintTo(const RoundTrip &c, std::ostream *os)
{
    *os << c.name;
}

class Formats : public ::testing::TestWithParam<RoundTrip> { };

} // namespace

TEST_P(Formats, ReadsBackCloseToTheImageAt420WithStandardTables)
{
    const RoundTrip &c = GetParam();
    // Not a whole number of MCUs either way: the last row and column are padded by the encoder.
    const QImage image = pattern(203, 77, c.format);
    QString error;
    const QByteArray jpeg = encodeJpeg(image, 90, JpegRestarts::None, JpegChroma::Halved, &error);
    ASSERT_FALSE(jpeg.isEmpty()) << error.toStdString();

    QImage back;
    ASSERT_TRUE(back.loadFromData(jpeg, "jpeg"));
    ASSERT_EQ(back.size(), image.size());
    const QImage expected = c.components == 1 ? image.convertToFormat(QImage::Format_Grayscale8) : image;
    EXPECT_LT(meanDifference(back, expected), 4.0);
    // The white square's inside stays white, its outside coloured.
    EXPECT_GT(qGray(back.pixel(80, 28)), 240);

    const Header header = headerOf(jpeg);
    ASSERT_TRUE(header.read);
    EXPECT_EQ(header.components, c.components);
    EXPECT_FALSE(header.progressive);
    if (c.components == 3) {
        EXPECT_EQ(header.lumaSampling, (std::array<int, 2>{2, 2}));
        EXPECT_TRUE(header.chromaUnsubsampled);
    }
    // The quality the viewer's pictures had from Qt's writer, and Annex K's DC table rather than an optimised one.
    const Header qt = headerOf(qtJpeg(pattern(203, 77), 90));
    EXPECT_EQ(header.lumaTable, qt.lumaTable);
    const std::array<UINT8, 17> annexK{0, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(header.dcLumaBits, annexK);
}

INSTANTIATE_TEST_SUITE_P(Rows, Formats,
                         ::testing::Values(RoundTrip{"rgb32", QImage::Format_RGB32, 3},
                                           RoundTrip{"argb32", QImage::Format_ARGB32, 3},
                                           RoundTrip{"rgb888", QImage::Format_RGB888, 3},
                                           RoundTrip{"grey", QImage::Format_Grayscale8, 1},
                                           RoundTrip{"rgb16", QImage::Format_RGB16, 3},
                                           RoundTrip{"bgr888", QImage::Format_BGR888, 3}));

TEST(JpegWrite, FullChromaKeepsColourAtEveryPixel)
{
    // Single-pixel colour stripes: 4:2:0 averages each pair of them, 4:4:4 keeps them apart.
    QImage image(64, 32, QImage::Format_RGB32);
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            image.setPixel(x, y, x % 2 ? qRgb(220, 40, 40) : qRgb(40, 40, 220));
        }
    }
    const QByteArray full = encodeJpeg(image, 90, JpegRestarts::None, JpegChroma::Full);
    const QByteArray halved = encodeJpeg(image, 90);
    EXPECT_EQ(headerOf(full).lumaSampling, (std::array<int, 2>{1, 1}));
    EXPECT_TRUE(headerOf(full).chromaUnsubsampled);
    const double fullError = meanDifference(QImage::fromData(full, "jpeg").convertToFormat(QImage::Format_RGB32), image);
    const double halvedError
        = meanDifference(QImage::fromData(halved, "jpeg").convertToFormat(QImage::Format_RGB32), image);
    EXPECT_LT(fullError, 8.0);
    EXPECT_GT(halvedError, 3 * fullError);
    // Grey pictures have no chroma to keep.
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    EXPECT_EQ(headerOf(encodeJpeg(grey, 90, JpegRestarts::None, JpegChroma::Full)).components, 1);
}

TEST(JpegWrite, RestartMarkerEndsEveryMcuRowAndChangesNoPixel)
{
    // 16 x 16 MCUs: 13 to a row, 5 rows (the last one partial).
    const QImage image = pattern(200, 70);
    const QByteArray plain = encodeJpeg(image, 90);
    const QByteArray strips = encodeJpeg(image, 90, JpegRestarts::EveryRow);
    ASSERT_FALSE(plain.isEmpty());
    ASSERT_FALSE(strips.isEmpty());

    const Header header = headerOf(strips);
    ASSERT_TRUE(header.read);
    EXPECT_EQ(header.mcusPerRow, 13);
    EXPECT_EQ(header.mcuRows, 5);
    EXPECT_EQ(header.restartInterval, 13u);
    EXPECT_EQ(restartMarkers(strips), (std::vector<int>{0, 1, 2, 3}));

    EXPECT_EQ(headerOf(plain).restartInterval, 0u);
    EXPECT_TRUE(restartMarkers(plain).empty());

    // The markers only reset the DC predictions: the same coefficients, the same pixels.
    QImage a;
    QImage b;
    ASSERT_TRUE(a.loadFromData(plain, "jpeg"));
    ASSERT_TRUE(b.loadFromData(strips, "jpeg"));
    EXPECT_EQ(a, b);
}

TEST(JpegWrite, MarkersCountOnPastEightAndSurviveOutputGrowth)
{
    // Noise takes more than the first guess of the output's size, so the buffer grows while markers are written.
    const QImage image = noise(160, 16 * 19);
    const QByteArray jpeg = encodeJpeg(image, 95, JpegRestarts::EveryRow);
    ASSERT_GT(jpeg.size(), qsizetype(image.width()) * image.height() * 3 / 8);
    std::vector<int> expected;
    for (int row = 0; row < 18; ++row) {
        expected.push_back(row % 8);
    }
    EXPECT_EQ(restartMarkers(jpeg), expected);
    QImage back;
    ASSERT_TRUE(back.loadFromData(jpeg, "jpeg"));
    EXPECT_EQ(back.size(), image.size());
    // Random pixels lose much more in the chroma subsampling than smooth ones, but stay near.
    EXPECT_LT(meanDifference(back, image), 80.0);
}

TEST(JpegWrite, RefusedImagesGiveNoBytesAndSayWhy)
{
    struct Case {
        const char *name;
        QImage image;
        const char *why;
    };
    const std::array cases{
        Case{"null", QImage(), "no picture"},
        // libjpeg's own limit; its error must come back, not end the program.
        Case{"too wide", QImage(65501, 1, QImage::Format_RGB32), "65500"},
    };
    for (const Case &c : cases) {
        QString error;
        EXPECT_TRUE(encodeJpeg(c.image, 90, JpegRestarts::EveryRow, JpegChroma::Halved, &error).isEmpty()) << c.name;
        EXPECT_TRUE(error.contains(QLatin1String(c.why))) << c.name << ": " << error.toStdString();
    }
    // The next one is encoded as ever.
    EXPECT_FALSE(encodeJpeg(pattern(16, 16), 90).isEmpty());
}

TEST(JpegWrite, RowByRowGivesTheWholeImagesBytesOnlyWhenEveryRowCame)
{
    const QImage image = pattern(40, 24, QImage::Format_RGB888);
    imageman::JpegWriter whole(image.size(), image.format(), 90, JpegRestarts::EveryRow);
    for (int y = 0; y < image.height(); ++y) {
        ASSERT_TRUE(whole.writeRow(image.constScanLine(y))) << y;
    }
    EXPECT_FALSE(whole.writeRow(image.constScanLine(0)));
    EXPECT_TRUE(whole.error().contains(QLatin1String("more rows")));

    imageman::JpegWriter complete(image.size(), image.format(), 90, JpegRestarts::EveryRow);
    for (int y = 0; y < image.height(); ++y) {
        complete.writeRow(image.constScanLine(y));
    }
    EXPECT_EQ(complete.finish(), encodeJpeg(image, 90, JpegRestarts::EveryRow));

    imageman::JpegWriter cut(image.size(), image.format(), 90);
    for (int y = 0; y < image.height() - 1; ++y) {
        cut.writeRow(image.constScanLine(y));
    }
    EXPECT_TRUE(cut.finish().isEmpty());
    EXPECT_TRUE(cut.error().contains(QLatin1String("23 of 24 rows"))) << cut.error().toStdString();

    imageman::JpegWriter mono({8, 8}, QImage::Format_Mono, 90);
    EXPECT_FALSE(mono.writeRow(image.constScanLine(0)));
    EXPECT_TRUE(mono.finish().isEmpty());
    EXPECT_FALSE(mono.error().isEmpty());
}

namespace {

/** What one encoding of a row of 8 pixels gave through the shared error manager. */
struct Encoded {
    bool jumped = false;
    JDIMENSION extraRows = 0; ///< rows the encoder took past the last
    unsigned long bytes = 0;
    std::string message;
};

/** Encodes the row, then asks the encoder for one more; with badCall, also calls it out of turn. */
Encoded encodeOneRow(bool badCall)
{
    jpeg_compress_struct info{};
    imageman::JpegErrors errors;
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    static Encoded result;
    result = {};
    std::array<unsigned char, 24> row{};
    JSAMPROW rows[1]{row.data()};
    if (setjmp(errors.jump)) {
        result.jumped = true;
        result.message = errors.message;
    } else {
        errors.create(info);
        jpeg_mem_dest(&info, &buffer, &size);
        info.image_width = 8;
        info.image_height = 1;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info);
        jpeg_start_compress(&info, TRUE);
        jpeg_write_scanlines(&info, rows, 1);
        // libjpeg warns of a row too many and leaves it out.
        result.extraRows = jpeg_write_scanlines(&info, rows, 1);
        if (badCall) {
            jpeg_set_defaults(&info);
        }
        jpeg_finish_compress(&info);
        result.bytes = size;
    }
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return result;
}

} // namespace

TEST(JpegWrite, TheSharedErrorManagerLetsAnEncodersWarningPassAndEndsItOnAnError)
{
    const Encoded warned = encodeOneRow(false);
    EXPECT_FALSE(warned.jumped) << warned.message;
    EXPECT_EQ(warned.extraRows, 0u);
    EXPECT_GT(warned.bytes, 0u);

    const Encoded failed = encodeOneRow(true);
    EXPECT_TRUE(failed.jumped);
    EXPECT_NE(failed.message, "");
}
