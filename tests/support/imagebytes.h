#pragma once

#include <QByteArray>
#include <QRgb>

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

/** The colours of the top-left and bottom-right quarters of quartersJpeg's picture. */
inline constexpr QRgb QuarterTopLeft = 0xffc82828;     // qRgb(200, 40, 40)
inline constexpr QRgb QuarterBottomRight = 0xffdcdc3c; // qRgb(220, 220, 60)

/** A JPEG picture with a different colour in each quarter, so that a wrong offset or part shows. */
QByteArray quartersJpeg(int width, int height);

/** Colours within a JPEG's and a screen's rounding of each other, each channel within 40. */
bool nearColour(QRgb a, QRgb b);

/** What imageDifference measures at each pixel. */
enum class DifferenceOf {
    LargestChannel, ///< the largest of the red, green and blue differences
    EachChannel,    ///< the red, green and blue differences, each counted alone
    Brightness      ///< the difference of the brightness (JFIF's weights) of the pixels' RGB
};

/** How two images differ over all their pixels. */
struct ImageDifference {
    double mean = 0;
    int most = 0;
};

/**
 * The difference between two images of one size, alpha left out. Null images
 * or images of different sizes fail the running test.
 */
ImageDifference imageDifference(const QImage &a, const QImage &b, DifferenceOf of = DifferenceOf::LargestChannel);

/** The mean over all pixels of the largest channel difference between two images of one size. */
double meanDifference(const QImage &a, const QImage &b);
