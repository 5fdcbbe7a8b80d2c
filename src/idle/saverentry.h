#pragma once

#include <QString>

/** What the desktop's settings say about its screen saver. */
namespace idle {

/** win.ini's [windows] ScreenSaveTimeOut in milliseconds; 0 when it is missing, zero or not a number. */
qint64 saverTimeoutMs();

/** The desktop's live saver-active state. */
bool saverActive();

/** The saver to start: the program that system.ini's [boot] scrnsave.exe names. */
struct SaverProgram {
    QString entry;    ///< the entry as written, blanks stripped; empty when there is none
    QString hostPath; ///< the program on the host; empty unless the entry names an executable file
};
SaverProgram saverProgram();

} // namespace idle
