#pragma once

#include <QString>

#include <cstdint>

/**
 * The program-wide settings: what the settings file says, read once at start,
 * and what the entry routine finds out before it opens a window. The entry
 * makes the value and hands it down; the windows read it and never write it.
 * Everything starts as 0 or empty. Flags are bool; integers are 16-bit as the
 * stored settings are.
 */
struct Settings {
    // Settings reader
    QString IniPath;        ///< full path of the settings file
    QString ImageDir;       ///< the image folder, ends in a backslash (IMG_DIR)
    QString MainDir;        ///< the main program folder, ends in a backslash (MAIN_DIR)
    QString CdSoundDir;     ///< the CD's soundtrack folder (CD_DIR + "Sound\")
    int16_t Style = 0;      ///< transition style, 0 to 9
    int16_t Speed = 0;      ///< seconds each picture stays on the screen
    int16_t Sound = 0;      ///< soundtrack number, 0 = none, 1 to 5
    int16_t FillScreen = 0; ///< not 0: the show scales its design to fill a larger or high-density screen (FILL_SCREEN)
    int16_t AllMonitors
        = 0; ///< not 0: the show shows pictures on every monitor, not only the primary one (ALL_MONITORS)

    // Start-up
    int16_t ScreenClass = 0;       ///< 0, 1 or 2 by the screen width in pixels
    bool SetupMode = false;        ///< the program runs as the setup dialog
    QString LineBreak;             ///< line break inside messages: LF then CR
    bool ScreenSaveActive = false; ///< the desktop's saver state when the dialog opened
};

/**
 * Records the settings as the "settings" trace event, with the run-time
 * values that the windows own under their old program-wide names at their
 * start-up values: no window is open yet.
 */
void traceSettings(const Settings &settings);
