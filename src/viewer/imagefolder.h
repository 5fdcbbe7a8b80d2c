#pragma once

#include <QString>

/** Where the viewer puts its pictures: the saver's image folder. Naming and storing them is pictures::storePicture. */
namespace viewer {

/**
 * The host folder that IMG_DIR of the Solvenna settings names. false, with
 * error telling why, when "Solvenna.ini" is missing from the Windows directory
 * or names no image folder.
 */
bool imageFolderFromSettings(QString *folder, QString *error);

} // namespace viewer
