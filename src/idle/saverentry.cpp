/*
 * Reads the settings that decide whether, when and with which program the screen saver starts.
 * Each function asks the platform layer anew, and nothing is kept here between calls.
 */
#include "saverentry.h"

#include "platform/win16/desktop.h"
#include "platform/win16/dospath.h"
#include "platform/win16/profile.h"
#include "platform/win16/saverentry.h"

#include <QFileInfo>

namespace idle {

qint64 saverTimeoutMs()
{
    const QString value = platform::profileValue(QStringLiteral("windows"), QStringLiteral("ScreenSaveTimeOut"), {},
                                                 QStringLiteral("win.ini"))
                              .trimmed();
    // Only leading digits count: "600 s" gives 600000, while "-5" or an empty value leaves no
    // digits, so the conversion fails and the result is 0.
    qsizetype digits = 0;
    while (digits < value.size() && value[digits].unicode() >= '0' && value[digits].unicode() <= '9') {
        ++digits;
    }
    // Nine digits at most: more seconds than any session lasts, and no overflow.
    bool ok = false;
    const qint64 seconds = value.left(std::min<qsizetype>(digits, 9)).toLongLong(&ok);
    return ok ? seconds * 1000 : 0;
}

bool saverActive()
{
    int active = 0;
    return platform::SystemParametersInfo(platform::SPI_GETSCREENSAVEACTIVE, 0, &active, 0) && active != 0;
}

SaverProgram saverProgram()
{
    SaverProgram program;
    program.entry = platform::saverentry::read();
    if (program.entry.isEmpty()) {
        return program;
    }
    // A missing or non-executable file leaves hostPath empty but entry set, which lets a caller
    // tell an unusable entry from none.
    const QFileInfo file(platform::dos::toHost(program.entry));
    if (file.isFile() && file.isExecutable()) {
        program.hostPath = file.absoluteFilePath();
    }
    return program;
}

} // namespace idle
