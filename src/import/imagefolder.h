#pragma once

#include <QString>
#include <QStringList>

/** Where the viewer puts its pictures: the saver's image folder. Naming and storing them is pictures::PictureStore. */
namespace viewer {

/**
 * The host folder that IMG_DIR of the Solvenna settings names. false, with
 * error telling why, when "Solvenna.ini" is missing from the Windows directory
 * or names no image folder.
 */
bool imageFolderFromSettings(QString *folder, QString *error);

/** What adding to the show did. */
struct ShowChange {
    int added = 0;  ///< names put at the end of the show
    int listed = 0; ///< the show's list after it
};

/**
 * Puts the pictures names at the end of the show: the catalogue of the host
 * folder, each name once (a name already there, in any case, stays where it
 * is). A folder without a catalogue shows all its numbered pictures; the new
 * catalogue then starts with them. A catalogue that lists every name already
 * is not written. @return false, with error, when the catalogue cannot be
 * written.
 */
bool addToShow(const QString &folder, const QStringList &names, QString *error, ShowChange *change = nullptr);

/** @return what to tell of a show's list of listed pictures: "" unless some are left out of the show */
QString leftOutOfTheShow(int listed);

} // namespace viewer
