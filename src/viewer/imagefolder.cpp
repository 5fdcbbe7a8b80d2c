#include "imagefolder.h"

#include "components/utillib/utillib.h"
#include "pictures/pictures.h"
#include "platform/win16/dospath.h"
#include "start/globals.h"
#include "start/settings.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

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

bool addToShow(const QString &folder, const QStringList &names, QString *error)
{
    const QString imageDir = QDir(folder).absolutePath() + u'/';
    const QString catalogue = pictures::cataloguePath(imageDir);
    // The show and the dialog seed a missing catalogue from the numbered pictures; so does this.
    QStringList show
        = utillib::fcount(catalogue) == 0
              ? pictures::listPictures(imageDir, pictures::Scan::Numbered)
              : pictures::readCatalogueHead(catalogue, utillib::CatalogueMaxLines, utillib::CatalogueMaxLineBytes);
    for (const QString &name : names) {
        // As the dialog's lists match: without regard to case, trailing blanks of old catalogues ignored.
        const bool listed = std::any_of(show.cbegin(), show.cend(), [&name](const QString &entry) {
            QStringView text(entry);
            while (text.endsWith(u' ')) {
                text.chop(1);
            }
            return text.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (!listed) {
            show.append(name);
        }
    }
    if (pictures::writeCatalogue(catalogue, show) < 0) {
        *error = QStringLiteral("cannot write the show's catalogue %1").arg(platform::dos::toHost(catalogue));
        return false;
    }
    return true;
}

} // namespace viewer
