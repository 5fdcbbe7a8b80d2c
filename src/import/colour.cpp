#include "colour.h"

#include <QPainter>

#include <lcms2.h>

#include <vector>

namespace viewer {

/** A source profile and its transforms to sRGB for the pixel layouts the import uses. */
struct ToSrgb::Profile {
    cmsHTRANSFORM rgb = nullptr;  ///< three bytes a pixel
    cmsHTRANSFORM bgra = nullptr; ///< QImage's premultiplied ARGB32 in memory, alpha copied

    ~Profile()
    {
        if (rgb) {
            cmsDeleteTransform(rgb);
        }
        if (bgra) {
            cmsDeleteTransform(bgra);
        }
    }
};

namespace {

struct ProfileHandle {
    cmsHPROFILE handle = nullptr;
    explicit ProfileHandle(cmsHPROFILE h)
        : handle(h)
    {
    }
    ~ProfileHandle()
    {
        if (handle) {
            cmsCloseProfile(handle);
        }
    }
    ProfileHandle(const ProfileHandle &) = delete;
    ProfileHandle &operator=(const ProfileHandle &) = delete;
};

/** Grey samples spread over three bytes, as the JPEG rows and RGB888 images hold them: the first one is read. */
constexpr cmsUInt32Number GreyOfRgb = COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(2);
constexpr cmsUInt32Number GreyOfBgra = COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(3);

/** @return the transforms of source to sRGB, null when lcms2 cannot make them */
std::shared_ptr<const ToSrgb::Profile> transformsOf(cmsHPROFILE source)
{
    if (!source) {
        return nullptr;
    }
    const cmsColorSpaceSignature space = cmsGetColorSpace(source);
    if (space != cmsSigRgbData && space != cmsSigGrayData) {
        return nullptr;
    }
    const bool grey = space == cmsSigGrayData;
    const ProfileHandle srgb(cmsCreate_sRGBProfile());
    auto profile = std::make_shared<ToSrgb::Profile>();
    profile->rgb = cmsCreateTransform(source, grey ? GreyOfRgb : TYPE_RGB_8, srgb.handle, TYPE_RGB_8,
                                      INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    // The blue byte of a grey BGRA pixel is as good as any: they are all the same.
    profile->bgra = cmsCreateTransform(source, grey ? GreyOfBgra : TYPE_BGRA_8_PREMUL, srgb.handle, TYPE_BGRA_8_PREMUL,
                                       INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA);
    // Pictures come out on black: an image with alpha that the second transform cannot take is put on black first.
    if (!profile->rgb) {
        return nullptr;
    }
    return profile;
}

/** The tone curve of an H.273 transfer code, null for one without an ICC curve here (HDR, unknown). */
cmsToneCurve *curveOf(int transfer)
{
    switch (transfer) {
    case 1:
    case 6:
    case 14:
    case 15: {
        // BT.709's inverse: linear below 0.081, a power of 1 / 0.45 above.
        const cmsFloat64Number bt709[5] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
        return cmsBuildParametricToneCurve(nullptr, 4, bt709);
    }
    case 2:
    case 13: {
        const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
        return cmsBuildParametricToneCurve(nullptr, 4, srgb);
    }
    case 4:
        return cmsBuildGamma(nullptr, 2.2);
    case 5:
        return cmsBuildGamma(nullptr, 2.8);
    case 8:
        return cmsBuildGamma(nullptr, 1.0);
    default:
        return nullptr;
    }
}

struct Chromaticities {
    cmsCIExyYTRIPLE primaries;
    cmsCIExyY white;
};

/** The primaries and white of an H.273 code; false for one not known here. */
bool chromaticitiesOf(int code, Chromaticities *c)
{
    const cmsCIExyY d65{0.3127, 0.3290, 1.0};
    switch (code) {
    case 1:
    case 2:
        *c = {{{0.640, 0.330, 1}, {0.300, 0.600, 1}, {0.150, 0.060, 1}}, d65};
        return true;
    case 9:
        *c = {{{0.708, 0.292, 1}, {0.170, 0.797, 1}, {0.131, 0.046, 1}}, d65};
        return true;
    case 11:
        *c = {{{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, {0.314, 0.351, 1.0}};
        return true;
    case 12:
        *c = {{{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, d65};
        return true;
    default:
        return false;
    }
}

} // namespace

ToSrgb ToSrgb::fromIcc(const QByteArray &icc, QString *note)
{
    ToSrgb result;
    if (icc.isEmpty()) {
        return result;
    }
    const ProfileHandle source(cmsOpenProfileFromMem(icc.constData(), static_cast<cmsUInt32Number>(icc.size())));
    result.m_profile = transformsOf(source.handle);
    if (!result.m_profile && note) {
        *note = QStringLiteral("its colour profile cannot be read; imported as untagged colours");
    }
    return result;
}

ToSrgb ToSrgb::fromNclx(int primaries, int transfer, QString *note)
{
    ToSrgb result;
    // sRGB's primaries with its curve, or BT.709's, which sRGB screens show as sRGB.
    const bool srgbPrimaries = primaries == 1 || primaries == 2;
    const bool srgbCurve
        = transfer == 1 || transfer == 2 || transfer == 6 || transfer == 13 || transfer == 14 || transfer == 15;
    if (srgbPrimaries && srgbCurve) {
        return result;
    }
    Chromaticities c{};
    cmsToneCurve *curve = curveOf(transfer);
    if (!chromaticitiesOf(primaries, &c) || !curve) {
        if (curve) {
            cmsFreeToneCurve(curve);
        }
        if (note) {
            *note = QStringLiteral("its colours (primaries %1, transfer %2) cannot be converted; imported as they are")
                        .arg(primaries)
                        .arg(transfer);
        }
        return result;
    }
    cmsToneCurve *curves[3] = {curve, curve, curve};
    const ProfileHandle source(cmsCreateRGBProfile(&c.white, &c.primaries, curves));
    cmsFreeToneCurve(curve);
    result.m_profile = transformsOf(source.handle);
    return result;
}

void ToSrgb::convertRgb(uchar *pixels, int count) const
{
    if (!m_profile || count <= 0) {
        return;
    }
    // lcms2 reads and writes pixel by pixel, so one buffer serves as both.
    cmsDoTransform(m_profile->rgb, pixels, pixels, static_cast<cmsUInt32Number>(count));
}

QImage ToSrgb::converted(QImage image) const
{
    if (!m_profile || image.isNull()) {
        return image;
    }
    if (image.hasAlphaChannel() && m_profile->bgra) {
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < image.height(); ++y) {
            uchar *line = image.scanLine(y);
            cmsDoTransform(m_profile->bgra, line, line, static_cast<cmsUInt32Number>(image.width()));
        }
        return image;
    }
    if (image.hasAlphaChannel()) {
        QImage onBlack(image.size(), QImage::Format_RGB888);
        onBlack.fill(Qt::black);
        QPainter(&onBlack).drawImage(0, 0, image);
        image = std::move(onBlack);
    }
    image.convertTo(QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y) {
        convertRgb(image.scanLine(y), image.width());
    }
    return image;
}

} // namespace viewer
