#pragma once

/**
 * Reads "Solvenna.ini" in the Windows directory into the program-wide values
 * (IniPath, ImageDir, MainDir, CdSoundDir, Style, Speed, Sound). Style and
 * Speed keep the values they had when the file has no line for them.
 *
 * The file is read line by line in the text rule of platform::text, in blocks,
 * so that memory stays the same whatever its size; only the first
 * SettingsMaxLineBytes bytes of a line count. Only a regular file is read.
 *
 * @return false when the file is missing or cannot be read; the user has then
 * been told and the program must end.
 */
bool LoadSettings();

/** The most bytes of one settings line that the reader looks at. */
constexpr long long SettingsMaxLineBytes = 32 * 1024;
