#include "resample.h"

#include "jpeg/jpeg.h"

#include <QPainter>

// GLib names a member "signals", which Qt's headers define as a keyword; this file declares no signals.
#undef signals
#include <vips/vips.h>

#include <cstring>
#include <atomic>
#include <dlfcn.h>
#include <type_traits>
#include <mutex>

namespace imageman {

namespace {

/** Threads of every resampling from the next on: the viewer runs many resamplings at once. */
std::atomic<int> resampleThreads{1};

/**
 * libvips, loaded at its first use rather than with the program: with the
 * libraries it brings it would add some 35 ms to every start of the saver,
 * which resamples nothing on most screens. Each function the resampler calls
 * is looked up once.
 */
struct Vips {
    decltype(&::vips_version) version = nullptr;
    decltype(&::vips_init) init = nullptr;
    decltype(&::vips_concurrency_set) concurrency_set = nullptr;
    decltype(&::g_log_set_handler) log_set_handler = nullptr;
    decltype(&::vips_cache_set_max) cache_set_max = nullptr;
    decltype(&::vips_cache_set_max_mem) cache_set_max_mem = nullptr;
    decltype(&::vips_error_buffer_copy) error_buffer_copy = nullptr;
    decltype(&::g_free) free = nullptr;
    decltype(&::g_object_unref) object_unref = nullptr;
    decltype(&::vips_resize) resize = nullptr;
    decltype(&::vips_embed) embed = nullptr;
    decltype(&::vips_image_write_to_memory) image_write_to_memory = nullptr;
    decltype(&::vips_image_new) image_new = nullptr;
    decltype(&::vips_image_init_fields) image_init_fields = nullptr;
    decltype(&::vips_image_pipelinev) image_pipelinev = nullptr;
    decltype(&::vips_image_generate) image_generate = nullptr;
    decltype(&::vips_error) error = nullptr;
    decltype(&::vips_sequential) sequential = nullptr;
    decltype(&::vips_image_new_from_memory) image_new_from_memory = nullptr;
    decltype(&::vips_image_write) image_write = nullptr;
};

/** The library this was built against: its ABI's major number is in its file name. */
constexpr const char *VipsLibrary = "libvips.so.42";
static_assert(VIPS_LIBRARY_CURRENT - VIPS_LIBRARY_AGE == 42, "built against another libvips ABI");

/** libvips once it is loaded and started, for what must not load it. */
std::atomic<const Vips *> published{nullptr};

const Vips *loadVips()
{
    void *handle = ::dlopen(VipsLibrary, RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        return nullptr;
    }
    static Vips v;
    bool found = true;
    const auto look = [handle, &found](auto &function, const char *name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
        found = found && function;
    };
    look(v.version, "vips_version");
    look(v.init, "vips_init");
    look(v.concurrency_set, "vips_concurrency_set");
    look(v.log_set_handler, "g_log_set_handler");
    look(v.cache_set_max, "vips_cache_set_max");
    look(v.cache_set_max_mem, "vips_cache_set_max_mem");
    look(v.error_buffer_copy, "vips_error_buffer_copy");
    look(v.free, "g_free");
    look(v.object_unref, "g_object_unref");
    look(v.resize, "vips_resize");
    look(v.embed, "vips_embed");
    look(v.image_write_to_memory, "vips_image_write_to_memory");
    look(v.image_new, "vips_image_new");
    look(v.image_init_fields, "vips_image_init_fields");
    look(v.image_pipelinev, "vips_image_pipelinev");
    look(v.image_generate, "vips_image_generate");
    look(v.error, "vips_error");
    look(v.sequential, "vips_sequential");
    look(v.image_new_from_memory, "vips_image_new_from_memory");
    look(v.image_write, "vips_image_write");
    if (!found || v.version(3) - v.version(5) != VIPS_LIBRARY_CURRENT - VIPS_LIBRARY_AGE || v.init("solvenna") != 0) {
        return nullptr;
    }
    v.concurrency_set(resampleThreads);
    // A damaged photo is told by the caller with its reason; libvips would also warn on stderr.
    v.log_set_handler(
        "VIPS", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO),
        [](const gchar *, GLogLevelFlags, const gchar *, gpointer) {}, nullptr);
    // Every image is resampled once: a cached operation would only hold its pixels.
    v.cache_set_max(0);
    v.cache_set_max_mem(0);
    published = &v;
    return &v;
}

/** libvips, loaded and started; null when it is not to be had. */
const Vips *vips()
{
    static const Vips *const loaded = loadVips();
    return loaded;
}

bool vipsReady()
{
    return vips() != nullptr;
}

QString vipsError()
{
    if (!vips()) {
        return QStringLiteral("libvips cannot be loaded");
    }
    char *text = vips()->error_buffer_copy();
    QString message = QString::fromUtf8(text).trimmed();
    vips()->free(text);
    return message.isEmpty() ? QStringLiteral("cannot resample the picture") : message;
}

/**
 * Held while a pipeline is built and while it is let go. libvips compiles a
 * vector program for every resampling and frees it with the operation;
 * liborc allocates the programs' code under a lock of its own but frees it
 * without one, and two threads freeing at once break its list of free code.
 * Only the building and the letting go wait here, not the pixels' work.
 */
std::mutex &programsLock()
{
    static std::mutex lock;
    return lock;
}

/** Unreferences a VipsImage when it goes, and with it the operations that made it. */
struct Ref {
    VipsImage *image = nullptr;
    Ref() = default;
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
    ~Ref()
    {
        if (image) {
            const std::lock_guard lock(programsLock());
            vips()->object_unref(image);
        }
    }
};

/**
 * Resamples in to size and copies the pixels into a QImage of format, which
 * has in's number of bands of one byte each.
 */
QImage resize(VipsImage *in, QSize size, QImage::Format format, QString *error)
{
    const auto failed = [error] {
        if (error) {
            *error = vipsError();
        }
        return QImage();
    };
    Ref out;
    const double hscale = double(size.width()) / in->Xsize;
    const double vscale = double(size.height()) / in->Ysize;
    // Up to an eighth the kernel does all the reduction: libvips would otherwise average blocks of two or
    // more first, which takes longer than the kernel itself. Beyond that the kernel's reach (three lobes of
    // the factor's width) would hold hundreds of rows, so blocks are averaged first, as libvips does.
    const double gap = qMin(hscale, vscale) >= 1.0 / 8 ? 0.0 : 2.0;
    int built = 0;
    {
        const std::lock_guard lock(programsLock());
        built = vips()->resize(in, &out.image, hscale, "vscale", vscale, "kernel", VIPS_KERNEL_LANCZOS3, "gap", gap,
                            nullptr);
    }
    if (built != 0) {
        return failed();
    }
    // The scales are rounded to whole pixels; trim or pad the last row or column that rounding may leave.
    if (out.image->Xsize != size.width() || out.image->Ysize != size.height()) {
        Ref exact;
        if (vips()->embed(out.image, &exact.image, 0, 0, size.width(), size.height(), "extend", VIPS_EXTEND_COPY, nullptr)
            != 0) {
            return failed();
        }
        std::swap(out.image, exact.image);
    }
    size_t bytes = 0;
    void *pixels = vips()->image_write_to_memory(out.image, &bytes);
    if (!pixels) {
        return failed();
    }
    QImage image(size, format);
    const qsizetype row = qsizetype(size.width()) * in->Bands;
    if (image.isNull() || bytes != size_t(row) * size.height()) {
        vips()->free(pixels);
        if (error) {
            *error = QStringLiteral("out of memory");
        }
        return {};
    }
    for (int y = 0; y < size.height(); ++y) {
        std::memcpy(image.scanLine(y), static_cast<const uchar *>(pixels) + y * row, row);
    }
    vips()->free(pixels);
    return image;
}

/** Copies any part of an image held in memory, whose rows may be padded, to a libvips region. */
int generateFromImage(VipsRegion *out, void *, void *a, void *, gboolean *)
{
    const auto *image = static_cast<const QImage *>(a);
    const VipsRect &r = out->valid;
    const qsizetype pixel = out->im->Bands; // one byte a band
    for (int y = r.top; y < r.top + r.height; ++y) {
        // The region's rows start at its left edge, r.left.
        std::memcpy(out->data + (y - r.top) * out->bpl, image->constScanLine(y) + r.left * pixel, r.width * pixel);
    }
    return 0;
}

/** Feeds rows to a libvips pipeline in the order it asks for them. */
struct RowSource {
    imageman::JpegRows *rows = nullptr;
    const std::function<bool(const uchar *)> *tee = nullptr;
    int width = 0;
    int next = 0;
    QString error;
};

int generateRows(VipsRegion *out, void *, void *a, void *, gboolean *)
{
    auto *source = static_cast<RowSource *>(a);
    const VipsRect &r = out->valid;
    if (r.left != 0 || r.width != source->width) {
        source->error = QStringLiteral("rows asked for in pieces");
        vips()->error("viewer", "%s", "rows asked for in pieces");
        return -1;
    }
    for (int y = r.top; y < r.top + r.height; ++y) {
        // A sequential image asks for each row once, from the top.
        if (y != source->next) {
            source->error = QStringLiteral("rows asked for out of order");
            vips()->error("viewer", "%s", "rows asked for out of order");
            return -1;
        }
        auto *row = reinterpret_cast<uchar *>(out->data + (y - r.top) * out->bpl);
        if (!source->rows->readRow(row)) {
            source->error = source->rows->error();
            vips()->error("viewer", "%s", "damaged picture data");
            return -1;
        }
        if (*source->tee && !(*source->tee)(row)) {
            source->error = QStringLiteral("the rows' other use failed");
            vips()->error("viewer", "%s", "the rows' other use failed");
            return -1;
        }
        ++source->next;
    }
    return 0;
}

} // namespace

QImage resampled(const QImage &image, QSize size, QString *error)
{
    if (!vipsReady()) {
        if (error) {
            *error = vipsError();
        }
        return {};
    }
    const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB888;
    // Premultiplied, so that the colours of transparent pixels do not bleed into their neighbours.
    const QImage source = image.convertToFormat(format);
    const int bands = format == QImage::Format_RGB888 ? 3 : 4;
    // Read in place: libvips's images in memory have rows without padding, and copying a large photo's
    // rows into such a buffer would take as much memory again.
    Ref in;
    in.image = vips()->image_new();
    vips()->image_init_fields(in.image, source.width(), source.height(), bands, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                           VIPS_INTERPRETATION_sRGB, 1.0, 1.0);
    if (vips()->image_pipelinev(in.image, VIPS_DEMAND_STYLE_ANY, nullptr) != 0
        || vips()->image_generate(in.image, nullptr, generateFromImage, nullptr, const_cast<QImage *>(&source), nullptr)
               != 0) {
        if (error) {
            *error = vipsError();
        }
        return {};
    }
    return resize(in.image, size, format, error);
}

QImage resampledRows(imageman::JpegRows &rows, QSize size, QString *error,
                     const std::function<bool(const uchar *row)> &tee)
{
    if (!vipsReady()) {
        *error = vipsError();
        return {};
    }
    RowSource source;
    source.rows = &rows;
    source.tee = &tee;
    source.width = rows.size().width();
    Ref raw;
    raw.image = vips()->image_new();
    vips()->image_init_fields(raw.image, rows.size().width(), rows.size().height(), 3, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                           VIPS_INTERPRETATION_sRGB, 1.0, 1.0);
    if (vips()->image_pipelinev(raw.image, VIPS_DEMAND_STYLE_THINSTRIP, nullptr) != 0
        || vips()->image_generate(raw.image, nullptr, generateRows, nullptr, &source, nullptr) != 0) {
        *error = vipsError();
        return {};
    }
    // Whole-width strips from the top, each decoded once; the kernel's overlap comes from the strips kept.
    Ref sequential;
    if (vips()->sequential(raw.image, &sequential.image, "tile_height", 16, nullptr) != 0) {
        *error = vipsError();
        return {};
    }
    QString resizeError;
    QImage image = resize(sequential.image, size, QImage::Format_RGB888, &resizeError);
    if (image.isNull()) {
        *error = source.error.isEmpty() ? resizeError : source.error;
        return image;
    }
    // Should the kernel stop short of the last rows (a block shrink that drops a remainder), tee still wants them.
    if (tee && source.next < rows.size().height()) {
        QByteArray row(qsizetype(source.width) * 3, Qt::Uninitialized);
        for (int y = source.next; y < rows.size().height(); ++y) {
            auto *data = reinterpret_cast<uchar *>(row.data());
            if (!rows.readRow(data) || !tee(data)) {
                *error = rows.error().isEmpty() ? QStringLiteral("the rows' other use failed") : rows.error();
                return {};
            }
        }
    }
    return image;
}

QImage resampledForDisplay(const QImage &image, QSize size, QString *error)
{
    const auto failed = [error](const QString &why) {
        if (error) {
            *error = why.isEmpty() ? vipsError() : why;
        }
        return QImage();
    };
    if (size.isEmpty()) {
        return failed(QStringLiteral("nothing to resample to"));
    }
    if (!vipsReady()) {
        return failed({});
    }
    QImage source;
    if (image.format() == QImage::Format_RGB32) {
        source = image;
    } else if (!image.hasAlphaChannel()) {
        source = image.convertToFormat(QImage::Format_RGB32);
    } else {
        source = QImage(image.size(), QImage::Format_RGB32);
        source.fill(Qt::black);
        QPainter(&source).drawImage(0, 0, image);
    }
    // The four bytes of a pixel are resampled alike whatever they stand for: the pad byte of
    // an opaque picture stays 255, and no band needs to be reordered on the way in or out.
    Ref in;
    in.image = vips()->image_new();
    vips()->image_init_fields(in.image, source.width(), source.height(), 4, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                           VIPS_INTERPRETATION_MULTIBAND, 1.0, 1.0);
    if (vips()->image_pipelinev(in.image, VIPS_DEMAND_STYLE_ANY, nullptr) != 0
        || vips()->image_generate(in.image, nullptr, generateFromImage, nullptr, const_cast<QImage *>(&source), nullptr)
               != 0) {
        return failed({});
    }
    const double hscale = double(size.width()) / source.width();
    const double vscale = double(size.height()) / source.height();
    const double gap = qMin(hscale, vscale) >= 1.0 / 8 ? 0.0 : 2.0;
    Ref out;
    int built = 0;
    {
        const std::lock_guard lock(programsLock());
        built = vips()->resize(in.image, &out.image, hscale, "vscale", vscale, "kernel", VIPS_KERNEL_LANCZOS3, "gap", gap,
                            nullptr);
    }
    if (built != 0) {
        return failed({});
    }
    if (out.image->Xsize != size.width() || out.image->Ysize != size.height()) {
        Ref exact;
        if (vips()->embed(out.image, &exact.image, 0, 0, size.width(), size.height(), "extend", VIPS_EXTEND_COPY, nullptr)
            != 0) {
            return failed({});
        }
        std::swap(out.image, exact.image);
    }
    QImage shown(size, QImage::Format_RGB32);
    if (shown.isNull() || shown.bytesPerLine() != qsizetype(size.width()) * 4) {
        return failed(QStringLiteral("out of memory"));
    }
    // Written into the picture's own rows: a display of 4K is not made twice.
    Ref target;
    target.image = vips()->image_new_from_memory(shown.bits(), size_t(shown.sizeInBytes()), size.width(), size.height(), 4,
                                              VIPS_FORMAT_UCHAR);
    if (!target.image || vips()->image_write(out.image, target.image) != 0) {
        return failed({});
    }
    return shown;
}

void loadResampler()
{
    vipsReady();
}

void setResampleThreads(int threads)
{
    resampleThreads = qMax(1, threads);
    // Not loaded for this: the next resampling loads it with the count.
    if (const Vips *v = published) {
        v->concurrency_set(resampleThreads);
    }
}

} // namespace imageman
