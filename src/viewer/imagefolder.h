#pragma once

#include <QByteArray>
#include <QString>

/** The image folder of the saver and the names of the pictures in it. */
namespace viewer {

/** The first and last picture numbers: names run from SLV0001 to SLV9999. */
constexpr int FirstNumber = 1;
constexpr int LastNumber = 9999;

/** @return "SLV" followed by the number in four digits */
QString pictureName(int number);

/**
 * @return the highest n of the files in folder whose names begin with "SLV"
 * and four digits n (any case, any extension), 0 when there is none
 */
int highestNumber(const QString &folder);

/**
 * Writes svb and prv as name.SVB and name.PRV in folder, name being the first
 * picture name from number next on of which no file exists in any case, or
 * when there is none up to SLV9999 the lowest free one from SLV0001. An
 * existing file is never replaced, and a failed write leaves neither file.
 * next is moved past the name used. @return the name, or "" with error set.
 */
QString storePicture(const QString &folder, int &next, const QByteArray &svb, const QByteArray &prv, QString *error);

/**
 * The host folder that IMG_DIR of the Solvenna settings names. false, with
 * error telling why, when "Solvenna.ini" is missing from the Windows directory
 * or names no image folder.
 */
bool imageFolderFromSettings(QString *folder, QString *error);

} // namespace viewer
