#pragma once

#include <QByteArray>

class QImage;

/** How a JPEG's scans are laid out. */
enum class JpegScan {
    Baseline,   ///< one scan, top to bottom
    Progressive ///< coarse to fine over several scans
};

/**
 * The image as the bytes of a file in `format` ("jpeg", "png", "bmp", ...)
 * at `quality` (-1: the writer's default), as Qt's image writer makes it.
 * A picture that cannot be written fails the running test.
 */
QByteArray imageBytes(const QImage &image, const char *format, int quality = -1);

/** The image as a JPEG at the writer's default quality, with its scans laid out as `scan` says. */
QByteArray jpegBytes(const QImage &image, JpegScan scan);
