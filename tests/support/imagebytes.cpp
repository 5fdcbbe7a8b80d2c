/*
 * Encodes test pictures in memory through Qt's image writer and measures how far two pictures
 * differ. Both public encoders end in one helper, which reports a failed write to the running
 * test. The comparison brings its two images to 32-bit pixels, then sums the chosen measure over
 * them and keeps its largest value. No state is kept between calls.
 */
#include "imagebytes.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <gtest/gtest.h>

#include <limits>

namespace {

QByteArray write(const QImage &image, const char *format, int quality, JpegScan scan)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(scan == JpegScan::Progressive);
    // This check is non-fatal, so after a failed write the caller still gets whatever bytes
    // reached the buffer.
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
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height / 2, QColor::fromRgb(QuarterTopLeft));
    // The right and lower parts take what the halving leaves, so an odd size has no unpainted
    // strip: a width of 5 splits into 2 and 3.
    painter.fillRect(width / 2, 0, width - width / 2, height / 2, QColor(40, 200, 40));
    painter.fillRect(0, height / 2, width / 2, height - height / 2, QColor(40, 40, 200));
    painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2,
                     QColor::fromRgb(QuarterBottomRight));
    painter.end();
    return imageBytes(image, "jpeg", 95);
}

bool nearColour(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) < 40 && qAbs(qGreen(a) - qGreen(b)) < 40 && qAbs(qBlue(a) - qBlue(b)) < 40;
}

ImageDifference imageDifference(const QImage &a, const QImage &b, DifferenceOf of)
{
    // Testing only a for null is enough, since a null b is 0 x 0 and then differs in size from a.
    // Past this check there is at least one pixel, so the mean never divides by zero.
    if (a.isNull() || a.size() != b.size()) {
        ADD_FAILURE() << "compared images of " << a.width() << " x " << a.height() << " and " << b.width() << " x "
                      << b.height();
        return {std::numeric_limits<double>::infinity(), 255};
    }
    // QImage::pixel's values, read a line at a time.
    const auto rgb = [](const QImage &image) {
        // Both formats store one QRgb per pixel, which the scan line casts below rely on.
        return image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                   ? image
                   : image.convertToFormat(QImage::Format_ARGB32);
    };
    const QImage p = rgb(a);
    const QImage q = rgb(b);
    // The weights add up to 1000, and the 500 rounds to nearest: (10, 20, 30) gives 18650 / 1000 =
    // 18.
    const auto brightness = [](QRgb c) { return (299 * qRed(c) + 587 * qGreen(c) + 114 * qBlue(c) + 500) / 1000; };
    qint64 sum = 0;
    int most = 0;
    for (int y = 0; y < p.height(); ++y) {
        const auto *s = reinterpret_cast<const QRgb *>(p.constScanLine(y));
        const auto *t = reinterpret_cast<const QRgb *>(q.constScanLine(y));
        for (int x = 0; x < p.width(); ++x) {
            const int r = qAbs(qRed(s[x]) - qRed(t[x]));
            const int g = qAbs(qGreen(s[x]) - qGreen(t[x]));
            const int bl = qAbs(qBlue(s[x]) - qBlue(t[x]));
            switch (of) {
            case DifferenceOf::LargestChannel:
                sum += qMax(r, qMax(g, bl));
                most = qMax(most, qMax(r, qMax(g, bl)));
                break;
            case DifferenceOf::EachChannel:
                sum += r + g + bl;
                // The maximum stays that of a single channel, though the sum takes all three.
                most = qMax(most, qMax(r, qMax(g, bl)));
                break;
            case DifferenceOf::Brightness: {
                const int d = qAbs(brightness(s[x]) - brightness(t[x]));
                sum += d;
                most = qMax(most, d);
                break;
            }
            }
        }
    }
    // Widened before multiplying, so a large picture's count does not overflow an int.
    const qint64 values = qint64(p.width()) * p.height() * (of == DifferenceOf::EachChannel ? 3 : 1);
    return {double(sum) / double(values), most};
}

double meanDifference(const QImage &a, const QImage &b)
{
    return imageDifference(a, b).mean;
}
