#pragma once

/** The desktop's screen-saver-active state. */
namespace platform {

constexpr int SPI_GETSCREENSAVEACTIVE = 16;
constexpr int SPI_SETSCREENSAVEACTIVE = 17;
constexpr int SPIF_UPDATEINIFILE = 1;

/**
 * 16: *lpvParam := the live state (1 active, 0 not). 17: sets the live state to
 * uParam != 0; with fuWinIni 1 also records it in win.ini ("windows",
 * "ScreenSaveActive"). The live state lasts for the login session and starts
 * from win.ini. @return non-zero on success.
 */
int SystemParametersInfo(int action, int uParam, int *lpvParam, int fuWinIni);

} // namespace platform
