#pragma once

#include "components/imageman/resample.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>

/**
 * The measure of sharpness the show's tests and benchmarks share: how much
 * fine detail a picture holds, and a photo that has detail at every scale to
 * measure it on. Header-only, so that the benchmarks use it without the
 * tests' support library.
 */

/** The variance of the Laplacian of an image's grey: how much fine detail it shows. */
inline double laplacianVariance(const QImage &image)
{
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    double sum = 0;
    double squares = 0;
    qint64 n = 0;
    for (int y = 1; y + 1 < grey.height(); ++y) {
        const uchar *above = grey.constScanLine(y - 1);
        const uchar *row = grey.constScanLine(y);
        const uchar *below = grey.constScanLine(y + 1);
        for (int x = 1; x + 1 < grey.width(); ++x) {
            const double l = above[x] + below[x] + row[x - 1] + row[x + 1] - 4.0 * row[x];
            sum += l;
            squares += l * l;
            ++n;
        }
    }
    const double mean = sum / double(n);
    return squares / double(n) - mean * mean;
}

/**
 * A photo of this size with detail at every scale: lines and rings of many
 * sizes and colours over a gradient, nowhere near black, drawn larger and
 * resampled down, so that its finest detail is as soft as a lens leaves it.
 */
inline QImage detailedPhoto(QSize size)
{
    const QSize drawn = size * 3 / 2;
    QImage photo(drawn, QImage::Format_RGB32);
    QPainter painter(&photo);
    QLinearGradient ground(0, 0, size.width(), size.height());
    ground.setColorAt(0, QColor(90, 120, 170));
    ground.setColorAt(1, QColor(200, 170, 90));
    painter.fillRect(photo.rect(), ground);
    painter.setRenderHint(QPainter::Antialiasing);
    QRandomGenerator random(2024);
    for (int i = 0; i < 2500; ++i) {
        const QColor colour(60 + random.bounded(196), 60 + random.bounded(196), 60 + random.bounded(196));
        painter.setPen(QPen(colour, 0.5 + random.bounded(4.0)));
        const QPointF from(random.bounded(double(drawn.width())), random.bounded(double(drawn.height())));
        const QPointF to = from + QPointF(random.bounded(300.0) - 150, random.bounded(300.0) - 150);
        if (i % 3 == 0) {
            painter.drawEllipse(QRectF(from, to).normalized());
        } else {
            painter.drawLine(from, to);
        }
    }
    painter.end();
    return imageman::resampled(photo, size).convertToFormat(QImage::Format_RGB32);
}
