#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

namespace imageman {
class JpegRows;
}

/**
 * Resampling with libvips's Lanczos (three lobes) kernel, which keeps a
 * photo's detail where a box or bilinear filter blurs it. Each call works on
 * the calling thread alone: photos are already resampled many at once.
 */
namespace viewer {

/**
 * @return image resampled to size: RGB888 when it is opaque, premultiplied
 * ARGB32 when it has an alpha channel; a null image (and error) on failure
 */
QImage resampled(const QImage &image, QSize size, QString *error = nullptr);

/**
 * Decodes the rest of rows and resamples them to size as they come, holding
 * only the rows the kernel needs; each row also goes to tee, when given, in
 * order, every one of them, as soon as it is decoded. @return RGB888, or a
 * null image with error set when the decoding, the resampling or tee fails.
 */
QImage resampledRows(imageman::JpegRows &rows, QSize size, QString *error,
                     const std::function<bool(const uchar *row)> &tee = {});

} // namespace viewer
