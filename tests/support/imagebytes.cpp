/*
 * Encodes pictures into bytes in memory for tests and compares decoded ones with a tolerance for
 * lossy compression. Both public encoders go through one writer, which reports a failed encoding
 * as a test failure but still returns whatever was written.
 */
#include "imagebytes.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

QByteArray write(const QImage &image, const char *format, int quality, JpegScan scan)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(scan == JpegScan::Progressive);
    EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
    return bytes;
}

} // namespace

QByteArray imageBytes(const QImage &image, const char *format, int quality)
{
    return write(image, format, quality, JpegScan::Baseline);
}

QByteArray jpegBytes(const QImage &image, JpegScan scan)
{
    return write(image, "jpeg", -1, scan);
}

QByteArray quartersJpeg(int width, int height)
{
    // The new image's pixels are uninitialised, so the four rectangles must cover it all. The
    // right and lower ones take the remainder: a width of 5 splits into 2 and 3.
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height / 2, QColor::fromRgb(QuarterTopLeft));
    painter.fillRect(width / 2, 0, width - width / 2, height / 2, QColor(40, 200, 40));
    painter.fillRect(0, height / 2, width / 2, height - height / 2, QColor(40, 40, 200));
    painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, QColor::fromRgb(QuarterBottomRight));
    painter.end();
    return imageBytes(image, "jpeg", 95);
}

bool nearColour(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) < 40 && qAbs(qGreen(a) - qGreen(b)) < 40 && qAbs(qBlue(a) - qBlue(b)) < 40;
}

// Averages, over the pixels, the largest difference among red, green and blue. The first image
// must not be empty, and the second must be at least as large.
double meanDifference(const QImage &a, const QImage &b)
{
    qint64 sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += qMax(qAbs(qRed(p) - qRed(q)), qMax(qAbs(qGreen(p) - qGreen(q)), qAbs(qBlue(p) - qBlue(q))));
        }
    }
    return double(sum) / (qint64(a.width()) * a.height());
}
