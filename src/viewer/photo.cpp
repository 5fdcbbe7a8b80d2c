#include "photo.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

namespace viewer {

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

QImage readPhoto(const QString &path, QString *error, QSize box)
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

    QImage image = reader.read();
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
