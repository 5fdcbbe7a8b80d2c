#include "imageman.h"
#include "jpeg/jpeg.h"

#include "platform/files/readfile.h"
#include "platform/process/trace.h"
#include "platform/win16/dospath.h"
#include "resample.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QtNumeric>

#include <libimagequant.h>

#include <cerrno>
#include <cstring>

#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace {

struct KeyCode {
    int qt;
    int vk;
};

// Windows virtual-key codes for the keys that are not letters or digits.
constexpr KeyCode VirtualKeys[] = {
    {Qt::Key_Backspace, 0x08},  {Qt::Key_Tab, 0x09},          {Qt::Key_Backtab, 0x09},    {Qt::Key_Return, 0x0D},
    {Qt::Key_Enter, 0x0D},      {Qt::Key_Shift, 0x10},        {Qt::Key_Control, 0x11},    {Qt::Key_Alt, 0x12},
    {Qt::Key_Pause, 0x13},      {Qt::Key_CapsLock, 0x14},     {Qt::Key_Escape, 0x1B},     {Qt::Key_Space, 0x20},
    {Qt::Key_PageUp, 0x21},     {Qt::Key_PageDown, 0x22},     {Qt::Key_End, 0x23},        {Qt::Key_Home, 0x24},
    {Qt::Key_Left, 0x25},       {Qt::Key_Up, 0x26},           {Qt::Key_Right, 0x27},      {Qt::Key_Down, 0x28},
    {Qt::Key_Print, 0x2C},      {Qt::Key_Insert, 0x2D},       {Qt::Key_Delete, 0x2E},     {Qt::Key_Meta, 0x5B},
    {Qt::Key_Menu, 0x5D},       {Qt::Key_NumLock, 0x90},      {Qt::Key_ScrollLock, 0x91}, {Qt::Key_Semicolon, 0xBA},
    {Qt::Key_Colon, 0xBA},      {Qt::Key_Equal, 0xBB},        {Qt::Key_Plus, 0xBB},       {Qt::Key_Comma, 0xBC},
    {Qt::Key_Less, 0xBC},       {Qt::Key_Minus, 0xBD},        {Qt::Key_Underscore, 0xBD}, {Qt::Key_Period, 0xBE},
    {Qt::Key_Greater, 0xBE},    {Qt::Key_Slash, 0xBF},        {Qt::Key_Question, 0xBF},   {Qt::Key_QuoteLeft, 0xC0},
    {Qt::Key_AsciiTilde, 0xC0}, {Qt::Key_BracketLeft, 0xDB},  {Qt::Key_BraceLeft, 0xDB},  {Qt::Key_Backslash, 0xDC},
    {Qt::Key_Bar, 0xDC},        {Qt::Key_BracketRight, 0xDD}, {Qt::Key_BraceRight, 0xDD}, {Qt::Key_Apostrophe, 0xDE},
    {Qt::Key_QuoteDbl, 0xDE},
};

int virtualKey(const QKeyEvent *event)
{
    const int key = event->key();
    if (event->modifiers().testFlag(Qt::KeypadModifier) && key >= Qt::Key_0 && key <= Qt::Key_9) {
        return 0x60 + (key - Qt::Key_0);
    }
    // Qt's codes for letters and digits are the upper-case characters, as are Windows'.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
        return key;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        return 0x70 + (key - Qt::Key_F1);
    }
    for (const KeyCode &code : VirtualKeys) {
        if (code.qt == key) {
            return code.vk;
        }
    }
    return 0;
}

int shiftState(Qt::KeyboardModifiers modifiers)
{
    return (modifiers.testFlag(Qt::ShiftModifier) ? 1 : 0) | (modifiers.testFlag(Qt::ControlModifier) ? 2 : 0)
           | (modifiers.testFlag(Qt::AltModifier) ? 4 : 0);
}

int buttonCode(Qt::MouseButtons buttons)
{
    return (buttons.testFlag(Qt::LeftButton) ? 1 : 0) | (buttons.testFlag(Qt::RightButton) ? 2 : 0)
           | (buttons.testFlag(Qt::MiddleButton) ? 4 : 0);
}

QImage toDisplayFormat(const QImage &image)
{
    if (image.format() == QImage::Format_RGB32) {
        return image;
    }
    if (!image.hasAlphaChannel()) {
        return image.convertToFormat(QImage::Format_RGB32);
    }
    // The control has no background to show through: transparent parts are black.
    QImage opaque(image.size(), QImage::Format_RGB32);
    opaque.fill(Qt::black);
    QPainter painter(&opaque);
    painter.drawImage(0, 0, image);
    return opaque;
}

/**
 * image at size in the display's format, resampled with the Lanczos kernel;
 * should that fail (memory), scaled smoothly rather than not at all.
 */
QImage scaledForDisplay(const QImage &image, QSize size)
{
    if (image.size() == size) {
        return toDisplayFormat(image);
    }
    QImage resampled = imageman::resampledForDisplay(image, size);
    return resampled.isNull() ? toDisplayFormat(image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation))
                              : resampled;
}

qint64 depthColors(const QImage &image)
{
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8:
        return image.colorCount();
    case QImage::Format_Alpha8:
    case QImage::Format_Grayscale8:
        return 256;
    case QImage::Format_RGB444:
    case QImage::Format_ARGB4444_Premultiplied:
        return 4096;
    case QImage::Format_RGB555:
    case QImage::Format_ARGB8555_Premultiplied:
        return 32768;
    case QImage::Format_Grayscale16:
    case QImage::Format_RGB16:
    case QImage::Format_ARGB8565_Premultiplied:
        return 65536;
    default:
        // Deeper formats than 8 bits per channel still count as true colour.
        return 16777216;
    }
}

// Qt decodes GIF frames to 32 bits; the file's colour count is its palette size:
// the global table, or else the first frame's own.
qint64 gifColors(const QByteArray &gif)
{
    const auto at = [&gif](qsizetype i) { return i < gif.size() ? static_cast<quint8>(gif[i]) : 0u; };
    if (at(10) & 0x80u) {
        return 2 << (at(10) & 7u);
    }
    qsizetype i = 13;
    while (i < gif.size()) {
        const unsigned block = at(i);
        if (block == 0x2C) {
            const unsigned packed = at(i + 9);
            return (packed & 0x80u) ? 2 << (packed & 7u) : 256;
        }
        if (block != 0x21) {
            break;
        }
        // Extension: label, then sub-blocks up to a zero length.
        i += 2;
        while (i < gif.size() && at(i) != 0) {
            i += at(i) + 1;
        }
        ++i;
    }
    return 256;
}

/** The size of a picture of size own fitted inside fit, its shape kept. */
QSize fitInside(QSize own, QSize fit)
{
    const QSize inside = own.scaled(fit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // A shape within a pixel of the fit's (768 x 512 at 1.8 is 1382.4 x 921.6) is the same shape rounded.
    if (qAbs(inside.width() - fit.width()) <= 1 && qAbs(inside.height() - fit.height()) <= 1) {
        return fit;
    }
    return inside;
}

const QList<QByteArray> SupportedFormats = {"jpeg", "png", "bmp", "gif", "webp", "tiff"};

quint32 littleEndian(const QByteArray &bytes, qsizetype at, int size)
{
    quint32 value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<quint8>(bytes.at(at + i));
    }
    return value;
}

// An uncompressed BMP (BITMAPINFOHEADER, BI_RGB or BI_BITFIELDS) holds all its
// rows after the pixel offset; compressed and older variants are left to Qt.
bool bmpComplete(const QByteArray &bmp)
{
    if (bmp.size() < 34 || littleEndian(bmp, 14, 4) < 40) {
        return true;
    }
    const quint32 compression = littleEndian(bmp, 30, 4);
    if (compression != 0 && compression != 3) {
        return true;
    }
    const qint64 offset = littleEndian(bmp, 10, 4);
    const qint64 width = static_cast<qint32>(littleEndian(bmp, 18, 4));
    const qint64 height = static_cast<qint32>(littleEndian(bmp, 22, 4));
    const qint64 bits = littleEndian(bmp, 28, 2);
    const qint64 stride = (qAbs(width) * bits + 31) / 32 * 4;
    // A header may claim more bytes than 64 bits can count: no file holds those.
    qint64 end = 0;
    if (qMulOverflow(stride, qAbs(height), &end) || qAddOverflow(end, offset, &end)) {
        return false;
    }
    return end <= bmp.size();
}

} // namespace

ImageMan::ImageMan(QWidget *parent)
    : QWidget(parent)
{
    // Repainting a band must leave the rest of the window as it was.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
}

ImageMan::~ImageMan() = default;

void ImageMan::setImageFile(const QString &path)
{
    setImageFile(path, nullptr);
}

namespace {

/** Whether ahead was prepared from the file at hostPath as it is now. */
bool stillCurrent(const ImageMan::Prepared &ahead, const QString &hostPath)
{
    return ahead.hostPath == hostPath && ahead.stamp.bytes >= 0 && ahead.stamp == ImageMan::FileStamp::of(hostPath);
}

} // namespace

ImageMan::FileStamp ImageMan::FileStamp::of(const QString &hostPath)
{
    struct stat st { };
    if (::stat(QFile::encodeName(hostPath).constData(), &st) != 0) {
        return {};
    }
    const auto ns = [](const timespec &t) { return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    // The change time moves with every write, also one that puts the modification time back.
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

ImageMan::Prepared ImageMan::prepare(const QString &hostPath, int landscapeZoom, int portraitZoom)
{
    Prepared ahead;
    ahead.hostPath = hostPath;
    // Stamped before reading: a file changed while it is read is decoded again when it is asked for.
    ahead.stamp = FileStamp::of(hostPath);
    ahead.landscapeZoom = landscapeZoom;
    ahead.portraitZoom = portraitZoom;
    Picture picture;
    ahead.error = load(hostPath, picture, landscapeZoom, portraitZoom);
    if (ahead.error.isEmpty()) {
        ahead.picture = std::make_shared<const Picture>(std::move(picture));
    }
    return ahead;
}

QSize ImageMan::headerSize(const QString &hostPath)
{
    QByteArray bytes;
    return platform::file::readRegular(hostPath, MaxFileBytes, &bytes) ? imageman::plainJpegSize(bytes) : QSize();
}

ImageMan::Prepared ImageMan::prepareFitted(const QString &hostPath, QSize size, qreal ratio)
{
    Prepared ahead;
    ahead.hostPath = hostPath;
    ahead.stamp = FileStamp::of(hostPath);
    ahead.fit = size;
    ahead.ratio = ratio;
    ahead.picture = fittedHost(hostPath, {}, size, ratio, nullptr);
    return ahead;
}

void ImageMan::setImageFile(const QString &path, const Prepared *ahead)
{
    m_file = path;
    if (path.isEmpty()) {
        setPicture({});
        return;
    }
    if (m_progressEvents) {
        emit Progress(0);
    }

    const QString hostPath = platform::dos::toHost(path);
    Handle loaded;
    QString error;
    if (ahead && !ahead->fit.isValid() && ahead->landscapeZoom == m_loadZoomLandscape
        && ahead->portraitZoom == m_loadZoomPortrait && stillCurrent(*ahead, hostPath)) {
        loaded = ahead->picture;
        error = ahead->error;
    } else {
        Picture picture;
        error = load(hostPath, picture, m_loadZoomLandscape, m_loadZoomPortrait);
        if (error.isEmpty()) {
            loaded = std::make_shared<const Picture>(std::move(picture));
        }
    }
    showLoaded(path, std::move(loaded), error);
}

void ImageMan::takePrepared(const QString &path, const Prepared &prepared)
{
    m_file = path;
    if (path.isEmpty()) {
        setPicture({});
        return;
    }
    if (m_progressEvents) {
        emit Progress(0);
    }
    showLoaded(path, prepared.picture, prepared.error);
}

void ImageMan::showLoaded(const QString &path, Handle loaded, const QString &error)
{
    if (loaded) {
        setPicture(std::move(loaded));
        platform::trace::event("image", {{QStringLiteral("file"), path},
                                         {QStringLiteral("width"), ImageWidth()},
                                         {QStringLiteral("height"), ImageHeight()},
                                         {QStringLiteral("colors"), ImageColors()}});
    } else {
        setPicture({});
        platform::trace::event("image", {{QStringLiteral("file"), path}, {QStringLiteral("error"), error}});
    }
    if (m_progressEvents) {
        emit Progress(100);
    }
}

/**
 * A colour JPEG that is not turned goes straight to libjpeg, sized by the
 * control's zoom: this is what Qt's reader would make of it, without looking
 * for its format among every image plugin on the machine first. A file that
 * libjpeg decodes with any warning at all is left to Qt's reader, which decides
 * as for any other file. @return an error text, empty when the picture was
 * read; nothing for a file left to the reader.
 */
std::optional<QString> ImageMan::loadPlainJpeg(const QByteArray &bytes, Picture &picture, int landscapeZoom, int portraitZoom)
{
    if (!bytes.startsWith("\xFF\xD8\xFF")) {
        return std::nullopt;
    }
    const QSize stored = imageman::plainJpegSize(bytes);
    if (!stored.isValid()) {
        return std::nullopt;
    }
    if (qint64(stored.width()) * stored.height() > MaxPixels) {
        return QStringLiteral("picture of %1 x %2 pixels is too large").arg(stored.width()).arg(stored.height());
    }
    if (imageman::jpegEnd(bytes) < 0) {
        return QStringLiteral("JPEG data ends before the picture is complete");
    }
    const int zoom = stored.width() < stored.height() ? portraitZoom : landscapeZoom;
    const bool reduced = zoom > 0 && zoom < 100;
    const QSize target = reduced ? QSize(qMax(1, qRound(stored.width() * zoom / 100.0)),
                                         qMax(1, qRound(stored.height() * zoom / 100.0)))
                                 : stored;
    QImage image = imageman::decodeJpegScaled(bytes, reduced ? imageman::eighthsFor(stored, target) : 8, nullptr);
    if (image.isNull()) {
        return std::nullopt;
    }
    picture.image = image.size() == target ? std::move(image) : scaledForDisplay(image, target);
    picture.colors = depthColors(picture.image);
    if (reduced) {
        picture.size = stored;
        picture.zoom = zoom;
    }
    return QString();
}

QSize ImageMan::reducedFor(QSize stored, QSize fit)
{
    const QSize inside = fitInside(stored, fit);
    return inside.width() < stored.width() ? inside.expandedTo(QSize(1, 1)) : QSize();
}

QString ImageMan::loadReducedJpeg(const QByteArray &bytes, QSize stored, QSize target, int zoom, Picture &picture)
{
    if (imageman::jpegEnd(bytes) < 0) {
        return QStringLiteral("JPEG data ends before the picture is complete");
    }
    QString error;
    // Decoded at the smallest of libjpeg's scales that still covers the target, then
    // resampled once with the Lanczos kernel: averaging the rows down as they come would
    // keep the copy from being held whole, but blurs what the screen could show.
    QImage reduced = imageman::decodeJpegScaled(bytes, imageman::eighthsFor(stored, target), &error,
                                                imageman::JpegWarnings::AllFail);
    if (reduced.isNull()) {
        return error;
    }
    picture.image = reduced.size() == target ? std::move(reduced) : scaledForDisplay(reduced, target);
    picture.colors = depthColors(picture.image);
    picture.size = stored;
    picture.zoom = zoom;
    return {};
}

QString ImageMan::load(const QString &hostPath, Picture &picture, int landscapeZoom, int portraitZoom, QSize fit)
{
    // One read of the whole file: the decoder and the checks below share it. A pipe or a
    // device has no size to check and might never end; what is read is what was checked.
    QByteArray bytes;
    qint64 fileSize = 0;
    if (!platform::file::readRegular(hostPath, MaxFileBytes, &bytes, &fileSize)) {
        return errno == EINVAL  ? QStringLiteral("not a picture file")
               : errno == EFBIG ? QStringLiteral("file of %1 bytes is too large").arg(fileSize)
                                : QString::fromLocal8Bit(std::strerror(errno));
    }
    // Each scan costs a pass over the picture's blocks however few bytes it holds: scans beyond what any
    // picture needs are refused before a decoder (Qt's too) spends seconds on them.
    if (bytes.startsWith("\xFF\xD8")) {
        if (const char *refused = imageman::jpegWorkRefusal(bytes)) {
            return QString::fromLatin1(refused);
        }
    }
    // Fitting a display takes the reduced path, which never holds a large copy whole. A plain
    // JPEG goes there without Qt's reader, whose first use loads its format plugins.
    if (!fit.isValid()) {
        if (const std::optional<QString> error = loadPlainJpeg(bytes, picture, landscapeZoom, portraitZoom)) {
            return *error;
        }
    } else if (const QSize plain = imageman::plainJpegSize(bytes); plain.isValid()) {
        if (qint64(plain.width()) * plain.height() > MaxPixels) {
            return QStringLiteral("picture of %1 x %2 pixels is too large").arg(plain.width()).arg(plain.height());
        }
        const QSize target = reducedFor(plain, fit);
        if (target.isValid()) {
            return loadReducedJpeg(bytes, plain, target, 0, picture);
        }
        if (const std::optional<QString> error = loadPlainJpeg(bytes, picture, 0, 0)) {
            return *error;
        }
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);

    // The limit is process-wide in Qt; every picture of the program goes through here. Set once:
    // pictures are also decoded on other threads (the show's first one), and a plain static is
    // not to be written by several at a time.
    static std::once_flag limitSet;
    std::call_once(limitSet, [] { QImageReader::setAllocationLimit(DecodeLimitMb); });
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);

    // Only formats whose header tells the real picture size: an icon file, say,
    // may announce 256 x 256 and hold a far larger picture.
    const QByteArray format = reader.format();
    if (!SupportedFormats.contains(format)) {
        return QStringLiteral("not a supported picture format");
    }
    // Refuse a header that claims a huge picture before the decoder allocates for it.
    const QSize stored = reader.size();
    if (!stored.isValid()) {
        return QStringLiteral("picture size unknown");
    }
    if (qint64(stored.width()) * stored.height() > MaxPixels) {
        return QStringLiteral("picture of %1 x %2 pixels is too large").arg(stored.width()).arg(stored.height());
    }
    // The uncompressed BMP reader fills missing rows with whatever it finds.
    if (format == "bmp" && !bmpComplete(bytes)) {
        return QStringLiteral("BMP data ends before the picture is complete");
    }
    // A JPEG to be shown smaller is decoded straight into the display format
    // (see loadReducedJpeg). Turned or grey pictures take the usual way.
    const int zoom = stored.width() < stored.height() ? portraitZoom : landscapeZoom;
    QSize target = fit.isValid() ? reducedFor(stored, fit) : QSize();
    if (!fit.isValid() && zoom > 0 && zoom < 100) {
        target = QSize(qMax(1, qRound(stored.width() * zoom / 100.0)), qMax(1, qRound(stored.height() * zoom / 100.0)));
    }
    if (format == "jpeg" && target.isValid() && reader.transformation() == QImageIOHandler::TransformationNone
        && reader.imageFormat() == QImage::Format_RGB32) {
        return loadReducedJpeg(bytes, stored, target, zoom, picture);
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        return reader.errorString();
    }
    if (qint64(image.width()) * image.height() > MaxPixels) {
        return QStringLiteral("picture of %1 x %2 pixels is too large").arg(image.width()).arg(image.height());
    }
    // libjpeg only warns about missing data and pads the picture with grey.
    if (format == "jpeg" && imageman::jpegEnd(bytes) < 0) {
        return QStringLiteral("JPEG data ends before the picture is complete");
    }
    picture.colors = format == "gif" ? gifColors(bytes) : depthColors(image);
    picture.image = std::move(image);
    return {};
}

int ImageMan::ImageWidth() const
{
    return m_picture ? m_picture->ownSize().width() : 0;
}

int ImageMan::ImageHeight() const
{
    return m_picture ? m_picture->ownSize().height() : 0;
}

qint64 ImageMan::ImageColors() const
{
    return m_picture ? m_picture->colors : 0;
}

void ImageMan::setPaletteMode(int mode)
{
    m_paletteMode = mode;
}

void ImageMan::setReduceMode(int mode)
{
    m_reduceMode = mode;
    if (!m_picture || m_paletteMode != PaletteOptimised || ImageColors() <= 256) {
        return;
    }
    if (mode == ReduceNearest || mode == ReduceDithered) {
        reduceColors(mode == ReduceDithered);
    }
}

void ImageMan::reduceColors(bool dither)
{
    const QImage rgba = m_picture->image.convertToFormat(QImage::Format_RGBA8888);
    const int w = rgba.width();
    const int h = rgba.height();

    liq_attr *attr = liq_attr_create();
    if (!attr) {
        return;
    }
    // Rows of RGBA8888 have no padding, so the pixels form one contiguous bitmap.
    liq_image *input = liq_image_create_rgba(attr, rgba.constBits(), w, h, 0);
    liq_result *result = nullptr;
    QString error;
    if (!input) {
        error = QStringLiteral("cannot prepare picture");
    } else if (liq_image_quantize(input, attr, &result) != LIQ_OK) {
        error = QStringLiteral("quantization failed");
    } else {
        liq_set_dithering_level(result, dither ? 1.0f : 0.0f);
        QImage reduced(w, h, QImage::Format_Indexed8);
        std::vector<unsigned char *> rows(static_cast<size_t>(h));
        for (int y = 0; y < h; ++y) {
            rows[static_cast<size_t>(y)] = reduced.scanLine(y);
        }
        if (liq_write_remapped_image_rows(result, input, rows.data()) != LIQ_OK) {
            error = QStringLiteral("remapping failed");
        } else {
            const liq_palette *palette = liq_get_palette(result);
            QList<QRgb> table;
            table.reserve(static_cast<qsizetype>(palette->count));
            for (unsigned i = 0; i < palette->count; ++i) {
                const liq_color c = palette->entries[i];
                table.append(qRgba(c.r, c.g, c.b, c.a));
            }
            reduced.setColorTable(table);
            Picture reducedPicture = *m_picture;
            reducedPicture.image = std::move(reduced);
            reducedPicture.colors = table.size();
            setPicture(std::make_shared<const Picture>(std::move(reducedPicture)));
        }
        liq_result_destroy(result);
    }
    if (input) {
        liq_image_destroy(input);
    }
    liq_attr_destroy(attr);

    if (error.isEmpty()) {
        platform::trace::event("image_reduce", {{QStringLiteral("file"), m_file},
                                                {QStringLiteral("colors"), ImageColors()},
                                                {QStringLiteral("dither"), dither}});
    } else {
        platform::trace::event("image_reduce", {{QStringLiteral("file"), m_file}, {QStringLiteral("error"), error}});
    }
}

ImageMan::Handle ImageMan::fitted(const QString &path, const Handle &fallback, QSize size, qreal ratio)
{
    return fitted(path, fallback, size, ratio, nullptr);
}

ImageMan::Handle ImageMan::fitted(const QString &path, const Handle &fallback, QSize size, qreal ratio,
                                  const Prepared *ahead)
{
    const QString hostPath = path.isEmpty() ? QString() : platform::dos::toHost(path);
    const bool taken = ahead && !hostPath.isEmpty() && ahead->fit.isValid() && ahead->fit == size
                       && ahead->ratio == ratio && stillCurrent(*ahead, hostPath);
    return fittedHost(hostPath, fallback, size, ratio, taken ? ahead : nullptr);
}

ImageMan::Handle ImageMan::fittedHost(const QString &hostPath, const Handle &fallback, QSize size, qreal ratio,
                                      const Prepared *ahead)
{
    if (size.isEmpty()) {
        return {};
    }
    if (ahead && ahead->picture) {
        return ahead->picture;
    }
    Picture picture;
    // A prepared fit that found no picture in the file stands for loading it again.
    if (ahead || hostPath.isEmpty() || !load(hostPath, picture, 0, 0, size).isEmpty()) {
        if (!fallback || fallback->image.isNull()) {
            return {};
        }
        picture = *fallback;
    }
    const QSize inside = fitInside(picture.image.size(), size);
    if (!picture.size.isValid()) {
        picture.size = picture.image.size();
    }
    QImage source = std::move(picture.image);
    QImage image = scaledForDisplay(source, inside);
    // Let go of the source first: setting the ratio on a shared image would copy all its pixels.
    source = QImage();
    image.setDevicePixelRatio(ratio);
    // The black around it is painted, not held: a large picture is not copied into a frame.
    picture.origin = QPoint((size.width() - inside.width()) / 2, (size.height() - inside.height()) / 2);
    picture.image = std::move(image);
    picture.fitted = true;
    return std::make_shared<const Picture>(std::move(picture));
}

void ImageMan::setImageHandle(Handle picture)
{
    setPicture(std::move(picture));
}

void ImageMan::setZoomPercent(int percent)
{
    percent = qMax(1, percent);
    if (percent != m_zoom) {
        m_zoom = percent;
        m_displayValid = false;
        m_display = QImage();
    }
}

void ImageMan::setPicture(Handle picture)
{
    m_picture = std::move(picture);
    m_displayValid = false;
    m_display = QImage();
}

QImage ImageMan::displayImage() const
{
    if (!m_displayValid) {
        m_displayValid = true;
        m_display = QImage();
        if (m_picture && !m_picture->image.isNull()) {
            ++m_scaleCount;
            const QImage &picture = m_picture->image;
            // A picture loaded for this zoom, or fitted to the display, is already at its size.
            if (m_picture->fitted || m_zoom == m_picture->zoom) {
                m_display = toDisplayFormat(picture);
            } else {
                const QSize own = m_picture->size.isValid() ? m_picture->size : picture.size();
                const QSize size(qMax(1, qRound(own.width() * m_zoom / 100.0)),
                                 qMax(1, qRound(own.height() * m_zoom / 100.0)));
                m_display = scaledForDisplay(picture, size);
            }
        }
    }
    return m_display;
}

void ImageMan::redraw()
{
    repaint();
}

void ImageMan::paintEvent(QPaintEvent *event)
{
    const QImage picture = displayImage();
    // A picture for a high-density screen holds several device pixels per window pixel.
    const qreal ratio = picture.devicePixelRatio();
    const QPoint origin = m_picture && m_picture->fitted ? m_picture->origin / ratio : QPoint();
    const QRect pictureRect
        = ratio == 1 && origin.isNull() ? picture.rect() : QRect(origin, picture.deviceIndependentSize().toSize());
    QPainter painter(this);
    // Each rectangle is drawn under a clip of its own: under the clip of a
    // region of several rectangles (the two bands of a wipe) the raster engine
    // draws line by line and hands the lines to a thread pool, many times the
    // work of copying the pixels.
    const bool several = event->region().rectCount() > 1;
    for (const QRect &rect : event->region()) {
        const QRect part = rect & pictureRect;
        if (part.isEmpty()) {
            continue;
        }
        if (several) {
            painter.setClipRect(part);
        }
        if (ratio == 1) {
            painter.drawImage(part.topLeft(), picture, part.translated(-origin));
        } else {
            const QRect at = part.translated(-origin);
            const QRectF source(at.x() * ratio, at.y() * ratio, at.width() * ratio, at.height() * ratio);
            painter.drawImage(QRectF(part), picture, source);
        }
    }
    if (several) {
        painter.setClipping(false);
    }
    // The usual band lies wholly on the picture; only otherwise is there black to paint.
    if (!pictureRect.contains(event->rect())) {
        for (const QRect &rect : event->region() - QRegion(pictureRect)) {
            painter.fillRect(rect, Qt::black);
        }
    }
}

void ImageMan::keyPressEvent(QKeyEvent *event)
{
    emit KeyDown(virtualKey(event), shiftState(event->modifiers()));
    const QString text = event->text();
    if (!text.isEmpty()) {
        const char16_t c = text.at(0).unicode();
        emit KeyPress(c < 256 ? int(c) : int('?'));
    }
}

void ImageMan::keyReleaseEvent(QKeyEvent *event)
{
    // A held key repeats its key-down and character, with one key-up at the end.
    if (!event->isAutoRepeat()) {
        emit KeyUp(virtualKey(event), shiftState(event->modifiers()));
    }
}

void ImageMan::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    emit MouseDown(buttonCode(event->button()), shiftState(event->modifiers()), p.x(), p.y());
}

void ImageMan::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    emit MouseUp(buttonCode(event->button()), shiftState(event->modifiers()), p.x(), p.y());
}

void ImageMan::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    emit MouseMove(buttonCode(event->buttons()), shiftState(event->modifiers()), p.x(), p.y());
}
