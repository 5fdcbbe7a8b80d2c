#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

class QThreadPool;

/**
 * Turning camera photos into the saver's pictures: a picture (.SVB) is the
 * photo fitted without cropping on black into the size the show draws at
 * 100 percent, its preview (.PRV) the same picture at the size of the setup
 * dialog's preview panel.
 */
namespace viewer {

/** The picture of a landscape or square photo. */
constexpr QSize LandscapeFrame{768, 512};
/** The picture of a portrait photo. */
constexpr QSize PortraitFrame{512, 768};
/** Previews, sized to the setup dialog's panels. */
constexpr QSize LandscapePreview{168, 112};
constexpr QSize PortraitPreview{89, 134};

/** Files larger than this are not read at all. */
constexpr qint64 MaxFileBytes = 256LL << 20;
/** Photos that must be decoded whole are refused above this many pixels. */
constexpr qint64 MaxPixels = 50'000'000;
/**
 * Memory that the photos being decoded at one time may take, in bytes: the
 * bound of the whole import's decoding, whatever the photos claim to be. A
 * photo whose decoding alone would take more is refused. A progressive JPEG
 * cannot be decoded at a reduced size without holding all its coefficients
 * (some 72 MB for 24 megapixels), and libjpeg reduces at most to an eighth,
 * so on many cores the decodes would otherwise add up to gigabytes.
 */
constexpr qint64 DecodeBudget = 256LL << 20;
/** JPEG quality of the pictures and previews. */
constexpr int PictureQuality = 90;

/** @return the frame a photo of this (turned) shape goes into: portrait only when higher than wide. */
QSize frameFor(QSize shown);

/** @return the largest size of the photo's shape that fits inside box (at least 1 x 1). */
QSize fitInside(QSize photo, QSize box);

/**
 * Reads the photo at path in its turned shape (EXIF orientation applied),
 * scaled to fit inside box, or by default inside the frame its shape goes
 * into. Formats that can scale while decoding (JPEG) are decoded at the
 * smaller size. Decodes share DecodeBudget; a call run by a thread of
 * pool lends its thread to the pool while it waits for its share. A null
 * image, with error naming why, when it cannot be read, is cut short or
 * corrupt, or would take more than the whole budget to decode.
 */
QImage readPhoto(const QString &path, QString *error, QSize box = {}, QThreadPool *pool = nullptr);

/**
 * @return the memory, in bytes, that decoding the photo at path (stored size
 * stored) to target size takes at its peak, as far as its header tells: for
 * a JPEG, its output at the DCT scale chosen for target (and, when
 * progressive, the coefficients of the whole photo) and the result at target
 */
qint64 decodeMemory(const QString &path, QSize stored, QSize target, bool scalable);

/** @return the photo fitted, centred, on a black picture of the frame its shape goes into */
QImage fitOnBlack(const QImage &photo);

/** @return the preview of a picture made by fitOnBlack */
QImage previewOf(const QImage &picture);

/** @return the image as JPEG of the given quality, empty on failure */
QByteArray encodeJpeg(const QImage &image, int quality = PictureQuality);

} // namespace viewer

namespace viewer {

/** @return whether the file name's extension is one of an image format Qt reads */
bool looksLikePhoto(const QString &fileName);

/** @return the photos inside folder and its subfolders, by path, without regard to case */
QStringList photosIn(const QString &folder);

} // namespace viewer
