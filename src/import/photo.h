#pragma once

#include "jpeg/jpeg.h"

#include <QByteArray>
#include <QImage>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

class QThreadPool;

/**
 * Turning camera photos into the saver's pictures: a picture (.SVB) is the
 * photo fitted without cropping on black into the size the show draws at
 * 100 percent, inside the margins that some wipe leaves covered; its
 * preview (.PRV) the photo at the size of the setup dialog's preview panel,
 * edge to edge; its high-resolution copy (.SVH) the photo at the smallest
 * of libjpeg's scales that still covers what the show draws of it on a 4K
 * screen, on black in a frame of the picture's shape, where it lies in the
 * picture, for the show to scale from. Photos tagged with a colour profile
 * are made sRGB.
 */
namespace viewer {

/** The picture of a landscape or square photo. */
constexpr QSize LandscapeFrame{768, 512};
/** The picture of a portrait photo. */
constexpr QSize PortraitFrame{512, 768};
/** Previews, sized to the setup dialog's panels. */
constexpr QSize LandscapePreview{168, 112};
constexpr QSize PortraitPreview{89, 134};

/**
 * The largest screen the high-resolution copies (.SVH) serve in full: 4K UHD.
 * The show scales its design for an 800 x 600 screen by the most that fits
 * (3.6 here) and draws a landscape picture 2765 x 1843, a portrait one
 * 1440 x 2160 (400 x 600 in the design, as high as the screen); a copy covers
 * the part its photo takes of that display, and larger screens scale it up.
 */
constexpr QSize LargestScreen{3840, 2160};

/** Files larger than this are not read at all. */
constexpr qint64 MaxFileBytes = 256LL << 20;
/** Photos that must be decoded whole are refused above this many pixels. */
constexpr qint64 MaxPixels = 50'000'000;
/**
 * The memory that the photos being decoded at one time may take, the bound
 * of the whole import's decoding whatever the photos claim to be, is this
 * much for each core, at least MinDecodeBudget (a photo whose decoding alone
 * would take more than the whole budget is refused) and at most half the
 * available memory and MaxDecodeBudget. libjpeg decodes a progressive JPEG
 * at a reduced size only by holding all its coefficients (some 72 MB for 24
 * megapixels), so on many cores the decodes would otherwise add up to
 * gigabytes; the image control's own decoder takes the common ones (YCbCr or
 * grey at 1/8, 2/8 or 4/8) with a fraction of that (some 23 MB at 4/8), and
 * what it leaves to libjpeg is charged libjpeg's figure. A core's share is
 * enough for a photo libjpeg decodes so with its copy (about 81 MB), so that
 * every core can work whatever the photos are.
 */
constexpr qint64 DecodeBudgetPerCore = 96LL << 20;
constexpr qint64 MinDecodeBudget = 256LL << 20;
constexpr qint64 MaxDecodeBudget = 2LL << 30;
/**
 * libjpeg's reduced-size decoding (a block average) stops where it would
 * still be at least this many eighths of the size wanted, leaving the rest to
 * the Lanczos kernel: sharper than a block shrink to the size itself, and a
 * camera's 6000 x 4000 reaches 768 x 512 from a quarter.
 */
constexpr int ShrinkHeadroom8 = 15;
/** JPEG quality of the pictures and previews. */
constexpr int PictureQuality = 90;
/**
 * JPEG quality of the high-resolution copies, which a large screen shows at
 * nearly their own size: at 90 a camera's fine texture was lost to the
 * quantisation (a tenth of the detail of the photo resized straight, a third
 * when enlarged for 3840 x 2160); at 95 it is kept, for copies about half as
 * large again.
 */
constexpr int CopyQuality = 95;

/** @return the frame a photo of this (turned) shape goes into: portrait only when higher than wide. */
QSize frameFor(QSize shown);

/** @return the largest size of the photo's shape that fits inside box (at least 1 x 1). */
QSize fitInside(QSize photo, QSize box);

/**
 * @return the margins of a picture of this frame that hold no photo: the
 * widest band along each side that some wipe leaves covered, on some display
 * the show draws the picture at (both screen classes, and filling larger
 * screens), worked out from the wipes' own table, with a pixel more for the
 * show's smooth scaling
 */
QMargins pictureMargins(QSize frame);

/** @return the part of a picture of this frame where its photo may lie: inside pictureMargins(frame) */
QRect photoArea(QSize frame);

/** @return where a photo of this (turned) shape lies in its picture: fitted into the photo area, centred there */
QRect placeInPicture(QSize shown);

/** @return the size a photo of this (turned) size is drawn at on LargestScreen: its place in its picture, scaled */
QSize largestDisplayFor(QSize shown);

/** A high-resolution copy: the photo on black, where it lies in its picture, at a larger size. */
struct CopyLayout {
    QSize canvas; ///< the copy, of its picture's shape
    QRect photo;  ///< where the photo lies in it
};

/**
 * @return the copy of a photo of this (turned) shape, held at size photo:
 * the picture's frame scaled so that the photo, at that size, takes the
 * same place in it as in the picture; the picture's own frame and place
 * when photo is smaller than that place
 */
CopyLayout copyLayoutFor(QSize photo, QSize shown);

/**
 * @return the size of the copy of a photo of this (turned) size, one that a
 * JPEG decodes straight to with no resampling: its own when it is no larger
 * than largestDisplayFor(shown), otherwise the smallest of libjpeg's scales
 * (rounded up as libjpeg rounds) that covers that display, a halving (1/8,
 * 1/4, 1/2, whose reduced transforms are the fast ones) when one does
 */
QSize copySizeFor(QSize shown);

/**
 * Reads the photo at path in its turned shape (EXIF orientation applied),
 * scaled to fit inside box, or by default inside the frame its shape goes
 * into. A JPEG is decoded at a reduced size by libjpeg (see ShrinkHeadroom8)
 * and row by row resampled with a Lanczos kernel; other formats that can
 * scale while decoding do so. Decodes share decodeBudget(); a call run by a
 * thread of pool lends its thread to the pool while it waits for its share.
 * A null image, with error naming why, when it cannot be read, is cut short
 * or corrupt, or would take more than the whole budget to decode.
 */
QImage readPhoto(const QString &path, QString *error, QSize box = {}, QThreadPool *pool = nullptr);

/** A photo made into the saver's files, as JPEG. */
struct ImportedPhoto {
    QByteArray picture; ///< .SVB
    QByteArray preview; ///< .PRV
    QByteArray copy;    ///< .SVH, when asked for
    QString error;      ///< why there are none
    QString note;       ///< what was not as it should be but did not stop the import (a damaged colour profile)
};

/**
 * Reads the photo at path as readPhoto does and makes its picture, its
 * preview and, when withCopy, its high-resolution copy: the photo is decoded
 * once, at the copy's size (a JPEG by libjpeg's scaled transform alone), and
 * the picture made from the copy. A JPEG that needs no turn and is larger
 * than its picture is never held whole at the copy's size: each row is
 * encoded into the copy as it passes on to the resampling.
 */
ImportedPhoto importPhoto(const QString &path, bool withCopy, QThreadPool *pool = nullptr);

/** @return the decode budget for a machine of cores cores with available bytes free (-1: not known) */
qint64 decodeBudgetFor(int cores, qint64 available);
/** @return the decode budget of this machine, in bytes, fixed at its first use */
qint64 decodeBudget();

/**
 * @return a rough measure of the work of importing the photo at path, to
 * begin the longest first: its size in bytes, three times that for a
 * progressive JPEG, whose scans cost about three times as much to decode;
 * 0 for anything but a regular file
 */
qint64 importCost(const QString &path);

/**
 * @return the memory, in bytes, that decoding the photo at path (stored size
 * stored) to target size takes at its peak, as far as its header tells: for
 * a JPEG, the rows held while they are resampled at the DCT scale chosen for
 * target (all of them when it is scaled up), when progressive the
 * coefficients its decoder holds at that scale, and the result at target
 */
qint64 decodeMemory(const QString &path, QSize stored, QSize target, bool scalable);

/** @return the photo on a black picture of the frame its shape goes into, at placeInPicture() */
QImage fitOnBlack(const QImage &photo);

/**
 * @return the preview of a photo: fitted, centred, on black of the preview's
 * size for its shape; no wipe reveals it, so it takes the preview edge to edge
 */
QImage previewOf(const QImage &photo);

/**
 * @return a picture or preview as JPEG at PictureQuality, its colour kept at
 * every pixel (at this quality, as libvips keeps it too), empty on failure
 */
QByteArray encodePicture(const QImage &image);

/**
 * @return a high-resolution copy as JPEG at PictureQuality: 4:2:0, a restart
 * marker after every MCU row, so that strips of it decode apart; empty on failure
 */
QByteArray encodeCopy(const QImage &image);

} // namespace viewer

namespace viewer {

/** @return the extensions, lower case and sorted, of the image formats Qt or libheif reads */
QStringList photoSuffixes();

/** @return whether the file name's extension is one of photoSuffixes(), in any case */
bool looksLikePhoto(const QString &fileName);

/** Whether a folder's photos are looked for in its subfolders too. */
enum class Subfolders { Skipped, Read };

/** @return the photos inside folder (and, when asked, its subfolders), by path, without regard to case */
QStringList photosIn(const QString &folder, Subfolders subfolders);

} // namespace viewer
