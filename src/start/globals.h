#pragma once

#include <QString>

#include <cstdint>

/**
 * The program-wide values, all in one place. Everything starts as 0 or empty.
 * Flags are bool; integers are 16-bit as the stored settings are. SoundOpen is
 * a flag held as an integer, since it takes the soundtrack number.
 */
struct Globals {
    // Settings reader
    QString IniPath;    ///< full path of the settings file
    QString ImageDir;   ///< the image folder, ends in a backslash (IMG_DIR)
    QString MainDir;    ///< the main program folder, ends in a backslash (MAIN_DIR)
    QString CdSoundDir; ///< the CD's soundtrack folder (CD_DIR + "Sound\")
    int16_t Style = 0;  ///< transition style, 0 to 9
    int16_t Speed = 0;  ///< seconds each picture stays on the screen
    int16_t Sound = 0;  ///< soundtrack number, 0 = none, 1 to 5

    // Start-up
    int16_t ScreenClass = 0;       ///< 0, 1 or 2 by the screen width in pixels
    bool SetupMode = false;        ///< the program runs as the setup dialog
    QString LineBreak;             ///< line break inside messages: LF then CR
    bool ScreenSaveActive = false; ///< the desktop's saver state, re-applied after setup

    // Windows
    int16_t SoundOpen = 0;        ///< a wave file is open, or is to be opened
    bool LowColorDisplay = false; ///< the display has 256 colours or fewer
};

/** The one set of program-wide values. */
Globals &globals();

/** Back to the values at program start (for tests). */
void resetGlobals();

/** Records every program-wide value as the "settings" trace event. */
void traceGlobals();
