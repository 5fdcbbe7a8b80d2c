/*
 * Tells HEIF files by their first bytes, reads what the primary image claims with libheif, and
 * decodes that image with libvips. The three functions share no open file: each goes back to the
 * path. readHeif takes the header first, so that the size is weighed against the decode budget
 * before decodeHeif holds the whole picture. The decoded pixels are not colour managed here; the
 * caller applies the header's ToSrgb to them.
 */
#include "heif.h"

#include "components/imageman/resample.h"

#include <QFile>

#include <libheif/heif.h>

// GLib names a member "signals", which Qt's headers define as a keyword; this file declares no signals.
#undef signals
#include <vips/vips.h>

#include <cstring>
#include <memory>

namespace viewer {

namespace {

struct ContextDeleter {
    void operator()(heif_context *c) const { heif_context_free(c); }
};
struct HandleDeleter {
    void operator()(heif_image_handle *h) const { heif_image_handle_release(h); }
};

/** Unreferences a VipsImage when it goes. */
struct VipsRef {
    VipsImage *image = nullptr;
    VipsRef() = default;
    VipsRef(const VipsRef &) = delete;
    VipsRef &operator=(const VipsRef &) = delete;
    ~VipsRef()
    {
        if (image) {
            g_object_unref(image);
        }
    }
};

/** libvips, started as the viewer's resampling starts it (one thread per call, no cache, no warnings). */
bool vipsStarted()
{
    // The first call starts libvips and its answer is kept, so a failed start is not tried again.
    // Photos are decoded on several pool threads, and C++ lets just one of them run this
    // initialiser.
    static const bool started = imageman::loadResampler();
    return started;
}

QString vipsError()
{
    // Taking the copy also empties libvips' error buffer, so that this message does not turn up
    // again in front of the next one; the copy is the caller's to free.
    char *text = vips_error_buffer_copy();
    const QString message = QString::fromUtf8(text).trimmed();
    g_free(text);
    return message;
}

} // namespace

bool isHeif(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray head = file.read(64);
    if (head.size() < 12) {
        return false;
    }
    const heif_filetype_result type
        = heif_check_filetype(reinterpret_cast<const uint8_t *>(head.constData()), static_cast<int>(head.size()));
    // Unsupported and merely possible brands answer false too, and readScaled then gives such
    // files to QImageReader.
    return type == heif_filetype_yes_supported;
}

HeifHeader heifHeader(const QString &path, QString *note)
{
    HeifHeader header;
    std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    heif_error err = heif_context_read_from_file(context.get(), QFile::encodeName(path).constData(), nullptr);
    heif_image_handle *primary = nullptr;
    if (err.code == heif_error_Ok) {
        err = heif_context_get_primary_image_handle(context.get(), &primary);
    }
    if (err.code != heif_error_Ok) {
        header.error = QStringLiteral("cut short or damaged HEIF data (%1)").arg(QString::fromUtf8(err.message));
        return header;
    }
    const std::unique_ptr<heif_image_handle, HandleDeleter> handle(primary);
    // The size after the file's turn and mirroring, which libheif applies as it decodes.
    header.size = QSize(heif_image_handle_get_width(primary), heif_image_handle_get_height(primary));
    // libheif gives -1 for an undefined depth, which counts as 8 here; 10 stays 10, and readHeif
    // then reckons two bytes per sample.
    header.bitDepth = qMax(8, heif_image_handle_get_luma_bits_per_pixel(primary));
    header.alpha = heif_image_handle_has_alpha_channel(primary) != 0;

    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(primary);
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        QByteArray icc(static_cast<qsizetype>(heif_image_handle_get_raw_color_profile_size(primary)), '\0');
        if (!icc.isEmpty() && heif_image_handle_get_raw_color_profile(primary, icc.data()).code == heif_error_Ok) {
            header.colour = ToSrgb::fromIcc(icc, note);
        }
    } else if (type == heif_color_profile_type_nclx) {
        heif_color_profile_nclx *nclx = nullptr;
        if (heif_image_handle_get_nclx_color_profile(primary, &nclx).code == heif_error_Ok && nclx) {
            header.colour = ToSrgb::fromNclx(nclx->color_primaries, nclx->transfer_characteristics, note);
            heif_nclx_color_profile_free(nclx);
        }
    }
    return header;
}

QImage decodeHeif(const QString &path, QString *error)
{
    if (!vipsStarted()) {
        *error = QStringLiteral("cannot start libvips");
        return {};
    }
    const auto failed = [error] {
        *error = QStringLiteral("cut short or damaged HEIF data (%1)").arg(vipsError());
        return QImage();
    };
    // The primary image, whatever else the file holds; libvips' own size limit stays.
    VipsRef loaded;
    // libvips works lazily: the pixels are worked out when vips_image_write_to_memory asks for
    // them. Damaged data can thus pass here and fail there, so the later steps report it the same
    // way.
    if (vips_heifload(QFile::encodeName(path).constData(), &loaded.image, nullptr) != 0) {
        return failed();
    }
    // Wider samples (10 and 12 bits come as 16) down to 8, then any transparency on black.
    VipsRef srgb;
    if (vips_colourspace(loaded.image, &srgb.image, VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
        return failed();
    }
    VipsRef opaque;
    if (vips_image_hasalpha(srgb.image)) {
        if (vips_flatten(srgb.image, &opaque.image, nullptr) != 0) {
            return failed();
        }
    } else {
        opaque.image = srgb.image;
        // Both VipsRefs now hold the same image and each unreferences it once, so the second needs
        // a reference of its own.
        g_object_ref(opaque.image);
    }
    VipsRef bytes;
    if (vips_cast_uchar(opaque.image, &bytes.image, nullptr) != 0) {
        return failed();
    }
    size_t size = 0;
    void *pixels = vips_image_write_to_memory(bytes.image, &size);
    if (!pixels) {
        return failed();
    }
    const int width = bytes.image->Xsize;
    const int height = bytes.image->Ysize;
    const int bands = bytes.image->Bands;
    QImage image(width, height, QImage::Format_RGB888);
    // The rows are copied by these figures, so the buffer must hold exactly that much: 4000 x 3000
    // in 3 bands is 36,000,000 bytes.
    if (image.isNull() || (bands != 3 && bands != 1) || size != size_t(width) * height * bands) {
        g_free(pixels);
        *error = image.isNull() ? QStringLiteral("out of memory") : QStringLiteral("unexpected HEIF samples");
        return {};
    }
    const auto *from = static_cast<const uchar *>(pixels);
    for (int y = 0; y < height; ++y) {
        uchar *line = image.scanLine(y);
        // libvips packs its rows, while QImage pads each to a multiple of 4 bytes: at a width of 5
        // in 3 bands, row 2 starts at byte 30 here and at byte 32 in the image. One memcpy of the
        // whole would skew the picture.
        const uchar *row = from + size_t(y) * width * bands;
        if (bands == 3) {
            std::memcpy(line, row, size_t(width) * 3);
        } else {
            for (int x = 0; x < width; ++x) {
                line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = row[x];
            }
        }
    }
    g_free(pixels);
    return image;
}

} // namespace viewer
