#include "imagefolder.h"

#include "components/utillib/utillib.h"
#include "platform/dospath.h"
#include "start/globals.h"
#include "start/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <vector>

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
    // A write that fills the disk is short without an error; only the next one tells why (ENOSPC).
    qsizetype written = 0;
    while (written < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0) {
            *error = QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString());
            return false;
        }
        written += n;
    }
    if (file.flush()) {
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
    // Numbers some file already has, in any case and with any extension (one listing, not one per name).
    std::vector<bool> taken(LastNumber + 1, false);
    static const QRegularExpression numbered(QStringLiteral("^SLV(\\d{4})"), QRegularExpression::CaseInsensitiveOption);
    const QStringList names = dir.entryList({QStringLiteral("SLV*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
    for (const QString &entry : names) {
        const QRegularExpressionMatch match = numbered.match(entry);
        if (match.hasMatch()) {
            taken[match.captured(1).toInt()] = true;
        }
    }
    taken[0] = true;
    // From next up to the last number, then the lowest free ones from the first.
    const int count = LastNumber - FirstNumber + 1;
    const int start = qBound(FirstNumber, next, LastNumber + 1);
    for (int tried = 0; tried < count; ++tried) {
        const int number = (start - FirstNumber + tried) % count + FirstNumber;
        if (taken[number]) {
            continue;
        }
        const QString name = pictureName(number);
        QFile preview(dir.filePath(name + QStringLiteral(".PRV")));
        QFile picture(dir.filePath(name + QStringLiteral(".SVB")));
        bool isTaken = false;
        if (!createNew(preview, &isTaken, error)) {
            if (isTaken) {
                continue;
            }
            return {};
        }
        if (!createNew(picture, &isTaken, error)) {
            preview.remove();
            if (isTaken) {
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
        next = number + 1;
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
