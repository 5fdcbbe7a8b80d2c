#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>

/**
 * Colour management of imported photos: a photo that carries a colour
 * description (an ICC profile, or HEIF's nclx codes) is converted once, at
 * import, to sRGB by lcms2 with the relative colorimetric intent, so that
 * pictures, previews and copies are sRGB. A photo without one is left as it is.
 */
namespace viewer {

class ToSrgb {
public:
    /** No conversion. */
    ToSrgb() = default;

    /**
     * From an embedded ICC profile for RGB or grey data. An empty profile
     * gives no conversion; one that lcms2 cannot use (damaged, or for other
     * data) gives none either, and note says so.
     */
    static ToSrgb fromIcc(const QByteArray &icc, QString *note);

    /**
     * From the colour primaries and transfer characteristics of an nclx box
     * (the codes of ITU-T H.273). sRGB's own (or unspecified) codes give no
     * conversion; codes it cannot follow give none, and note says so.
     */
    static ToSrgb fromNclx(int primaries, int transfer, QString *note);

    /** @return whether there is a conversion to do */
    bool converts() const { return m_profile != nullptr; }

    /** Converts count RGB pixels (three bytes each) in place. */
    void convertRgb(uchar *pixels, int count) const;

    /**
     * @return image in sRGB: an image with alpha comes back as premultiplied
     * ARGB32 with its alpha kept (put on black first when its profile is a
     * grey one), any other as RGB888
     */
    QImage converted(QImage image) const;

    /** The transforms of one source profile to sRGB (lcms2's, in colour.cpp). */
    struct Profile;

private:
    std::shared_ptr<const Profile> m_profile;
};

} // namespace viewer
