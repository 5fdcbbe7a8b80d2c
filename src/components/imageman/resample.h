#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

/**
 * Resampling with a Lanczos kernel of three lobes, which keeps a photo's
 * detail where a box or bilinear filter blurs it, reducing and enlarging.
 * Pictures held whole are resampled with zimg, which costs nothing to start;
 * rows resampled as they are decoded go through libvips, which holds only
 * the rows its kernel needs and is loaded at its first use. Each call works
 * on the calling thread alone unless setResampleThreads() says otherwise:
 * the viewer already resamples many photos at once.
 */
namespace imageman {

class JpegRows;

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

/**
 * image (any format; transparent parts black) resampled to size as the
 * display draws it: RGB32, each of its four bytes a band of its own, written
 * straight into the picture that is returned. @return a null image (and
 * error) on failure
 */
QImage resampledForDisplay(const QImage &image, QSize size, QString *error = nullptr);

/**
 * Loads and starts libvips now, on the calling thread, rather than at the
 * first resampling of rows (it takes some tens of milliseconds), with this
 * module's settings: the threads, no cache, no warnings on stderr. Any
 * thread, any number of times. @return false when libvips cannot be had
 */
bool loadResampler();

/**
 * How many threads each later resampling works on, 1 at the start. The show
 * resamples one picture at a time, and the first one is waited for.
 */
void setResampleThreads(int threads);

} // namespace imageman
