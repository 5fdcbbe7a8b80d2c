#include "imagefolder.h"

#include "components/utillib/utillib.h"
#include "platform/dospath.h"
#include "start/globals.h"
#include "start/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace viewer {

namespace {

/** Creates path only when nothing is there yet; false (with error) when it cannot. */
bool createNew(QFile &file, bool *taken, QString *error)
{
    // Unbuffered, so that a full disk shows in write() and not in a close no one checks.
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        return true;
    }
    *taken = file.exists();
    *error = QStringLiteral("cannot create %1: %2").arg(file.fileName(), file.errorString());
    return false;
}

bool writeAll(QFile &file, const QByteArray &bytes, QString *error)
{
    if (file.write(bytes) == bytes.size() && file.flush()) {
        file.close();
        if (file.error() == QFileDevice::NoError) {
            return true;
        }
    }
    *error = QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString());
    return false;
}

} // namespace

QString pictureName(int number)
{
    return QStringLiteral("SLV%1").arg(number, 4, 10, QLatin1Char('0'));
}

int highestNumber(const QString &folder)
{
    static const QRegularExpression numbered(QStringLiteral("^SLV(\\d{4})"), QRegularExpression::CaseInsensitiveOption);
    int highest = 0;
    const QStringList names = QDir(folder).entryList({QStringLiteral("SLV*")}, QDir::AllEntries | QDir::Hidden);
    for (const QString &name : names) {
        const QRegularExpressionMatch match = numbered.match(name);
        if (match.hasMatch()) {
            highest = qMax(highest, match.captured(1).toInt());
        }
    }
    return highest;
}

QString storePicture(const QString &folder, int &next, const QByteArray &svb, const QByteArray &prv, QString *error)
{
    const QDir dir(folder);
    for (; next <= LastNumber; ++next) {
        const QString name = pictureName(next);
        // Name filters ignore case: slv0007.svb takes the name SLV0007 as well.
        if (!dir.entryList({name + u'*'}, QDir::AllEntries | QDir::Hidden | QDir::System).isEmpty()) {
            continue;
        }
        QFile preview(dir.filePath(name + QStringLiteral(".PRV")));
        QFile picture(dir.filePath(name + QStringLiteral(".SVB")));
        bool taken = false;
        if (!createNew(preview, &taken, error)) {
            if (taken) {
                continue;
            }
            return {};
        }
        if (!createNew(picture, &taken, error)) {
            preview.remove();
            if (taken) {
                continue;
            }
            return {};
        }
        // The picture last: the lists find a picture by its .SVB file.
        if (!writeAll(preview, prv, error) || !writeAll(picture, svb, error)) {
            preview.remove();
            picture.remove();
            return {};
        }
        ++next;
        return name;
    }
    *error = QStringLiteral("no free picture name left in %1 (%2 to %3 are taken)")
                 .arg(folder, pictureName(FirstNumber), pictureName(LastNumber));
    return {};
}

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
