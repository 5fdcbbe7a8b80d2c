#include "platform/win16/desktop.h"

#include "platform/files/runtimefolder.h"
#include "platform/files/savefile.h"
#include "platform/process/trace.h"
#include "platform/win16/profile.h"

#include <QFile>

namespace platform {
namespace {

const QString iniFile = QStringLiteral("win.ini");
const QString iniSection = QStringLiteral("windows");
const QString iniKey = QStringLiteral("ScreenSaveActive");

/** The live state sits in the runtime folder, which the session manager empties at logout. */
QString stateFile()
{
    const QString folder = app::runtimeFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/solvenna-saveractive");
}

/** The recorded state in win.ini, read by its leading digits; a missing entry counts as not active. */
bool iniState()
{
    const QString value = profileValue(iniSection, iniKey, QStringLiteral("0"), iniFile);
    qsizetype digits = 0;
    while (digits < value.size() && value[digits].isDigit() && value[digits].unicode() < 128) {
        ++digits;
    }
    return value.left(digits).toInt() != 0;
}

bool setLiveState(bool active)
{
    const QString path = stateFile();
    return !path.isEmpty() && saveFileAtomically(path, active ? QByteArrayLiteral("1") : QByteArrayLiteral("0"));
}

bool liveState()
{
    QFile f(stateFile());
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray text = f.readAll().trimmed();
        if (text == "1" || text == "0") {
            return text == "1";
        }
    }
    // First call of this session (or an unreadable state): start from what win.ini
    // recorded, and keep that for the rest of the session.
    const bool active = iniState();
    setLiveState(active);
    return active;
}

int traced(int action, bool value, int fuWinIni, int result)
{
    trace::event("spi", {{QStringLiteral("action"), action},
                         {QStringLiteral("value"), value ? 1 : 0},
                         {QStringLiteral("fuWinIni"), fuWinIni},
                         {QStringLiteral("result"), result}});
    return result;
}

} // namespace

int SystemParametersInfo(int action, int uParam, int *lpvParam, int fuWinIni)
{
    switch (action) {
    case SPI_GETSCREENSAVEACTIVE: {
        const bool active = liveState();
        if (!lpvParam) {
            return traced(action, active, fuWinIni, 0);
        }
        *lpvParam = active ? 1 : 0;
        return traced(action, active, fuWinIni, 1);
    }
    case SPI_SETSCREENSAVEACTIVE: {
        // Callers pass -1 for True: any non-zero value switches the saver on.
        const bool active = uParam != 0;
        bool ok = setLiveState(active);
        if (fuWinIni & SPIF_UPDATEINIFILE) {
            ok = WritePrivateProfileString(iniSection, iniKey, active ? QStringLiteral("1") : QStringLiteral("0"),
                                           iniFile)
                 && ok;
        }
        return traced(action, active, fuWinIni, ok ? 1 : 0);
    }
    default:
        return 0;
    }
}

} // namespace platform
