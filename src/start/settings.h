#pragma once

/**
 * Reads "Solvenna.ini" in the Windows directory into the program-wide values
 * (IniPath, ImageDir, MainDir, CdSoundDir, Style, Speed, Sound). Style and
 * Speed keep the values they had when the file has no line for them.
 *
 * @return false when the file is missing or cannot be read; the user has then
 * been told and the program must end.
 */
bool LoadSettings();
