// Photos from cameras and phones: colours tagged with an ICC profile or
// nclx codes come out sRGB; HEIC and AVIF, 8 and 10 bits, turned and
// mirrored as they say; cut and oversized HEIF files are refused.
#include "components/imageman/resample.h"
#include "import/heif.h"
#include "import/photo.h"

#include "support/imagebytes.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <lcms2.h>
#include <libheif/heif.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// --- Profiles and tagged photos ------------------------------------------

/** A profile made by lcms2 from primaries and a tone curve, as its ICC bytes. */
QByteArray madeProfile(const cmsCIExyYTRIPLE &primaries, cmsToneCurve *curve)
{
    // The white point is given as x, y and a luminance of 1; lcms2 itself adapts the primaries to
    // the D50 white that ICC profiles use.
    const cmsCIExyY d65{0.3127, 0.3290, 1.0};
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &primaries, curves);
    // The profile holds its own copy of the curve by now. madeProfile takes over the curve it is
    // given, so callers can build one in the argument list and must not free it again.
    cmsFreeToneCurve(curve);
    cmsUInt32Number size = 0;
    // Without a buffer the call only reports the size needed; the second call fills the bytes.
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray icc(static_cast<qsizetype>(size), '\0');
    cmsSaveProfileToMem(profile, icc.data(), &size);
    cmsCloseProfile(profile);
    return icc;
}

/** Adobe RGB (1998): wider greens, a plain gamma of 563 / 256. */
QByteArray adobeRgb()
{
    // 563 / 256 is 2.19921875, which the 8.8 fixed-point number of an ICC gamma curve holds
    // exactly.
    return madeProfile({{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}}, cmsBuildGamma(nullptr, 563.0 / 256));
}

/** Display P3, as phones tag their photos: P3's primaries with the sRGB curve. */
QByteArray displayP3()
{
    // The order is g, a, b, c, d of lcms2's curve type 4: (aX + b)^g from X = d upwards, and cX
    // below it. Both branches meet at about 0.00313, which is 0.04045 / 12.92.
    const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return madeProfile({{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}},
                       cmsBuildParametricToneCurve(nullptr, 4, srgb));
}

/** An sRGB photo with saturated colours, where wide gamuts differ most, in smooth runs that JPEG keeps. */
QImage srgbOriginal()
{
    QImage image(240, 160, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Hue runs from 0 to 357 across the width, within QColor's limit of 359. Down the
            // height saturation falls from 255 to 176 and value from 255 to 202, so even the last
            // row stays strongly coloured.
            image.setPixelColor(x, y, QColor::fromHsv(x * 359 / image.width(), 255 - y / 2, 255 - y / 3));
        }
    }
    return image;
}

/** The sRGB image's colours in the space of icc, relative colorimetric: what a camera tagging icc stores. */
QImage inProfile(const QImage &srgb, const QByteArray &icc)
{
    cmsHPROFILE from = cmsCreate_sRGBProfile();
    cmsHPROFILE to = cmsOpenProfileFromMem(icc.constData(), static_cast<cmsUInt32Number>(icc.size()));
    // BGRA is how a little-endian machine lays out the bytes of a Format_RGB32 pixel. The fourth
    // byte takes no part in the conversion, and since input and output are the same row it keeps
    // its value.
    cmsHTRANSFORM t = cmsCreateTransform(from, TYPE_BGRA_8, to, TYPE_BGRA_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    // The copy may still share its pixels with srgb; the non-const scanLine below detaches it
    // first, so the caller's image is not changed.
    QImage out = srgb.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        cmsDoTransform(t, out.scanLine(y), out.scanLine(y), static_cast<cmsUInt32Number>(out.width()));
    }
    cmsDeleteTransform(t);
    cmsCloseProfile(to);
    cmsCloseProfile(from);
    return out;
}

/** The JPEG with icc in APP2 ICC_PROFILE segments of at most chunk bytes each, right after its start. */
QByteArray withIcc(const QByteArray &jpeg, const QByteArray &icc, int chunk = 65519)
{
    QByteArray segments;
    // Rounds up: 560 bytes in chunks of 300 give (560 + 299) / 300 = 2 segments. Number and count
    // are stored in one byte each, so count must not exceed 255.
    const int count = static_cast<int>((icc.size() + chunk - 1) / chunk);
    for (int i = 0; i < count; ++i) {
        const QByteArray part = icc.mid(qsizetype(i) * chunk, chunk);
        // The length counts its own 2 bytes and the 14 of the name, number and count, but not the
        // marker. With the default chunk of 65519 it comes to 65535, the most that 16 bits can
        // hold.
        const auto length = qToBigEndian<quint16>(static_cast<quint16>(2 + 14 + part.size()));
        // The explicit 12 keeps the zero byte that ends the name, and the segment numbers start at
        // 1, as the ICC embedding rules ask.
        segments += QByteArray::fromHex("ffe2") + QByteArray(reinterpret_cast<const char *>(&length), 2)
                    + QByteArray("ICC_PROFILE\0", 12) + char(i + 1) + char(count) + part;
    }
    // The first two bytes are the JPEG's start marker, which has to stay in front of every
    // segment.
    return jpeg.left(2) + segments + jpeg.mid(2);
}

// ASSERT_TRUE can only be used in a function returning void, and it leaves this helper alone: the
// failure is recorded, but the calling test goes on. The QFile closes on return, so the bytes are
// on disk before an import opens the path.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// --- HEIF files made by libheif ------------------------------------------

struct HeifOptions {
    heif_compression_format format = heif_compression_HEVC;
    // Above 8, heifBytes scales the samples to the 10-bit range, so 10 is the one larger depth
    // that fits.
    int bitDepth = 8;
    heif_orientation orientation = heif_orientation_normal;
    // Stored as a raw "prof" profile; when empty, none is attached.
    QByteArray icc;
    int nclxPrimaries = 0; ///< 0: no nclx box
};

/** The image as a HEIF file (HEIC or AVIF) encoded by libheif; empty when this libheif cannot encode it. */
QByteArray heifBytes(const QImage &source, const HeifOptions &o)
{
    const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    const bool wide = o.bitDepth > 8;
    heif_image *image = nullptr;
    if (heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB,
                          wide ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB, &image)
            .code
        != heif_error_Ok) {
        return {};
    }
    // Owns the image from here on, so that the returns below need not release it.
    std::unique_ptr<heif_image, decltype(&heif_image_release)> held(image, heif_image_release);
    heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), o.bitDepth);
    // libheif chooses the stride, which may be wider than the pixels of a row, so rows are
    // addressed through it and not through the width.
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar *from = rgb.constScanLine(y);
        // i counts samples, not pixels: a row of 300 pixels has 900 of them.
        for (int i = 0; i < rgb.width() * 3; ++i) {
            if (wide) {
                // Stretches 0..255 to 0..1023: 255 becomes 1023, and 128 becomes 513 (0x201),
                // stored low byte first as 0x01, 0x02, which is what the _LE chroma format
                // expects.
                const quint16 v = static_cast<quint16>(from[i] * 1023 / 255);
                plane[y * stride + 2 * i] = static_cast<uint8_t>(v & 0xff);
                plane[y * stride + 2 * i + 1] = static_cast<uint8_t>(v >> 8);
            } else {
                plane[y * stride + i] = from[i];
            }
        }
    }
    if (!o.icc.isEmpty()) {
        heif_image_set_raw_color_profile(image, "prof", o.icc.constData(), size_t(o.icc.size()));
    }
    heif_color_profile_nclx *nclx = nullptr;
    if (o.nclxPrimaries != 0) {
        nclx = heif_nclx_color_profile_alloc();
        nclx->color_primaries = static_cast<heif_color_primaries>(o.nclxPrimaries);
        // Display P3 shares sRGB's tone curve, so only the primaries vary with the options.
        nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
        nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
        nclx->full_range_flag = 1;
        heif_image_set_nclx_color_profile(image, nclx);
    }
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(), heif_context_free);
    heif_encoder *encoder = nullptr;
    // A libheif built without this encoder ends here; the empty result lets callers skip their
    // case.
    if (heif_context_get_encoder_for_format(context.get(), o.format, &encoder).code != heif_error_Ok) {
        heif_nclx_color_profile_free(nclx);
        return {};
    }
    // The tests allow a mean error of 2 of 255, so the loss from coding itself has to stay small.
    heif_encoder_set_lossy_quality(encoder, 95);
    heif_encoding_options *options = heif_encoding_options_alloc();
    // The pixels are encoded as they are; the orientation goes into the file as a property that
    // the reader has to apply.
    options->image_orientation = o.orientation;
    // The options only point to the codes, so nclx must live until the encoding is done.
    options->output_nclx_profile = nclx;
    const heif_error encoded = heif_context_encode_image(context.get(), image, encoder, options, nullptr);
    heif_encoding_options_free(options);
    heif_encoder_release(encoder);
    heif_nclx_color_profile_free(nclx);
    // Checked only after the options, the encoder and the codes are released, so that a failed
    // encoding leaks none of them.
    if (encoded.code != heif_error_Ok) {
        return {};
    }
    QByteArray bytes;
    heif_writer writer{};
    writer.writer_api_version = 1;
    // The callback is a plain C function pointer, so the lambda cannot capture anything; the byte
    // array to append to travels through userdata instead.
    writer.write = [](heif_context *, const void *data, size_t size, void *userdata) {
        static_cast<QByteArray *>(userdata)->append(static_cast<const char *>(data), static_cast<qsizetype>(size));
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
    };
    heif_context_write(context.get(), &writer, &bytes);
    return bytes;
}

/** The photo's own part of the picture the viewer made of the photo at path, and that import's note. */
QImage photoOfPicture(const QString &path, QSize shown, QString *note = nullptr, bool withCopy = false)
{
    const viewer::ImportedPhoto made = viewer::importPhoto(path, withCopy);
    // EXPECT does not leave the function, so after a failed import the note is still handed out
    // and the test goes on with whatever the picture decodes to.
    EXPECT_TRUE(made.error.isEmpty()) << made.error.toStdString();
    if (note) {
        *note = made.note;
    }
    // shown is the photo's size after any turning. placeInPicture tells where a photo of that size
    // lies in the picture, and the cut leaves out what surrounds it.
    return QImage::fromData(made.picture, "JPEG").copy(viewer::placeInPicture(shown));
}

/** The mean difference of each channel of each pixel, of 255, between two images of one size. */
double meanError(const QImage &a, const QImage &b)
{
    // One common format lets a grey image be compared with a colour one: its value then counts in
    // all three channels.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            sum += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
        }
    }
    // A single pixel off by 3 in red and 3 in blue gives 6 / 3 = 2. An empty image gives 0 / 0, a
    // NaN, which fails every EXPECT_LE, so a photo that was not decoded cannot pass for a perfect
    // one.
    return sum / (3.0 * x.width() * x.height());
}

/** The mean error of a photo as shown against the sRGB original scaled to its size by the same kernel. */
double errorAgainst(const QImage &shown, const QImage &original)
{
    // The softening from scaling then falls on both sides alike, which leaves colour and coding as
    // the causes of a difference.
    return meanError(shown, imageman::resampled(original, shown.size()));
}

// --- True colour ---------------------------------------------------------

struct TaggedCase {
    const char *name;
    // A function and not the bytes, so that the profile is made when the test runs and not while
    // the cases are registered.
    QByteArray (*profile)();
    const char *container; ///< jpeg, jpeg2 (the profile in two chunks), png, heic, avif
};

class TaggedPhoto : public ::testing::TestWithParam<TaggedCase> { };

// Converts the original into the profile's space, tags the result with that profile in the case's
// container, imports it and measures how near the outcome is to the original.
TEST_P(TaggedPhoto, ComesOutSrgbWithinTwoOf255)
{
    const TaggedCase c = GetParam();
    const QImage original = srgbOriginal();
    const QByteArray icc = c.profile();
    ASSERT_FALSE(icc.isEmpty());
    const QImage stored = inProfile(original, icc);
    // Shown as they are stored, the colours are far off: the conversion is what brings them back.
    const double untagged = meanError(stored, original);
    // Keeps the test meaningful: if the stored colours were already close to the original, an
    // importer that ignores the profile could meet the limit of 2 as well.
    ASSERT_GT(untagged, 5.0);

    const std::string container = c.container;
    QByteArray file;
    if (container == "jpeg" || container == "jpeg2") {
        // The smaller chunk spreads the profile over several segments, so the importer has to join
        // them before the profile can be read.
        file = withIcc(imageBytes(stored, "jpeg", 97), icc, container == "jpeg2" ? 300 : 65519);
    } else if (container == "png") {
        QImage tagged = stored;
        // setColorSpace only attaches the profile and leaves the pixel values alone; they are in
        // that space already, and converting them here would apply the profile twice.
        tagged.setColorSpace(QColorSpace::fromIccProfile(icc));
        file = imageBytes(tagged, "png");
    } else {
        HeifOptions o;
        o.format = container == "avif" ? heif_compression_AV1 : heif_compression_HEVC;
        o.icc = icc;
        file = heifBytes(stored, o);
        if (file.isEmpty()) {
            GTEST_SKIP() << "this libheif cannot encode " << container;
        }
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.") + QString::fromLatin1(c.container));
    writeFile(path, file);

    QString note;
    const QImage shown = photoOfPicture(path, original.size(), &note);
    EXPECT_LE(errorAgainst(shown, original), 2.0) << "shown untagged it is " << untagged;
    EXPECT_TRUE(note.isEmpty()) << note.toStdString();
}

// Prefers the profile installed with Ghostscript, made by other software than lcms2's builder
// here, and falls back to adobeRgb() where the file cannot be opened, so the case runs either way.
QByteArray ghostscriptAdobeRgb()
{
    QFile file(QStringLiteral("/usr/share/color/icc/ghostscript/a98.icc"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : adobeRgb();
}

// The lambda turns each case's name into the test's name, so the names must be unique and hold
// only characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(
    Profiles, TaggedPhoto,
    ::testing::Values(TaggedCase{"AdobeRgbJpeg", adobeRgb, "jpeg"},
                      TaggedCase{"GhostscriptA98Jpeg", ghostscriptAdobeRgb, "jpeg"},
                      TaggedCase{"DisplayP3JpegInChunks", displayP3, "jpeg2"},
                      TaggedCase{"AdobeRgbPng", adobeRgb, "png"}, TaggedCase{"DisplayP3Png", displayP3, "png"},
                      TaggedCase{"DisplayP3Heic", displayP3, "heic"}, TaggedCase{"AdobeRgbAvif", adobeRgb, "avif"}),
    [](const ::testing::TestParamInfo<TaggedCase> &param) { return std::string(param.param.name); });

// One import yields three JPEGs; the photo's part is cut out of each and measured against the same
// original, so a conversion missing on one of the paths shows up by itself.
TEST(TrueColour, ThePictureThePreviewAndTheStreamedCopyAreAllConverted)
{
    // Large enough that the copy is streamed row by row from libjpeg.
    const QImage original = srgbOriginal().scaled(4800, 3200, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QByteArray icc = displayP3();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("phone.jpg"));
    writeFile(path, withIcc(imageBytes(inProfile(original, icc), "jpeg", 97), icc));

    // The second argument asks for the copy, which the last part of this test needs.
    const viewer::ImportedPhoto made = viewer::importPhoto(path, true);
    ASSERT_TRUE(made.error.isEmpty()) << made.error.toStdString();
    const QImage picture = QImage::fromData(made.picture, "JPEG");
    EXPECT_LE(errorAgainst(picture.copy(viewer::placeInPicture(original.size())), original), 2.0);
    const QImage preview = QImage::fromData(made.preview, "JPEG");
    // The photo keeps its proportions in the preview and is looked for in the centre, with the
    // remaining space split evenly on both sides.
    const QSize inPreview = viewer::fitInside(original.size(), preview.size());
    // Leaves out the outermost preview pixels, where photo and border can blend. The original
    // gives up 28 pixels a side so that both cuts cover about the same area; as that match is only
    // approximate, the limit is 3 and not 2.
    EXPECT_LE(errorAgainst(preview.copy(QRect(QPoint((preview.width() - inPreview.width()) / 2,
                                                     (preview.height() - inPreview.height()) / 2),
                                              inPreview)
                                            .adjusted(1, 1, -1, -1)),
                           original.copy(original.rect().adjusted(28, 28, -28, -28))),
              3.0);
    const QImage copy = QImage::fromData(made.copy, "JPEG");
    const viewer::CopyLayout layout = viewer::copyLayoutFor(viewer::copySizeFor(original.size()), original.size());
    // Must hold before layout.photo is used: on a canvas of another size that rectangle would cut
    // out the wrong part.
    ASSERT_EQ(copy.size(), layout.canvas);
    EXPECT_LE(errorAgainst(copy.copy(layout.photo), original), 2.0);
}

TEST(TrueColour, AGreyPhotoTaggedWithAGreyProfileComesOutSrgb)
{
    // A grey ramp stored for a display of gamma 1.8, as older scanners tagged their scans.
    QImage original(256, 64, QImage::Format_Grayscale8);
    for (int y = 0; y < original.height(); ++y) {
        for (int x = 0; x < original.width(); ++x) {
            // The image is 256 wide, so each row holds every grey value once.
            original.scanLine(y)[x] = static_cast<uchar>(x);
        }
    }
    cmsToneCurve *gamma = cmsBuildGamma(nullptr, 1.8);
    cmsHPROFILE grey = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    cmsFreeToneCurve(gamma);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(grey, nullptr, &size);
    QByteArray icc(static_cast<qsizetype>(size), '\0');
    cmsSaveProfileToMem(grey, icc.data(), &size);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // The sRGB profile has three channels, so the ramp goes in as RGB and comes out as one grey
    // byte a pixel. Mid grey 128 is about 0.216 in linear light, which a gamma of 1.8 stores as
    // about 109: shown without its profile, the scan would look too dark.
    cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_8, grey, TYPE_GRAY_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    const QImage rgb = original.convertToFormat(QImage::Format_RGB888);
    QImage stored(original.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < stored.height(); ++y) {
        cmsDoTransform(t, rgb.constScanLine(y), stored.scanLine(y), static_cast<cmsUInt32Number>(stored.width()));
    }
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    cmsCloseProfile(grey);
    ASSERT_GT(meanError(stored, original), 5.0);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scan.jpg"));
    writeFile(path, withIcc(imageBytes(stored, "jpeg", 97), icc));
    QString note;
    EXPECT_LE(errorAgainst(photoOfPicture(path, original.size(), &note), original), 2.0);
    EXPECT_TRUE(note.isEmpty()) << note.toStdString();
}

// The control case: without a profile only scaling and JPEG coding may change the photo, and there
// is nothing to note.
TEST(TrueColour, AnUntaggedPhotoIsLeftAsItIs)
{
    const QImage original = srgbOriginal();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plain.jpg"));
    writeFile(path, imageBytes(original, "jpeg", 97));
    QString note;
    EXPECT_LE(errorAgainst(photoOfPicture(path, original.size(), &note), original), 2.0);
    EXPECT_TRUE(note.isEmpty());
}

TEST(TrueColour, ADamagedProfileImportsAsUntaggedWithANote)
{
    const QImage stored = inProfile(srgbOriginal(), adobeRgb());
    // The 200 bytes kept below hold the 128-byte header, the 4-byte tag count and five whole table
    // entries of 12 bytes (192 in all); the data those entries point to is gone.
    QByteArray damaged = adobeRgb();
    // The tag table claims tags far beyond the profile's end.
    damaged.truncate(200);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("damaged.jpg"));
    writeFile(path, withIcc(imageBytes(stored, "jpeg", 97), damaged));

    QString note;
    const QImage shown = photoOfPicture(path, stored.size(), &note);
    // Measured against the stored Adobe RGB values and not the sRGB original: with an unusable
    // profile the numbers have to pass through unconverted.
    EXPECT_LE(errorAgainst(shown, stored), 2.0) << "the colours as they are stored";
    EXPECT_NE(note.indexOf(QStringLiteral("colour profile")), -1) << note.toStdString();

    // The terminal tells it, and the photo counts as imported.
    QTemporaryDir images;
    QProcess viewerRun;
    viewerRun.start(QStringLiteral(SOLVENNA_VIEWER), {QStringLiteral("--dir"), images.path(), path});
    // Also false when the program could not be started, so the exit code below comes from a run
    // that really ended.
    ASSERT_TRUE(viewerRun.waitForFinished(60000));
    // A note is not an error: it goes to standard error, and the exit code stays 0.
    EXPECT_EQ(viewerRun.exitCode(), 0);
    const QString err = QString::fromLocal8Bit(viewerRun.readAllStandardError());
    EXPECT_NE(err.indexOf(QStringLiteral("note: ") + path), -1) << err.toStdString();
    // The folder was empty before the run, so this file can only come from the import.
    EXPECT_TRUE(QFile::exists(images.filePath(QStringLiteral("SLV0001.SVB"))));
}

// Here the file carries no ICC bytes. The pixels are converted with displayP3(), but the importer
// learns of it only through the numeric codes, whose sRGB transfer matches that profile's curve.
TEST(TrueColour, AvifWithDisplayP3NclxCodesComesOutSrgb)
{
    const QImage original = srgbOriginal();
    HeifOptions o;
    o.format = heif_compression_AV1;
    // The code for P3's primaries with a D65 white, the same ones displayP3() is built from.
    o.nclxPrimaries = heif_color_primaries_SMPTE_EG_432_1;
    const QByteArray file = heifBytes(inProfile(original, displayP3()), o);
    if (file.isEmpty()) {
        GTEST_SKIP() << "this libheif cannot encode AVIF";
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("phone.avif"));
    writeFile(path, file);
    QString note;
    EXPECT_LE(errorAgainst(photoOfPicture(path, original.size(), &note), original), 2.0);
    EXPECT_TRUE(note.isEmpty()) << note.toStdString();
}

// --- HEIC and AVIF -------------------------------------------------------

/** Red, green, blue and yellow quarters (top left, top right, bottom left, bottom right). */
QImage quarters(int w, int h)
{
    // The new image's pixels are uninitialised, so the four fills must cover all of it. Taking w -
    // w / 2 for the right half does so for odd sizes too: a width of 5 splits into 2 and 3.
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h / 2, QColor(220, 30, 30));
    p.fillRect(w / 2, 0, w - w / 2, h / 2, QColor(30, 200, 30));
    p.fillRect(0, h / 2, w / 2, h - h / 2, QColor(30, 30, 220));
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, QColor(220, 220, 40));
    return image;
}

// Names a quarter's colour by its first letter. The fills have strong channels of 200 or more and
// weak ones of 40 or less, so a threshold of 150 stands well clear of coding loss. Yellow comes
// first because it would also pass the test for red.
char colourName(QRgb c)
{
    if (qRed(c) > 150 && qGreen(c) > 150) {
        return 'y';
    }
    if (qRed(c) > 150) {
        return 'r';
    }
    if (qGreen(c) > 150) {
        return 'g';
    }
    // The question mark stands for anything else, such as a dark border, and appears in no
    // expected string, so it fails the comparison.
    return qBlue(c) > 150 ? 'b' : '?';
}

struct HeifCase {
    const char *name;
    heif_compression_format format;
    int bitDepth;
    heif_orientation orientation;
    QSize shown;         ///< the 300 x 200 photo turned
    const char *corners; ///< its quarters' colours as shown: top left, top right, bottom left, bottom right
};

class HeifPhoto : public ::testing::TestWithParam<HeifCase> { };

// Encodes the four-coloured picture with an orientation, imports it and reads one pixel in the
// middle of each quarter; the order of the four letters tells which turn or mirroring was applied.
TEST_P(HeifPhoto, PrimaryImageIsImportedTurnedAndMirroredAsItSays)
{
    const HeifCase c = GetParam();
    HeifOptions o;
    o.format = c.format;
    o.bitDepth = c.bitDepth;
    o.orientation = c.orientation;
    const QByteArray file = heifBytes(quarters(300, 200), o);
    if (file.isEmpty()) {
        GTEST_SKIP() << "this libheif cannot encode " << c.name;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("phone.") + (c.format == heif_compression_AV1 ? "avif" : "heic"));
    writeFile(path, file);
    ASSERT_TRUE(viewer::looksLikePhoto(path));
    // Colours alone would not tell a 10-bit file from an 8-bit one, so the depth is checked in the
    // file's header.
    EXPECT_EQ(viewer::heifHeader(path, nullptr).bitDepth, c.bitDepth);

    const QImage photo = photoOfPicture(path, c.shown);
    const QSize place = viewer::placeInPicture(c.shown).size();
    // QImage::copy returns the size asked for even where it reaches past the edge, so a mismatch
    // means the picture did not decode. The pixel reads below need a real image.
    ASSERT_EQ(photo.size(), place);
    const int w = photo.width();
    const int h = photo.height();
    // Samples at one and three quarters of each side, far from the seams where scaling and coding
    // mix neighbouring colours.
    const std::string seen{colourName(photo.pixel(w / 4, h / 4)), colourName(photo.pixel(3 * w / 4, h / 4)),
                           colourName(photo.pixel(w / 4, 3 * h / 4)), colourName(photo.pixel(3 * w / 4, 3 * h / 4))};
    EXPECT_EQ(seen, c.corners);
}

// Upright, the quarters read r g over b y. Turned clockwise, the left column read upwards becomes
// the top row, b r over y g, hence "bryg"; turned the other way, the right column read downwards
// does, g y over r b, hence "gyrb". Both swap 300 x 200 to 200 x 300.
INSTANTIATE_TEST_SUITE_P(
    Files, HeifPhoto,
    ::testing::Values(
        HeifCase{"Heic", heif_compression_HEVC, 8, heif_orientation_normal, {300, 200}, "rgby"},
        HeifCase{"HeicTurnedClockwise", heif_compression_HEVC, 8, heif_orientation_rotate_90_cw, {200, 300}, "bryg"},
        HeifCase{"HeicMirrored", heif_compression_HEVC, 8, heif_orientation_flip_horizontally, {300, 200}, "gryb"},
        HeifCase{"Avif", heif_compression_AV1, 8, heif_orientation_rotate_180, {300, 200}, "ybgr"},
        HeifCase{"Heic10BitTurnedCounterclockwise",
                 heif_compression_HEVC,
                 10,
                 heif_orientation_rotate_270_cw,
                 {200, 300},
                 "gyrb"}),
    [](const ::testing::TestParamInfo<HeifCase> &param) { return std::string(param.param.name); });

/** The offset of the first box of this type in a HEIF file, -1 when there is none. */
qsizetype boxAt(const QByteArray &file, const char *type)
{
    // A box starts with a 4-byte length followed by its 4-letter type, so it begins 4 bytes before
    // the letters.
    return file.indexOf(QByteArray(type, 4)) - 4;
}

TEST(HeifDamage, AFileClaimingMorePixelsThanTheBudgetIsRefusedAndACutOneToo)
{
    const QByteArray file = heifBytes(quarters(300, 200), {});
    // The default options ask for 8-bit HEVC. A libheif that cannot encode it fails this test,
    // where the ones above skip.
    ASSERT_FALSE(file.isEmpty());
    QTemporaryDir dir;

    // The image's spatial extents (ispe) claim 20000 x 20000: 400 megapixels.
    QByteArray bomb = file;
    const qsizetype ispe = boxAt(bomb, "ispe");
    ASSERT_GT(ispe, 0);
    const auto big = qToBigEndian<quint32>(20000);
    // After length and type (8 bytes) come 4 bytes of version and flags, so the width lies at
    // offset 12 and the height at 16, both big-endian. Replacing 4 bytes by 4 keeps every other
    // offset in the file valid.
    bomb.replace(ispe + 12, 4, reinterpret_cast<const char *>(&big), 4);
    bomb.replace(ispe + 16, 4, reinterpret_cast<const char *>(&big), 4);
    const QString bombPath = dir.filePath(QStringLiteral("bomb.heic"));
    writeFile(bombPath, bomb);
    const viewer::ImportedPhoto refused = viewer::importPhoto(bombPath, true);
    EXPECT_TRUE(refused.picture.isEmpty());
    // The claimed size in the message shows that the file was refused for its dimensions and not
    // for some later decoding failure.
    EXPECT_NE(refused.error.indexOf(QStringLiteral("too large to decode (20000 x 20000)")), -1)
        << refused.error.toStdString();

    // Cut in its boxes, in its coded data and just before its end.
    for (const qsizetype keep : {qsizetype(40), file.size() / 2, file.size() - 8}) {
        // Named by the number of bytes kept, e.g. cut40.heic, so each cut has a file of its own.
        const QString cutPath = dir.filePath(QStringLiteral("cut%1.heic").arg(keep));
        writeFile(cutPath, file.left(keep));
        const viewer::ImportedPhoto cut = viewer::importPhoto(cutPath, true);
        // A cut file must give no picture at all, not even the part that could be decoded, and
        // must say why.
        EXPECT_TRUE(cut.picture.isEmpty()) << keep;
        EXPECT_FALSE(cut.error.isEmpty()) << keep;
    }
}

} // namespace
