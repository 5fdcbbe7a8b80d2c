#include "imagebytes.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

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
