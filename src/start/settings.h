#pragma once

#include "programsettings.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <optional>

/**
 * The option values written into the settings file: speed, style and sound by
 * the setup dialog, the show's switches by the screen-saver panel. An empty
 * one leaves its lines alone.
 */
struct OptionLines {
    std::optional<int> speed;
    std::optional<int> style;
    std::optional<int> sound;
    std::optional<int> fillScreen;
    std::optional<int> allMonitors;
};

/**
 * One key of "Solvenna.ini". A line sets every key whose name it holds
 * anywhere, as long as it holds an "=" too. That is the rule existing settings
 * files have always been read by, so it stays: "IMG_DIR=C:\SOUND\" also sets
 * SOUND (to 0), and of several such lines the last one decides. The value is
 * the text after the first "=", leading blanks skipped, upper-cased; a line
 * that holds "_DIR" gives a folder (see applyKey).
 */
struct SettingKey {
    const char *name;
    QString Settings::*folder; ///< a folder: ends in a backslash, with suffix appended; or null
    const char *suffix;        ///< appended to a folder's value
    int16_t Settings::*number; ///< a number: the first `digits` characters of the value; or null
    int digits;
    int16_t fallback; ///< a number's value when the file has no line for it (set before reading)
    int16_t low;      ///< a smaller number read is raised to this
    int16_t high;     ///< the largest number the windows use (the reader leaves a larger one)
    std::optional<int> OptionLines::*
        option; ///< the dialog's option written as NAME=value over the key's lines; or null
};

/** The keys, in the order of the settings trace. */
inline const std::array<SettingKey, 8> SettingKeys{{
    {"IMG_DIR", &Settings::ImageDir, "", nullptr, 0, 0, 0, 0, nullptr},
    {"MAIN_DIR", &Settings::MainDir, "", nullptr, 0, 0, 0, 0, nullptr},
    {"CD_DIR", &Settings::CdSoundDir, "Sound\\", nullptr, 0, 0, 0, 0, nullptr},
    {"STYLE", nullptr, "", &Settings::Style, 1, 0, 0, 9, &OptionLines::style},
    {"SPEED", nullptr, "", &Settings::Speed, 2, 15, 1, 65, &OptionLines::speed},
    {"SOUND", nullptr, "", &Settings::Sound, 1, 0, 0, 5, &OptionLines::sound},
    // Switches: 0 off, any other digit on; a home without the line keeps the design as it was.
    {"FILL_SCREEN", nullptr, "", &Settings::FillScreen, 1, 0, 0, 9, &OptionLines::fillScreen},
    {"ALL_MONITORS", nullptr, "", &Settings::AllMonitors, 1, 0, 0, 9, &OptionLines::allMonitors},
}};

/** The index of each key in SettingKeys. */
enum SettingIndex { ImageDirKey, MainDirKey, CdDirKey, StyleKey, SpeedKey, SoundKey, FillScreenKey, AllMonitorsKey };

/** Sets the numbers of SettingKeys to their fallbacks: the values of a settings file without their lines. */
void SetSettingDefaults(Settings &settings);

/**
 * Reads "Solvenna.ini" in the Windows directory into the values of
 * SettingKeys in settings, and IniPath. A number keeps the value it had when the file
 * has no line for it, and is raised to its key's low.
 *
 * The file is read line by line in the text rule of platform::text, in blocks,
 * so that memory stays the same whatever its size; only the first
 * SettingsMaxLineBytes bytes of a line count. Only a regular file is read.
 *
 * @return false when the file is missing or cannot be read; the user has then
 * been told and the program must end.
 */
bool LoadSettings(Settings &settings);

/** The most bytes of one settings line that the reader looks at. */
constexpr long long SettingsMaxLineBytes = 32 * 1024;

/** Whether an option given for a key that has no line in the file gets one. */
enum class MissingLines { Left, Added };

/**
 * The settings file with the option lines replaced: a line whose key (the text
 * before its first "=", blanks trimmed, in upper case) is the name of a key
 * with an option becomes NAME=value when that option is given; every other
 * byte stays as it was, line ends included. A key without a line is not added,
 * unless missing is Added: then NAME=value is appended, ended as the file's
 * first line is. Unlike the reader, the writer matches whole keys, so that a
 * folder naming SOUNDS keeps its line.
 * @param soundReplaced set when a SOUND line was replaced
 */
QByteArray rewriteOptionLines(const QByteArray &settings, const OptionLines &options, bool *soundReplaced = nullptr,
                              MissingLines missing = MissingLines::Left);

/**
 * Rewrites the settings file at hostPath with rewriteOptionLines (missing lines
 * added), through platform::saveFileAtomically; a file that would not change
 * is not written. Only a regular file of a settings file's size is read.
 * @return false when it could not be read or written (*error says why); the
 * file is then as it was.
 */
bool saveOptionLines(const QString &hostPath, const OptionLines &options, QString *error = nullptr);
