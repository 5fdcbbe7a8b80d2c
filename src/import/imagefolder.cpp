#include "imagefolder.h"

#include "components/utillib/utillib.h"
#include "pictures/pictures.h"
#include "platform/process/commandline.h"
#include "platform/win16/dospath.h"
#include "start/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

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
    Settings settings;
    if (!LoadSettings(settings)) {
        *error = QStringLiteral("Cannot read %1").arg(platform::dos::toHost(ini));
        return false;
    }
    const QString imageDir = settings.ImageDir;
    if (imageDir.isEmpty() || imageDir == QStringLiteral("\\")) {
        *error = QStringLiteral("%1 names no image folder (IMG_DIR)").arg(platform::dos::toHost(ini));
        return false;
    }
    *folder = platform::dos::toHost(imageDir);
    return true;
}

bool addToShow(const QString &folder, const QStringList &names, QString *error, ShowChange *change)
{
    const QString imageDir = QDir(folder).absolutePath() + u'/';
    const QString catalogue = pictures::cataloguePath(imageDir);
    // The show and the dialog seed a missing catalogue from the numbered pictures; so does this.
    const bool missing = utillib::fcount(catalogue) == 0;
    QStringList show
        = missing ? pictures::listPictures(imageDir, pictures::Scan::Numbered)
                  : pictures::readCatalogueHead(catalogue, utillib::CatalogueMaxLines, utillib::CatalogueMaxLineBytes);
    // As the dialog's lists match: without regard to case, trailing blanks of old catalogues ignored.
    const auto key = [](const QString &entry) {
        QStringView text(entry);
        while (text.endsWith(u' ')) {
            text.chop(1);
        }
        return text.toString().toCaseFolded();
    };
    QSet<QString> listed;
    for (const QString &entry : std::as_const(show)) {
        listed.insert(key(entry));
    }
    // A folder without a show shows none of them yet, even those its seeding lists.
    QSet<QString> added;
    for (const QString &name : names) {
        const QString k = key(name);
        if (!listed.contains(k)) {
            listed.insert(k);
            show.append(name);
            added.insert(k);
        } else if (missing) {
            added.insert(k);
        }
    }
    if (change) {
        change->added = static_cast<int>(added.size());
        change->listed = static_cast<int>(show.size());
    }
    if (!missing && added.isEmpty()) {
        return true;
    }
    if (pictures::writeCatalogue(catalogue, show) < 0) {
        *error = QStringLiteral("cannot write the show's catalogue %1").arg(platform::dos::toHost(catalogue));
        return false;
    }
    return true;
}

QString leftOutOfTheShow(int listed)
{
    if (listed <= pictures::ShownPictures) {
        return {};
    }
    return QStringLiteral("The show shows the first %1 pictures of its list of %2: %3 left out.")
        .arg(pictures::ShownPictures)
        .arg(listed)
        .arg(platform::cli::count(listed - pictures::ShownPictures, QStringLiteral("picture is"),
                                  QStringLiteral("pictures are")));
}

} // namespace viewer
