#include "resample.h"

#include "jpeg/jpeg.h"

#include <QPainter>

// GLib names a member "signals", which Qt's headers define as a keyword; this file declares no signals.
#undef signals
#include <vips/vips.h>

#include <zimg.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

namespace imageman {

namespace {

/** Threads of every resampling from the next on: the viewer runs many resamplings at once. */
std::atomic<int> resampleThreads{1};

/**
 * libvips, loaded at its first use rather than with the program: with the
 * libraries it brings it would add some 35 ms to every start of a program
 * that never resamples rows as they are decoded (the saver does not). Each
 * function the resampler calls is looked up once.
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


// --- pictures held whole: zimg ------------------------------------------------

/** zimg's rows start on this many bytes, and so do the planes' rows here. */
constexpr qsizetype PlaneAlignment = 64;

/** Output rows below this many are resampled on one thread: a thread costs more than they do. */
constexpr int RowsPerThreadAtLeast = 32;

struct FreeAligned {
    void operator()(uchar *p) const { std::free(p); }
};
using AlignedBytes = std::unique_ptr<uchar[], FreeAligned>;

AlignedBytes alignedBytes(qsizetype size)
{
    const qsizetype rounded = (size + PlaneAlignment - 1) / PlaneAlignment * PlaneAlignment;
    return AlignedBytes(static_cast<uchar *>(std::aligned_alloc(PlaneAlignment, size_t(qMax(rounded, PlaneAlignment)))));
}

/**
 * An interleaved picture of one byte a band, as zimg sees it: one plane a
 * band, the rows zimg asks for split into planes and the rows it gives back
 * joined again.
 */
struct Interleaved {
    const uchar *source = nullptr;
    qsizetype sourceStride = 0;
    uchar *target = nullptr; ///< the stripe's first row
    qsizetype targetStride = 0;
    int pixelBytes = 3; ///< of source and target alike
    int planes = 3;     ///< a fourth byte that is no plane is 255 in the target
    /** The rings of plane rows zimg reads from and writes to. */
    zimg_image_buffer_const in{};
    zimg_image_buffer out{};
};

int splitRow(void *user, unsigned y, unsigned left, unsigned right)
{
    const auto *p = static_cast<const Interleaved *>(user);
    const uchar *row = p->source + qsizetype(y) * p->sourceStride;
    for (int k = 0; k < p->planes; ++k) {
        auto *plane = static_cast<uchar *>(const_cast<void *>(p->in.plane[k].data)) + (y & p->in.plane[k].mask) * p->in.plane[k].stride;
        for (unsigned x = left; x < right; ++x) {
            plane[x] = row[x * p->pixelBytes + k];
        }
    }
    return 0;
}

int joinRow(void *user, unsigned y, unsigned left, unsigned right)
{
    const auto *p = static_cast<const Interleaved *>(user);
    uchar *row = p->target + qsizetype(y) * p->targetStride;
    for (int k = 0; k < p->planes; ++k) {
        const auto *plane = static_cast<const uchar *>(p->out.plane[k].data) + (y & p->out.plane[k].mask) * p->out.plane[k].stride;
        for (unsigned x = left; x < right; ++x) {
            row[x * p->pixelBytes + k] = plane[x];
        }
    }
    if (p->planes < p->pixelBytes) {
        for (unsigned x = left; x < right; ++x) {
            row[x * p->pixelBytes + 3] = 0xff;
        }
    }
    return 0;
}

QString zimgError()
{
    char text[256] = {};
    zimg_get_last_error(text, sizeof text);
    return text[0] ? QString::fromUtf8(text) : QStringLiteral("cannot resample the picture");
}

/** Rows in a ring of lines, whole planes when lines is ZIMG_BUFFER_MAX. */
struct PlaneRings {
    AlignedBytes bytes;
    qsizetype stride = 0;
    unsigned mask = 0;
    unsigned lines = 0;
};

bool makeRings(unsigned buffering, unsigned width, unsigned height, int planes, PlaneRings *rings)
{
    rings->mask = zimg_select_buffer_mask(buffering);
    rings->lines = rings->mask == ZIMG_BUFFER_MAX ? height : qMin(rings->mask + 1, height);
    rings->stride = (qsizetype(width) + PlaneAlignment - 1) / PlaneAlignment * PlaneAlignment;
    rings->bytes = alignedBytes(rings->stride * rings->lines * planes);
    return rings->bytes != nullptr;
}

/** What every stripe of one resampling shares. */
struct Resampling {
    const uchar *source;
    qsizetype sourceStride;
    QSize sourceSize;
    uchar *target;
    qsizetype targetStride;
    QSize targetSize;
    int pixelBytes;
    int planes;
};

/**
 * Target rows [top, top + count) resampled from the whole source: the
 * stripe's own part of the source is where its rows lie, and the kernel
 * reaches past it into the rows around, so that the stripes of a picture
 * join as if it had been made whole.
 */
bool resampleStripe(const Resampling &r, int top, int count, QString *error)
{
    zimg_image_format from;
    zimg_image_format_default(&from, ZIMG_API_VERSION);
    from.width = unsigned(r.sourceSize.width());
    from.height = unsigned(r.sourceSize.height());
    from.pixel_type = ZIMG_PIXEL_BYTE;
    from.depth = 8;
    from.pixel_range = ZIMG_RANGE_FULL;
    from.color_family = ZIMG_COLOR_RGB;
    from.alpha = r.planes == 4 ? ZIMG_ALPHA_PREMULTIPLIED : ZIMG_ALPHA_NONE;
    zimg_image_format to = from;
    to.width = unsigned(r.targetSize.width());
    to.height = unsigned(count);
    const double rowsPerRow = double(r.sourceSize.height()) / r.targetSize.height();
    from.active_region.top = top * rowsPerRow;
    from.active_region.height = count * rowsPerRow;

    zimg_graph_builder_params params;
    zimg_graph_builder_params_default(&params, ZIMG_API_VERSION);
    params.resample_filter = ZIMG_RESIZE_LANCZOS;
    params.filter_param_a = 3;
    params.dither_type = ZIMG_DITHER_NONE;
    const std::unique_ptr<zimg_filter_graph, void (*)(zimg_filter_graph *)> graph(
        zimg_filter_graph_build(&from, &to, &params), zimg_filter_graph_free);
    size_t scratchSize = 0;
    unsigned inBuffering = 0;
    unsigned outBuffering = 0;
    if (!graph || zimg_filter_graph_get_tmp_size(graph.get(), &scratchSize) != ZIMG_ERROR_SUCCESS
        || zimg_filter_graph_get_input_buffering(graph.get(), &inBuffering) != ZIMG_ERROR_SUCCESS
        || zimg_filter_graph_get_output_buffering(graph.get(), &outBuffering) != ZIMG_ERROR_SUCCESS) {
        *error = zimgError();
        return false;
    }
    PlaneRings in;
    PlaneRings out;
    const AlignedBytes scratch = alignedBytes(qsizetype(scratchSize));
    if (!scratch || !makeRings(inBuffering, from.width, from.height, r.planes, &in)
        || !makeRings(outBuffering, to.width, to.height, r.planes, &out)) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    Interleaved p;
    p.source = r.source;
    p.sourceStride = r.sourceStride;
    p.target = r.target + qsizetype(top) * r.targetStride;
    p.targetStride = r.targetStride;
    p.pixelBytes = r.pixelBytes;
    p.planes = r.planes;
    p.in.version = ZIMG_API_VERSION;
    p.out.version = ZIMG_API_VERSION;
    for (int k = 0; k < 4; ++k) {
        const bool used = k < r.planes;
        p.in.plane[k].data = used ? in.bytes.get() + k * in.stride * in.lines : nullptr;
        p.in.plane[k].stride = used ? in.stride : 0;
        p.in.plane[k].mask = used ? in.mask : 0;
        p.out.plane[k].data = used ? out.bytes.get() + k * out.stride * out.lines : nullptr;
        p.out.plane[k].stride = used ? out.stride : 0;
        p.out.plane[k].mask = used ? out.mask : 0;
    }
    if (zimg_filter_graph_process(graph.get(), &p.in, &p.out, scratch.get(), splitRow, &p, joinRow, &p)
        != ZIMG_ERROR_SUCCESS) {
        *error = zimgError();
        return false;
    }
    return true;
}

/** Resamples the whole target, its rows split between up to resampleThreads threads. */
bool resampleWhole(const Resampling &r, QString *error)
{
    const int height = r.targetSize.height();
    const int stripes = qBound(1, height / RowsPerThreadAtLeast, int(resampleThreads));
    std::vector<QString> errors(static_cast<size_t>(stripes));
    std::vector<char> done(static_cast<size_t>(stripes), 0);
    const auto stripe = [&](int i) {
        const int top = int(qint64(height) * i / stripes);
        const int bottom = int(qint64(height) * (i + 1) / stripes);
        done[size_t(i)] = resampleStripe(r, top, bottom - top, &errors[size_t(i)]);
    };
    std::vector<std::thread> helpers;
    int i = 1;
    try {
        for (; i < stripes; ++i) {
            helpers.emplace_back(stripe, i);
        }
    } catch (const std::system_error &) {
        // The stripes no thread could be had for are done here.
    }
    stripe(0);
    for (int j = i; j < stripes; ++j) {
        stripe(j);
    }
    for (std::thread &t : helpers) {
        t.join();
    }
    for (int j = 0; j < stripes; ++j) {
        if (!done[size_t(j)]) {
            *error = errors[size_t(j)];
            return false;
        }
    }
    return true;
}

} // namespace

QImage resampled(const QImage &image, QSize size, QString *error)
{
    QString why;
    if (size.isEmpty() || image.isNull()) {
        why = QStringLiteral("nothing to resample");
    } else {
        const QImage::Format format
            = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB888;
        // Premultiplied, so that the colours of transparent pixels do not bleed into their neighbours.
        const QImage source = image.convertToFormat(format);
        QImage target(size, format);
        const int bytes = format == QImage::Format_RGB888 ? 3 : 4;
        if (source.isNull() || target.isNull()) {
            why = QStringLiteral("out of memory");
        } else if (resampleWhole({source.constBits(), source.bytesPerLine(), source.size(), target.bits(),
                                  target.bytesPerLine(), size, bytes, bytes},
                                 &why)) {
            return target;
        }
    }
    if (error) {
        *error = why;
    }
    return {};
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
            *error = why;
        }
        return QImage();
    };
    if (size.isEmpty() || image.isNull()) {
        return failed(QStringLiteral("nothing to resample"));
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
    QImage shown(size, QImage::Format_RGB32);
    if (source.isNull() || shown.isNull()) {
        return failed(QStringLiteral("out of memory"));
    }
    // The three colour bytes are resampled alike whatever order they stand in; the fourth stays 255.
    QString why;
    if (!resampleWhole({source.constBits(), source.bytesPerLine(), source.size(), shown.bits(), shown.bytesPerLine(),
                        size, 4, 3},
                       &why)) {
        return failed(why);
    }
    return shown;
}

bool loadResampler()
{
    return vipsReady();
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
