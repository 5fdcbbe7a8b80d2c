#include "photo.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <array>

namespace viewer {

namespace {

QSemaphore &decodeBudget()
{
    static QSemaphore budget(DecodeBudgetMb);
    return budget;
}

/** Holds a share of the decode budget for as long as it lives. */
class BudgetShare {
public:
    BudgetShare(qint64 bytes, QThreadPool *pool)
        : m_mb(static_cast<int>(std::clamp<qint64>((bytes + (1 << 20) - 1) >> 20, 1, DecodeBudgetMb)))
    {
        if (decodeBudget().tryAcquire(m_mb)) {
            return;
        }
        // While this thread waits, the pool may run another photo, likely a cheap one, in its place.
        if (pool) {
            pool->releaseThread();
        }
        decodeBudget().acquire(m_mb);
        if (pool) {
            pool->reserveThread();
        }
    }
    ~BudgetShare() { decodeBudget().release(m_mb); }
    BudgetShare(const BudgetShare &) = delete;
    BudgetShare &operator=(const BudgetShare &) = delete;

private:
    int m_mb;
};

quint16 be16(const uchar *p)
{
    return static_cast<quint16>((p[0] << 8) | p[1]);
}

/**
 * The bytes a progressive JPEG's coefficients take (two per sample of every
 * component at its own sampling), or 0 for a baseline JPEG or no JPEG. Reads
 * the markers up to the frame header.
 */
qint64 progressiveCoefficientBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    std::array<uchar, 4> head{};
    if (file.read(reinterpret_cast<char *>(head.data()), 2) != 2 || head[0] != 0xFF || head[1] != 0xD8) {
        return 0;
    }
    // Segments before the frame header: APPn, DQT, DHT, comments; at most a few hundred.
    for (int segment = 0; segment < 1000; ++segment) {
        if (file.read(reinterpret_cast<char *>(head.data()), 4) != 4 || head[0] != 0xFF) {
            return 0;
        }
        const uchar marker = head[1];
        const int length = be16(head.data() + 2);
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (!frame) {
            if (length < 2 || !file.seek(file.pos() + length - 2)) {
                return 0;
            }
            continue;
        }
        const bool progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
        if (!progressive) {
            return 0;
        }
        const QByteArray sof = file.read(length - 2);
        if (sof.size() < 6) {
            return 0;
        }
        const auto *p = reinterpret_cast<const uchar *>(sof.constData());
        const qint64 height = be16(p + 1);
        const qint64 width = be16(p + 3);
        const int components = p[5];
        if (sof.size() < 6 + 3 * components || components == 0) {
            return 0;
        }
        int hMax = 1;
        int vMax = 1;
        for (int c = 0; c < components; ++c) {
            hMax = qMax(hMax, p[7 + 3 * c] >> 4);
            vMax = qMax(vMax, p[7 + 3 * c] & 15);
        }
        qint64 bytes = 0;
        for (int c = 0; c < components; ++c) {
            const int h = qMax(1, p[7 + 3 * c] >> 4);
            const int v = qMax(1, p[7 + 3 * c] & 15);
            bytes += (width * h + hMax - 1) / hMax * ((height * v + vMax - 1) / vMax) * 2;
        }
        return bytes;
    }
    return 0;
}

} // namespace

qint64 decodeMemory(const QString &path, QSize stored, QSize target, bool scalable)
{
    const qint64 targetBytes = qint64(target.width()) * target.height() * 4;
    if (!scalable) {
        return qint64(stored.width()) * stored.height() * 4 + targetBytes;
    }
    // A scaled JPEG comes out of the decoder at up to twice the size asked for in each direction.
    return progressiveCoefficientBytes(path) + 4 * targetBytes;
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

QImage readPhoto(const QString &path, QString *error, QSize box, QThreadPool *pool)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = QStringLiteral("no such file");
        return {};
    }
    // A FIFO or a device would block or never end.
    if (!info.isFile()) {
        *error = info.isDir() ? QStringLiteral("is a folder") : QStringLiteral("not a regular file");
        return {};
    }
    if (info.size() > MaxFileBytes) {
        *error = QStringLiteral("file too large");
        return {};
    }

    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!stored.isValid()) {
        *error = reader.errorString();
        return {};
    }
    // size() is the stored size; a photo taken on its side is shown turned.
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const QSize shown = turned ? stored.transposed() : stored;
    const QSize target = fitInside(shown, box.isValid() ? box : frameFor(shown));

    if (reader.supportsOption(QImageIOHandler::ScaledSize)) {
        // The scaled size applies before the turn.
        reader.setScaledSize(turned ? target.transposed() : target);
    } else if (qint64(stored.width()) * stored.height() > MaxPixels) {
        *error = QStringLiteral("too large to decode (%1 x %2)").arg(stored.width()).arg(stored.height());
        return {};
    }

    // The header may claim any size; the decoder's own buffers are not bound by Qt's allocation limit.
    const qint64 memory = decodeMemory(path, stored, target, reader.supportsOption(QImageIOHandler::ScaledSize));
    if (memory > MaxDecodeBytes) {
        *error = QStringLiteral("too large to decode (%1 x %2)").arg(stored.width()).arg(stored.height());
        return {};
    }
    QImage image;
    {
        const BudgetShare share(memory, pool);
        image = reader.read();
    }
    if (image.isNull()) {
        *error = reader.errorString();
        return {};
    }
    if (image.size() != target) {
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

QImage fitOnBlack(const QImage &photo)
{
    const QSize frame = frameFor(photo.size());
    const QSize size = fitInside(photo.size(), frame);
    QImage picture(frame, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect place(QPoint((frame.width() - size.width()) / 2, (frame.height() - size.height()) / 2), size);
    if (photo.size() == size) {
        painter.drawImage(place.topLeft(), photo);
    } else {
        painter.drawImage(place, photo.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    return picture;
}

QImage previewOf(const QImage &picture)
{
    const QSize size = picture.height() > picture.width() ? PortraitPreview : LandscapePreview;
    return picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QByteArray encodeJpeg(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image)) {
        return {};
    }
    return bytes;
}

} // namespace viewer

#include <QDirIterator>
#include <QSet>

namespace viewer {

bool looksLikePhoto(const QString &fileName)
{
    static const QSet<QString> suffixes = [] {
        QSet<QString> set;
        const QList<QByteArray> formats = QImageReader::supportedImageFormats();
        for (const QByteArray &format : formats) {
            set.insert(QString::fromLatin1(format).toLower());
        }
        return set;
    }();
    return suffixes.contains(QFileInfo(fileName).suffix().toLower());
}

QStringList photosIn(const QString &folder)
{
    QStringList photos;
    QDirIterator it(folder, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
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
