#pragma once

#include "colour.h"

#include <QImage>
#include <QSize>
#include <QString>

/**
 * HEIF photos (HEIC from phones, AVIF): the primary image, read by libheif
 * for what it claims before anything is decoded, and decoded through libvips.
 */
namespace viewer {

/** @return whether the file at path is a HEIF file libheif takes, by its first bytes */
bool isHeif(const QString &path);

/** What the primary image of a HEIF file claims, before decoding. */
struct HeifHeader {
    QSize size;       ///< turned and mirrored as the file says; empty when the file cannot be read
    int bitDepth = 8; ///< of its samples: 8, or 10 and 12 for wider ones
    bool alpha = false;
    ToSrgb colour; ///< from its ICC profile, else from its nclx codes
    QString error; ///< why size is empty
};

/** Reads the header of the HEIF file at path; note tells of a colour description that cannot be used. */
HeifHeader heifHeader(const QString &path, QString *note);

/**
 * Decodes the primary image of the HEIF file at path, turned and mirrored as
 * it says and put on black where it is transparent, in its own colours.
 * @return RGB888, or a null image with error set
 */
QImage decodeHeif(const QString &path, QString *error);

} // namespace viewer
