#include "imagefolder.h"

#include "components/utillib/utillib.h"
#include "platform/dospath.h"
#include "start/globals.h"
#include "start/settings.h"

#include <QDir>
#include <QFileInfo>

namespace viewer {

bool imageFolderFromSettings(QString *folder, QString *error)
{
    // LoadSettings would say this in a message box; the caller decides how to tell it.
    const QString ini = utillib::WinDir() + QStringLiteral("\\Solvenna.ini");
    if (utillib::fcount(ini) < 1) {
        *error = QStringLiteral("Couldn't find 'Solvenna.ini' in the Windows directory (%1)")
                     .arg(QDir::toNativeSeparators(platform::dos::toHost(utillib::WinDir())));
        return false;
    }
    // LoadSettings would also answer an unreadable file with a message box, and a FIFO would block it.
    const QFileInfo info(platform::dos::toHost(ini));
    if (!info.isFile() || !info.isReadable()) {
        *error = QStringLiteral("Cannot read %1").arg(info.filePath());
        return false;
    }
    if (!LoadSettings()) {
        *error = QStringLiteral("Cannot read %1").arg(platform::dos::toHost(ini));
        return false;
    }
    const QString imageDir = globals().ImageDir;
    if (imageDir.isEmpty() || imageDir == QStringLiteral("\\")) {
        *error = QStringLiteral("%1 names no image folder (IMG_DIR)").arg(platform::dos::toHost(ini));
        return false;
    }
    *folder = platform::dos::toHost(imageDir);
    return true;
}

} // namespace viewer
