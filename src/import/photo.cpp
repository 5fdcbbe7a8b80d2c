#include "photo.h"

#include "colour.h"
#include "jpeg/jpeg.h"
#include "components/imageman/resample.h"
#include "design/fill.h"
#include "design/geometry.h"
#include "design/uncovered.h"
#include "heif.h"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMap>
#include <QPainter>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>

#include <unistd.h>

// The resampler lives with the image control, which the show shares.
using imageman::resampled;
using imageman::resampledRows;

namespace viewer {

namespace {

constexpr qint64 Mb = 1 << 20;

/** @return the bytes /proc/meminfo counts as available, or free pages by sysconf; -1 when neither tells */
qint64 availableMemory()
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        // A few lines of text; the kernel's own file, never a FIFO.
        const QList<QByteArray> lines = meminfo.read(64 * 1024).split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith("MemAvailable:")) {
                bool ok = false;
                const qint64 kb = line.mid(13).trimmed().split(' ').value(0).toLongLong(&ok);
                if (ok && kb > 0) {
                    return kb * 1024;
                }
            }
        }
    }
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : -1;
}

/** The budget in the semaphore's units, whole megabytes. */
int budgetMb()
{
    static const int mb = static_cast<int>(decodeBudget() / Mb);
    return mb;
}

QSemaphore &budgetSemaphore()
{
    static QSemaphore budget(budgetMb());
    return budget;
}

/** Holds a share of the decode budget for as long as it lives. */
class BudgetShare {
public:
    BudgetShare(qint64 bytes, QThreadPool *pool)
        : m_mb(static_cast<int>(std::clamp<qint64>((bytes + Mb - 1) / Mb, 1, budgetMb())))
    {
        if (budgetSemaphore().tryAcquire(m_mb)) {
            return;
        }
        // While this thread waits, the pool may run another photo, likely a cheap one, in its place.
        if (pool) {
            pool->releaseThread();
        }
        budgetSemaphore().acquire(m_mb);
        if (pool) {
            pool->reserveThread();
        }
    }
    ~BudgetShare() { budgetSemaphore().release(m_mb); }
    BudgetShare(const BudgetShare &) = delete;
    BudgetShare &operator=(const BudgetShare &) = delete;

private:
    int m_mb;
};

/** What a JPEG's frame header tells; components 0 for a file that is no JPEG or has none. */
struct JpegFrame {
    int components = 0;
    bool progressive = false;
    /** The bytes libjpeg holds of a progressive JPEG's coefficients: two per sample of every component at its own sampling. */
    qint64 coefficientBytes = 0;
    /** The frame as the image control's own progressive decoder judges it, with an Adobe marker up to the first scan. */
    imageman::JpegFrameInfo info;
    /** Whether the markers up to the first scan fit what that decoder keeps of them to hand back to libjpeg. */
    bool shortHeader = false;
    /**
     * Whether the file is long enough for the blocks its frame claims: a
     * scan of the first bits of every block's DC takes at least a bit for
     * each, so a shorter file claims a picture it cannot hold.
     */
    bool holdsBlocks = false;
    /** The embedded ICC profile, its APP2 chunks joined in their order; empty when there is none. */
    QByteArray icc;
};

/** Joins a JPEG's ICC_PROFILE chunks by their sequence numbers. */
QByteArray joinedProfile(const QMap<int, QByteArray> &chunks)
{
    QByteArray icc;
    for (const QByteArray &chunk : chunks) {
        icc += chunk;
    }
    return icc;
}

/** Reads the markers of the JPEG at path up to its first scan. */
JpegFrame jpegFrame(const QString &path)
{
    using namespace imageman::jpegmarker;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Mapped, so that the segments passed over (a camera's EXIF and maker notes) are never read.
    const qint64 size = file.size();
    uchar *mapped = size > 0 ? file.map(0, size) : nullptr;
    const QByteArray read = mapped ? QByteArray() : file.readAll();
    const QByteArrayView bytes = mapped ? QByteArrayView(mapped, size) : QByteArrayView(read);
    const auto unmap = qScopeGuard([&] {
        if (mapped) {
            file.unmap(mapped);
        }
    });
    if (bytes.size() < 2 || static_cast<uchar>(bytes[0]) != 0xFF || static_cast<uchar>(bytes[1]) != SOI) {
        return {};
    }
    JpegFrame result;
    int adobeTransform = -1;
    // A camera writes its profile before the frame, in chunks of at most 64 KB.
    QMap<int, QByteArray> iccChunks;
    imageman::JpegMarkers markers(bytes);
    imageman::JpegSegment segment;
    // Segments before the first scan: APPn, DQT, DHT, comments, the frame; at most a few hundred. The
    // data may end inside the last one, which is read as far as it goes.
    for (int count = 0; count < 1000; ++count) {
        // A segment whose length was read is looked at even when it is cut short or too short.
        const bool whole = markers.next(segment);
        if ((!whole && segment.end == 0) || segment.code == SOI || segment.code == EOI) {
            break;
        }
        const int marker = segment.code;
        const int length = segment.length;
        const QByteArrayView payload = segment.payload;
        if (marker == SOS) {
            result.shortHeader = segment.end + 2 <= imageman::ProgressiveHeaderBytes;
            break;
        }
        if (marker == APP14 && length >= 14 && payload.size() >= 12 && payload.startsWith("Adobe")) {
            adobeTransform = static_cast<uchar>(payload[11]);
        }
        if (marker == APP2 && length >= 16) {
            constexpr QByteArrayView IccTag("ICC_PROFILE\0", 12);
            if (payload.size() == length - 2 && payload.startsWith(IccTag)) {
                iccChunks.insert(static_cast<uchar>(payload[12]), payload.sliced(14).toByteArray());
            }
        } else if (isFrame(marker) && result.components == 0) {
            const imageman::JpegFrameInfo frame = imageman::readFrame(marker, payload);
            if (!frame.holdsComponents()) {
                return {};
            }
            result.components = frame.components;
            result.progressive = isProgressive(marker);
            result.info.marker = marker;
            result.info.precision = frame.precision;
            result.info.width = frame.width;
            result.info.height = frame.height;
            result.info.components = frame.components;
            const qint64 width = frame.width;
            const qint64 height = frame.height;
            result.holdsBlocks = size * 8 >= ((width + 7) / 8) * ((height + 7) / 8);
            if (!result.progressive) {
                result.icc = joinedProfile(iccChunks);
                return result;
            }
            result.info = frame;
            result.coefficientBytes = frame.samples * 2;
        }
        if (!whole) {
            break;
        }
    }
    result.info.adobeTransform = adobeTransform;
    result.icc = joinedProfile(iccChunks);
    return result;
}

/**
 * @return the bytes the decoder of a JPEG with this frame holds beside its
 * rows at eighths / 8: for a progressive one the image control's own
 * decoder's share where it takes the picture, else all of libjpeg's
 * coefficients. A header that claims more blocks than its file can hold is
 * charged libjpeg's figure whatever decodes it: it is a bomb, refused as
 * too large, rather than a photo whose decoder's memory is cleared for a
 * picture that the data cannot fill.
 */
qint64 coefficientBytes(const JpegFrame &frame, int eighths)
{
    if (!frame.progressive) {
        return 0;
    }
    const bool own = frame.shortHeader && frame.holdsBlocks;
    const qint64 held = own ? imageman::progressiveHeldBytes(frame.info, eighths) : 0;
    return held > 0 ? held : frame.coefficientBytes;
}

/** @return the size libjpeg decodes a JPEG of size stored to at eighths / 8 (it rounds up) */
QSize scaledJpegSize(QSize stored, int eighths)
{
    return QSize(static_cast<int>((qint64(stored.width()) * eighths + 7) / 8),
                 static_cast<int>((qint64(stored.height()) * eighths + 7) / 8));
}

/** The bytes of an RGB32 image of this size. */
qint64 bytesOf(QSize size)
{
    return qint64(size.width()) * size.height() * 4;
}

/** The bytes of an RGB888 image of this size. */
qint64 rgbBytesOf(QSize size)
{
    return qint64(size.width()) * size.height() * 3;
}

/**
 * The DCT scale for a JPEG of size stored read to target: libjpeg's reduced
 * transform is a plain block average, so it stops short of target by the
 * headroom that the Lanczos kernel needs to keep the detail.
 */
int eighthsToResample(QSize stored, QSize target)
{
    const QSize headroom(static_cast<int>((qint64(target.width()) * ShrinkHeadroom8 + 7) / 8),
                         static_cast<int>((qint64(target.height()) * ShrinkHeadroom8 + 7) / 8));
    return imageman::eighthsFor(stored, headroom);
}

/** @return the eighths at which libjpeg decodes a JPEG of size stored to exactly size; 0 when none does */
int eighthsGiving(QSize stored, QSize size)
{
    for (int eighths = 1; eighths <= 8; ++eighths) {
        if (scaledJpegSize(stored, eighths) == size) {
            return eighths;
        }
    }
    return 0;
}

/**
 * The DCT scale for a JPEG of size stored read to target: straight, when
 * target is one of libjpeg's eighth sizes of it, that scale and no
 * resampling; otherwise the scale to resample from.
 */
int eighthsToDecode(QSize stored, QSize target, bool straight)
{
    const int exact = straight ? eighthsGiving(stored, target) : 0;
    return exact > 0 ? exact : eighthsToResample(stored, target);
}

/** Rows of the decoded picture held at one time by the resampling (strips and the kernel's reach). */
constexpr qint64 HeldRows = 128;

qint64 jpegDecodeMemory(const JpegFrame &frame, QSize stored, QSize target, bool straight = false)
{
    // The rows being resampled at the chosen DCT scale (all of them when the
    // picture is scaled up; none when it is decoded at target, the result
    // itself), the coefficients the decoder holds at that scale, and the
    // result at target.
    const int eighths = eighthsToDecode(stored, target, straight);
    const QSize output = scaledJpegSize(stored, eighths);
    const qint64 coefficients = coefficientBytes(frame, eighths);
    if (output == target) {
        return coefficients + rgbBytesOf(target);
    }
    const bool enlarged = output.width() < target.width() || output.height() < target.height();
    // Beyond an eighth the resampling averages blocks of rows first, and holds more of them the larger they are.
    const qint64 rowsPerEighth = 8LL * qMax(1, target.height());
    const qint64 beyond = (qint64(output.height()) + rowsPerEighth - 1) / rowsPerEighth;
    const qint64 held = output.width() * 3 * HeldRows * qMax<qint64>(1, beyond);
    const qint64 rows = enlarged ? rgbBytesOf(output) : qMin(rgbBytesOf(output), held);
    return rows + coefficients + rgbBytesOf(target);
}

/** The image turned as the EXIF orientation says: mirrored or flipped first, then turned clockwise. */
QImage transformed(QImage image, QImageIOHandler::Transformations how)
{
    if (how & (QImageIOHandler::TransformationMirror | QImageIOHandler::TransformationFlip)) {
        image = image.mirrored(how & QImageIOHandler::TransformationMirror, how & QImageIOHandler::TransformationFlip);
    }
    if (how & QImageIOHandler::TransformationRotate90) {
        image = image.transformed(QTransform().rotate(90));
    }
    return image;
}

/** The rest of rows resampled to storedTarget, or read whole when they already have its size or less. */
QImage rowsToImage(imageman::JpegRows &rows, QSize storedTarget, QString *error)
{
    const QSize output = rows.size();
    QString decodeError;
    QImage image;
    if (output.width() >= storedTarget.width() && output.height() >= storedTarget.height()) {
        image = output == storedTarget ? QImage() : resampledRows(rows, storedTarget, &decodeError);
    }
    if (image.isNull() && decodeError.isEmpty()) {
        // The same size, or smaller than the target (a small photo): decoded whole, then scaled up.
        QImage whole(output, QImage::Format_RGB888);
        if (whole.isNull()) {
            *error = QStringLiteral("out of memory");
            return {};
        }
        for (int y = 0; y < output.height(); ++y) {
            if (!rows.readRow(whole.scanLine(y))) {
                decodeError = rows.error();
                break;
            }
        }
        if (decodeError.isEmpty()) {
            image = whole.size() == storedTarget ? whole : resampled(whole, storedTarget, &decodeError);
        }
    }
    if (image.isNull()) {
        *error = QStringLiteral("damaged JPEG data (%1)").arg(decodeError);
    }
    return image;
}

/**
 * Checks that the data of the JPEG at path reaches its end, and hands use its
 * rows decoded at eighths / 8 of its size: cut short or corrupt data, which
 * libjpeg only warns about and fills with grey, is an error.
 */
bool withJpegRows(const QString &path, int eighths, QString *error,
                  const std::function<bool(imageman::JpegRows &)> &use)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    // Mapped to follow it to its end, then let go: the decoder reads it a block at a time, so that its pages
    // are not held beside a progressive JPEG's coefficients.
    const qint64 size = file.size();
    uchar *mapped = size > 0 ? file.map(0, size) : nullptr;
    const bool whole = mapped ? imageman::jpegEnd(QByteArrayView(mapped, size)) >= 0
                              : imageman::jpegEnd(file.readAll()) >= 0;
    if (mapped) {
        file.unmap(mapped);
    }
    if (!whole || !file.seek(0)) {
        *error = QStringLiteral("cut short or damaged: the JPEG data ends before the picture is complete");
        return false;
    }
    imageman::JpegRows rows(&file, eighths);
    if (rows.size().isEmpty()) {
        *error = QStringLiteral("damaged JPEG data (%1)").arg(rows.error());
        return false;
    }
    return use(rows);
}

/**
 * Decodes the JPEG at path, a photo of stored size, to storedTarget with
 * libjpeg at the DCT scale for it (straight: see eighthsToDecode) and the
 * Lanczos kernel for the rest.
 */
QImage readJpeg(const QString &path, QSize stored, QSize storedTarget, bool straight, QString *error)
{
    QImage image;
    withJpegRows(path, eighthsToDecode(stored, storedTarget, straight), error, [&](imageman::JpegRows &rows) {
        image = rowsToImage(rows, storedTarget, error);
        return !image.isNull();
    });
    return image;
}
} // namespace

qint64 decodeBudgetFor(int cores, qint64 available)
{
    const qint64 perCores = qint64(qMax(1, cores)) * DecodeBudgetPerCore;
    // Never more than half of what is free, but always room for one large photo.
    const qint64 ceiling = available > 0 ? qMax(MinDecodeBudget, available / 2) : MinDecodeBudget;
    return std::clamp(perCores, MinDecodeBudget, qMin(ceiling, MaxDecodeBudget));
}

qint64 decodeBudget()
{
    static const qint64 budget = decodeBudgetFor(QThread::idealThreadCount(), availableMemory());
    return budget;
}

qint64 importCost(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        return 0;
    }
    constexpr qint64 ProgressiveWork = 3;
    return info.size() * (jpegFrame(path).progressive ? ProgressiveWork : 1);
}

qint64 decodeMemory(const QString &path, QSize stored, QSize target, bool scalable)
{
    const qint64 targetBytes = bytesOf(target);
    if (!scalable) {
        return bytesOf(stored) + targetBytes;
    }
    const JpegFrame frame = jpegFrame(path);
    if (frame.components > 0) {
        return jpegDecodeMemory(frame, stored, target);
    }
    // Other formats that scale while decoding come out at up to twice the size asked for in each direction.
    return 4 * targetBytes;
}

QSize frameFor(QSize shown)
{
    return shown.height() > shown.width() ? PortraitFrame : LandscapeFrame;
}

QSize fitInside(QSize photo, QSize box)
{
    if (photo.isEmpty() || box.isEmpty()) {
        return box;
    }
    const qint64 w = photo.width();
    const qint64 h = photo.height();
    QSize fitted;
    if (w * box.height() >= h * box.width()) {
        // Relatively wider than the box: the width fills it.
        fitted = QSize(box.width(), static_cast<int>((h * box.width() + w / 2) / w));
    } else {
        fitted = QSize(static_cast<int>((w * box.height() + h / 2) / h), box.height());
    }
    return fitted.expandedTo(QSize(1, 1));
}

namespace {

/**
 * Screens that the show fills by a factor: the usual sizes of monitors,
 * laptops and televisions. The wipes' bands grow with the display, so every
 * factor leaves about the same part of the picture uncovered; these cover
 * the rounding of their edges at the factors in use.
 */
constexpr QSize FilledScreens[] = {{1024, 768},  {1280, 720},  {1280, 800},  {1280, 1024}, {1366, 768},  {1440, 900},
                                   {1600, 900},  {1600, 1200}, {1680, 1050}, {1920, 1080}, {1920, 1200}, {2560, 1080},
                                   {2560, 1440}, {2560, 1600}, {3440, 1440}, {3840, 2160}, {5120, 2880}, {7680, 4320}};

/**
 * Photo pixels kept this far inside the uncovered area on every side: the
 * show's smooth scaling of the picture to its display lets each pixel
 * reach into its neighbours.
 */
constexpr int ScalingReach = 1;

/** The largest rectangle of region, which for the wipes is the one they all uncover. */
QRect largestRect(const QRegion &region)
{
    QRect largest;
    for (const QRect &rect : region) {
        if (qint64(rect.width()) * rect.height() > qint64(largest.width()) * largest.height()) {
            largest = rect;
        }
    }
    return largest;
}

/**
 * The margins of frame that keep the photo inside uncovered (display pixels)
 * where the picture is drawn at shown (display pixels).
 */
QMargins marginsFor(QSize frame, const QRect &uncovered, const QRect &shown)
{
    const double sx = double(frame.width()) / shown.width();
    const double sy = double(frame.height()) / shown.height();
    const int left = static_cast<int>(std::ceil((uncovered.left() - shown.left()) * sx - 1e-9));
    const int top = static_cast<int>(std::ceil((uncovered.top() - shown.top()) * sy - 1e-9));
    const int right = static_cast<int>(std::floor((uncovered.left() + uncovered.width() - shown.left()) * sx + 1e-9));
    const int bottom = static_cast<int>(std::floor((uncovered.top() + uncovered.height() - shown.top()) * sy + 1e-9));
    return QMargins(qMax(0, left) + ScalingReach, qMax(0, top) + ScalingReach,
                    qMax(0, frame.width() - right) + ScalingReach, qMax(0, frame.height() - bottom) + ScalingReach);
}

QMargins widest(QMargins a, QMargins b)
{
    return {qMax(a.left(), b.left()), qMax(a.top(), b.top()), qMax(a.right(), b.right()), qMax(a.bottom(), b.bottom())};
}

/** The margins of a picture of frame at every display the show draws it at, the widest of each side. */
QMargins workOutMargins(QSize frame)
{
    const bool portrait = frame.height() > frame.width();
    QMargins margins;
    // Unfilled, the picture is drawn at its zoom from the display's top left corner.
    for (const int screenClass : {0, 1}) {
        const design::Display d = design::displayFor(portrait, screenClass);
        const QRect uncovered = largestRect(wipe::uncoveredByEvery(d.width, d.height, design::bandSizeFor(screenClass)));
        const QRect shown(0, 0, qMax(1, qRound(frame.width() * d.zoom / 100.0)),
                          qMax(1, qRound(frame.height() * d.zoom / 100.0)));
        margins = widest(margins, marginsFor(frame, uncovered, shown));
    }
    // Filled, the display and its bands are scaled, and the picture fitted into the display, centred.
    constexpr int WideClass = 2;
    const design::Display d = design::displayFor(portrait, WideClass);
    for (const QSize screen : FilledScreens) {
        const double k = fill::screenFactor(screen);
        const QRect uncovered = largestRect(wipe::uncoveredByEvery(d.width, d.height, design::bandSizeFor(WideClass), k));
        const QSize display(fill::scaled(d.width, k), fill::scaled(d.height, k));
        const QSize size = fitInside(frame, display);
        const QRect shown(QPoint((display.width() - size.width()) / 2, (display.height() - size.height()) / 2), size);
        margins = widest(margins, marginsFor(frame, uncovered, shown));
    }
    return margins;
}

} // namespace

QMargins pictureMargins(QSize frame)
{
    static const QMargins landscape = workOutMargins(LandscapeFrame);
    static const QMargins portrait = workOutMargins(PortraitFrame);
    if (frame == LandscapeFrame) {
        return landscape;
    }
    if (frame == PortraitFrame) {
        return portrait;
    }
    return workOutMargins(frame);
}

QRect photoArea(QSize frame)
{
    return QRect(QPoint(0, 0), frame).marginsRemoved(pictureMargins(frame));
}

QRect placeInPicture(QSize shown)
{
    const QRect area = photoArea(frameFor(shown));
    const QSize size = fitInside(shown, area.size());
    return {area.topLeft() + QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size};
}

QSize largestDisplayFor(QSize shown)
{
    // The design's display: the picture at 100 percent, or as high as the design's screen when it is not that high.
    const QSize frame = frameFor(shown);
    const QSize design = frame.height() <= design::DesignScreen.height() && frame.width() <= design::DesignScreen.width()
                             ? frame
                             : fitInside(frame, design::DesignScreen);
    const double k = std::min(double(LargestScreen.width()) / design::DesignScreen.width(),
                              double(LargestScreen.height()) / design::DesignScreen.height());
    const QSize display(qRound(design.width() * k), qRound(design.height() * k));
    // Of the display, the photo takes what its place takes of its picture.
    const QRect place = placeInPicture(shown);
    return QSize(qMax(1, qRound(double(place.width()) * display.width() / frame.width())),
                 qMax(1, qRound(double(place.height()) * display.height() / frame.height())));
}

CopyLayout copyLayoutFor(QSize photo, QSize shown)
{
    const QSize frame = frameFor(shown);
    const QRect place = placeInPicture(shown);
    // Scaled by the side along which the photo fills its area: the other is rounded in the picture, and a thin
    // photo's few rows would stretch the copy.
    const QRect area = photoArea(frame);
    const bool fillsWidth = qint64(shown.width()) * area.height() >= qint64(shown.height()) * area.width();
    const double t = fillsWidth ? double(photo.width()) / place.width() : double(photo.height()) / place.height();
    if (t < 1) {
        // No sharper than the picture: the copy is the picture.
        return {frame, place};
    }
    const QSize canvas(qRound(frame.width() * t), qRound(frame.height() * t));
    const int left = qRound(place.left() * t + (place.width() * t - photo.width()) / 2);
    const int top = qRound(place.top() * t + (place.height() * t - photo.height()) / 2);
    return {canvas, QRect(QPoint(std::clamp(left, 0, qMax(0, canvas.width() - photo.width())),
                                 std::clamp(top, 0, qMax(0, canvas.height() - photo.height()))),
                          photo)};
}

QSize copySizeFor(QSize shown)
{
    const QSize display = largestDisplayFor(shown);
    const auto covers = [display](QSize size) {
        return size.width() >= display.width() && size.height() >= display.height();
    };
    if (!covers(shown)) {
        return shown;
    }
    // The halvings first: libjpeg-turbo's reduced transforms are vectorised for 1/2 and 1/4 (1/8 is the DC
    // alone), its others are plain C and at 5/8 take three times as long as at 1/4.
    for (const int eighths : {1, 2, 4, 5, 6, 7}) {
        const QSize scaled = scaledJpegSize(shown, eighths);
        if (covers(scaled)) {
            return scaled;
        }
    }
    return shown;
}

namespace {

/** Where readScaled hands the rows of a JPEG decoded straight at its target size. */
struct RowStream {
    std::function<bool(QSize target)> wants;
    /** Takes the rows, still in the photo's colours, and the conversion that makes them sRGB. */
    std::function<bool(imageman::JpegRows &rows, const ToSrgb &colour)> use;
};

/**
 * Reads the HEIF photo at path as readScaled does: its header tells its
 * size, which the budget must hold whole, since libheif decodes the whole
 * image (its planes, then interleaved, then libvips' copy and ours); the
 * photo comes out turned and mirrored as the file says and made sRGB.
 */
bool readHeif(const QString &path, QString *error, const std::function<QSize(QSize)> &first,
              const std::function<qint64(QSize)> &extraFor, QThreadPool *pool,
              const std::function<bool(QImage &&)> &use, QString *note)
{
    const HeifHeader header = heifHeader(path, note);
    if (header.size.isEmpty()) {
        *error = header.error;
        return false;
    }
    const QSize shown = header.size;
    const qint64 pixels = qint64(shown.width()) * shown.height();
    if (pixels > MaxPixels) {
        *error = QStringLiteral("too large to decode (%1 x %2)").arg(shown.width()).arg(shown.height());
        return false;
    }
    const QSize target = first(shown);
    const qint64 sample = header.bitDepth > 8 ? 2 : 1;
    const qint64 channels = header.alpha ? 4 : 3;
    const qint64 memory
        = pixels * (sample * (channels + 2 * channels) + 3) + bytesOf(target) + (extraFor ? extraFor(target) : 0);
    if (memory > decodeBudget()) {
        *error = QStringLiteral("too large to decode (%1 x %2): it takes %3 MB, more than the %4 MB for decoding")
                     .arg(shown.width())
                     .arg(shown.height())
                     .arg((memory + Mb - 1) / Mb)
                     .arg(budgetMb());
        return false;
    }
    const BudgetShare share(memory, pool);
    QImage image = decodeHeif(path, error);
    if (image.isNull()) {
        return false;
    }
    if (image.size() != target) {
        image = resampled(image, target, error);
        if (image.isNull()) {
            return false;
        }
    }
    return use(header.colour.converted(std::move(image)));
}

/**
 * Reads the photo at path at size first(shown size), in its turned shape,
 * and hands it to use while the photo's share of the decode budget is held;
 * the share also pays for extraFor(that size) bytes, use's own. A JPEG asked
 * for at one of libjpeg's eighth sizes is decoded straight to it when
 * straight, and when it needs no turn and stream wants that size, its rows
 * go to stream.use as they are decoded instead, never held whole. false,
 * with error set, when it cannot be read or use fails.
 */
bool readScaled(const QString &path, QString *error, const std::function<QSize(QSize)> &first, bool straight,
                const std::function<qint64(QSize)> &extraFor, QThreadPool *pool,
                const std::function<bool(QImage &&)> &use, const RowStream &stream = {}, QString *note = nullptr)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = QStringLiteral("no such file");
        return false;
    }
    // A FIFO or a device would block or never end.
    if (!info.isFile()) {
        *error = info.isDir() ? QStringLiteral("is a folder") : QStringLiteral("not a regular file");
        return false;
    }
    if (info.size() > MaxFileBytes) {
        *error = QStringLiteral("file too large");
        return false;
    }

    if (isHeif(path)) {
        return readHeif(path, error, first, extraFor, pool, use, note);
    }

    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!stored.isValid()) {
        *error = reader.errorString();
        return false;
    }
    // size() is the stored size; a photo taken on its side is shown turned.
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const QSize shown = turned ? stored.transposed() : stored;
    const QSize target = first(shown);
    const QSize storedTarget = turned ? target.transposed() : target;
    // Turning makes a second image of the result for a moment.
    const qint64 turning = reader.transformation() != QImageIOHandler::TransformationNone ? bytesOf(target) : 0;
    const qint64 extra = extraFor ? extraFor(target) : 0;
    const auto tooLarge = [&](qint64 memory) {
        *error = QStringLiteral("too large to decode (%1 x %2): it takes %3 MB, more than the %4 MB for decoding")
                     .arg(stored.width())
                     .arg(stored.height())
                     .arg((memory + Mb - 1) / Mb)
                     .arg(budgetMb());
    };

    // libjpeg takes grey and colour JPEGs straight to RGB; CMYK ones take Qt's way.
    const JpegFrame frame = reader.format() == "jpeg" ? jpegFrame(path) : JpegFrame{};
    if (frame.components == 1 || frame.components == 3) {
        const int exact = straight ? eighthsGiving(stored, storedTarget) : 0;
        const bool streamed = exact > 0 && reader.transformation() == QImageIOHandler::TransformationNone
                              && stream.wants && stream.wants(target);
        // The file is mapped while its end is found, before the decoding; streamed rows are held only while
        // the kernel needs them.
        const qint64 decoding = streamed ? coefficientBytes(frame, exact) + qint64(target.width()) * 3 * HeldRows
                                         : jpegDecodeMemory(frame, stored, storedTarget, straight);
        const qint64 memory = qMax(decoding, info.size()) + turning + extra;
        if (memory > decodeBudget()) {
            tooLarge(memory);
            return false;
        }
        const BudgetShare share(memory, pool);
        const ToSrgb colour = ToSrgb::fromIcc(frame.icc, note);
        if (streamed) {
            return withJpegRows(path, exact, error, [&](imageman::JpegRows &rows) { return stream.use(rows, colour); });
        }
        QImage image = readJpeg(path, stored, storedTarget, straight, error);
        if (image.isNull()) {
            return false;
        }
        return use(colour.converted(transformed(std::move(image), reader.transformation())));
    }

    const bool scalable = reader.supportsOption(QImageIOHandler::ScaledSize);
    if (scalable) {
        // The scaled size applies before the turn.
        reader.setScaledSize(storedTarget);
    } else if (qint64(stored.width()) * stored.height() > MaxPixels) {
        *error = QStringLiteral("too large to decode (%1 x %2)").arg(stored.width()).arg(stored.height());
        return false;
    }

    // The header may claim any size; the decoder's own buffers are not bound by Qt's allocation limit.
    // A JPEG's bytes are read whole to follow it to its end.
    const qint64 memory = decodeMemory(path, stored, storedTarget, scalable) + (frame.components > 0 ? info.size() : 0)
                          + turning + extra;
    if (memory > decodeBudget()) {
        tooLarge(memory);
        return false;
    }
    const BudgetShare share(memory, pool);
    // libjpeg only warns about missing data and pads the picture with grey.
    if (frame.components > 0) {
        QFile file(path);
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (imageman::jpegEnd(bytes) < 0) {
            *error = QStringLiteral("cut short or damaged: the JPEG data ends before the picture is complete");
            return false;
        }
        // Qt's reader has no bound on the scans it decodes.
        if (const char *refused = imageman::jpegWorkRefusal(bytes)) {
            *error = QStringLiteral("damaged JPEG data (%1)").arg(QLatin1String(refused));
            return false;
        }
    }
    QImage image = reader.read();
    if (image.isNull()) {
        *error = reader.errorString();
        return false;
    }
    // Qt keeps the profile of a PNG (iCCP), TIFF or WebP as it found it; CMYK ones it has already made RGB.
    const ToSrgb colour = frame.components == 4 ? ToSrgb() : ToSrgb::fromIcc(image.colorSpace().iccProfile(), note);
    if (image.size() != target) {
        image = resampled(image, target, error);
        if (image.isNull()) {
            return false;
        }
    }
    return use(colour.converted(std::move(image)));
}

} // namespace

QImage readPhoto(const QString &path, QString *error, QSize box, QThreadPool *pool)
{
    QImage photo;
    readScaled(
        path, error,
        [box](QSize shown) { return box.isValid() ? fitInside(shown, box) : placeInPicture(shown).size(); }, false, {},
        pool,
        [&photo](QImage &&image) {
            photo = std::move(image);
            return true;
        });
    return photo;
}

ImportedPhoto importPhoto(const QString &path, bool withCopy, QThreadPool *pool)
{
    ImportedPhoto result;
    // The photo's turned shape, which its picture and copy take.
    QSize shape;
    const auto first = [withCopy, &shape](QSize shown) {
        shape = shown;
        return withCopy ? copySizeFor(shown) : placeInPicture(shown).size();
    };
    const auto extraFor = [withCopy](QSize size) {
        // The picture and its preview as images and as JPEG; with a copy, the
        // copy's JPEG (a quarter of its pixels' bytes is more than photos take
        // at this quality), the copy on its black ground (its frame holds the
        // photo's size and a margin of some tenth) and the photo fitted from it.
        const qint64 picture = 3 * bytesOf(LandscapeFrame);
        const qint64 canvas = rgbBytesOf(size) * 5 / 4;
        return withCopy ? picture + canvas / 4 + canvas + rgbBytesOf(LandscapeFrame) : picture;
    };
    const auto finish = [&](const QImage &photo, bool copyIsPicture) {
        const QImage picture = fitOnBlack(photo);
        result.picture = encodePicture(picture);
        result.preview = encodePicture(previewOf(photo));
        if (copyIsPicture) {
            result.copy = encodeCopy(picture);
        }
        if (result.picture.isEmpty() || result.preview.isEmpty() || (withCopy && result.copy.isEmpty())) {
            result.error = QStringLiteral("cannot encode the picture");
            return false;
        }
        return true;
    };
    const auto use = [&](QImage &&image) {
        if (!withCopy) {
            return finish(image, false);
        }
        const CopyLayout layout = copyLayoutFor(image.size(), shape);
        const QSize size = placeInPicture(shape).size();
        const bool copyIsPicture = layout.canvas == frameFor(shape);
        if (!copyIsPicture) {
            QImage canvas(layout.canvas, QImage::Format_RGB888);
            if (canvas.isNull()) {
                result.error = QStringLiteral("out of memory");
                return false;
            }
            canvas.fill(Qt::black);
            QPainter(&canvas).drawImage(layout.photo.topLeft(), image);
            result.copy = encodeCopy(canvas);
        }
        const QImage photo = size == image.size() ? image : resampled(image, size, &result.error);
        image = QImage();
        return !photo.isNull() && finish(photo, copyIsPicture);
    };
    // The copy, decoded straight at its size, is encoded row by row as its rows pass on to the kernel that
    // makes the photo's picture from them; a photo smaller than its picture is scaled up from the whole copy.
    RowStream stream;
    stream.wants = [](QSize copy) {
        const QSize photo = placeInPicture(copy).size();
        return photo.width() < copy.width() && photo.height() < copy.height();
    };
    stream.use = [&](imageman::JpegRows &rows, const ToSrgb &colour) {
        const QSize copySize = rows.size();
        const CopyLayout layout = copyLayoutFor(copySize, shape);
        imageman::JpegWriter copy(layout.canvas, QImage::Format_RGB888, CopyQuality,
                                  imageman::JpegRestarts::EveryRow);
        // One row of the copy: black, with the photo's row put in its place and made sRGB there.
        std::vector<uchar> line(size_t(layout.canvas.width()) * 3, 0);
        uchar *place = line.data() + size_t(layout.photo.left()) * 3;
        const auto blackRows = [&](int count) {
            std::fill(line.begin(), line.end(), uchar(0));
            for (int y = 0; y < count; ++y) {
                if (!copy.writeRow(line.data())) {
                    return false;
                }
            }
            return true;
        };
        QString error;
        bool ok = blackRows(layout.photo.top());
        QImage photo;
        if (ok) {
            photo = resampledRows(rows, placeInPicture(shape).size(), &error, [&](const uchar *row) {
                std::memcpy(place, row, size_t(copySize.width()) * 3);
                colour.convertRgb(place, copySize.width());
                return copy.writeRow(line.data());
            });
        }
        ok = ok && !photo.isNull() && blackRows(layout.canvas.height() - layout.photo.bottom() - 1);
        result.copy = copy.finish();
        if (!ok || result.copy.isEmpty()) {
            result.error = !copy.error().isEmpty() && rows.error().isEmpty()
                               ? QStringLiteral("cannot encode the copy (%1)").arg(copy.error())
                               : QStringLiteral("damaged JPEG data (%1)").arg(error);
            return false;
        }
        return finish(colour.converted(std::move(photo)), false);
    };
    if (!readScaled(path, &result.error, first, withCopy, extraFor, pool, use, withCopy ? stream : RowStream{},
                    &result.note)) {
        result.picture.clear();
        result.preview.clear();
        result.copy.clear();
    }
    return result;
}

QImage fitOnBlack(const QImage &photo)
{
    const QSize frame = frameFor(photo.size());
    const QRect place = placeInPicture(photo.size());
    QImage picture(frame, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    painter.drawImage(place.topLeft(), photo.size() == place.size() ? photo : resampled(photo, place.size()));
    return picture;
}

QImage previewOf(const QImage &photo)
{
    // No wipe reveals the preview: the photo takes it edge to edge, as far as its shape lets it.
    const QSize frame = frameFor(photo.size()) == PortraitFrame ? PortraitPreview : LandscapePreview;
    const QSize size = fitInside(photo.size(), frame);
    QImage preview(frame, QImage::Format_RGB32);
    preview.fill(Qt::black);
    QPainter painter(&preview);
    painter.drawImage(QPoint((frame.width() - size.width()) / 2, (frame.height() - size.height()) / 2),
                      resampled(photo, size));
    return preview;
}

QByteArray encodePicture(const QImage &image)
{
    return imageman::encodeJpeg(image, PictureQuality, imageman::JpegRestarts::None, imageman::JpegChroma::Full);
}

QByteArray encodeCopy(const QImage &image)
{
    return imageman::encodeJpeg(image, CopyQuality, imageman::JpegRestarts::EveryRow);
}

} // namespace viewer

#include <QDirIterator>
#include <QSet>

namespace viewer {

QStringList photoSuffixes()
{
    static const QStringList suffixes = [] {
        QSet<QString> set;
        const QList<QByteArray> formats = QImageReader::supportedImageFormats();
        for (const QByteArray &format : formats) {
            set.insert(QString::fromLatin1(format).toLower());
        }
        // Phones' HEIC and AVIF, which libheif reads.
        for (const char *heif : {"heic", "heif", "hif", "avif"}) {
            set.insert(QString::fromLatin1(heif));
        }
        QStringList list(set.begin(), set.end());
        list.sort();
        return list;
    }();
    return suffixes;
}

bool looksLikePhoto(const QString &fileName)
{
    static const QSet<QString> suffixes = [] {
        const QStringList list = photoSuffixes();
        return QSet<QString>(list.begin(), list.end());
    }();
    return suffixes.contains(QFileInfo(fileName).suffix().toLower());
}

QStringList photosIn(const QString &folder, Subfolders subfolders)
{
    QStringList photos;
    // Unreadable photos too: each is named, and counted as not imported.
    QDirIterator it(folder, QDir::Files,
                    subfolders == Subfolders::Read ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        const QString path = it.next();
        if (looksLikePhoto(path)) {
            photos.append(path);
        }
    }
    std::sort(photos.begin(), photos.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return photos;
}

} // namespace viewer
