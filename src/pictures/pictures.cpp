#include "pictures.h"

#include "components/utillib/utillib.h"
#include "platform/files/savefile.h"
#include "platform/files/textfile.h"
#include "platform/process/trace.h"
#include "platform/win16/dospath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <memory>
#include <vector>

namespace pictures {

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

using Files = std::vector<std::unique_ptr<QFile>>;

void removeEvery(const Files &files)
{
    for (const auto &file : files) {
        file->remove();
    }
}

/**
 * Creates name + each extension of files in dir, all of them or none: false
 * when one could not be created (taken set when something was there already).
 */
bool createEvery(const QDir &dir, const QString &name, const QList<Companion> &files, Files &created, bool *taken,
                 QString *error)
{
    for (const Companion &companion : files) {
        auto file = std::make_unique<QFile>(dir.filePath(name + companion.extension));
        if (!createNew(*file, taken, error)) {
            removeEvery(created);
            created.clear();
            return false;
        }
        created.push_back(std::move(file));
    }
    return true;
}

const QRegularExpression &numberedName()
{
    static const QRegularExpression numbered(QStringLiteral("^SLV(\\d{4})"), QRegularExpression::CaseInsensitiveOption);
    return numbered;
}

/** A name taken from a file name on disk must name files inside the folder and nothing else. */
bool isPlainName(const QString &name)
{
    return !(name.isEmpty() || name == u'.' || name == QStringLiteral("..") || name.contains(u'/')
             || name.contains(u'\\') || name.contains(u':') || name.contains(QChar(0)));
}

/** The numbers some file of dir already has, in any case and with any extension (one listing, not one per name); 0 too. */
std::vector<bool> takenNumbers(const QDir &dir)
{
    std::vector<bool> taken(LastNumber + 1, false);
    const QStringList names = dir.entryList({QStringLiteral("SLV*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
    for (const QString &entry : names) {
        const QRegularExpressionMatch match = numberedName().match(entry);
        if (match.hasMatch()) {
            taken[match.captured(1).toInt()] = true;
        }
    }
    taken[0] = true;
    return taken;
}

} // namespace

// ---- The catalogue ----

QString cataloguePath(const QString &imageDir, CatalogueSpelling spelling)
{
    return imageDir
           + (spelling == CatalogueSpelling::DialogSave ? QStringLiteral("Solvenna.Dat") : QStringLiteral("Solvenna.dat"));
}

int writeCatalogue(const QString &path, const QStringList &names)
{
    QByteArray bytes;
    for (const QString &line : names) {
        bytes += platform::text::encode(line) + "\r\n";
    }
    const bool ok = platform::saveFileAtomically(platform::dos::toHost(path), bytes);
    const int result = ok ? static_cast<int>(names.size()) : -1;
    platform::trace::event("file", {{QStringLiteral("op"), QStringLiteral("write")},
                                    {QStringLiteral("path"), path},
                                    {QStringLiteral("result"), result}});
    return result;
}

QStringList readCatalogueHead(const QString &path, int max, int maxLineBytes)
{
    QStringList names;
    const QString host = platform::dos::toHost(path);
    if (!QFileInfo(host).isFile()) {
        return names;
    }
    QFile file(host);
    if (!file.open(QIODevice::ReadOnly)) {
        return names;
    }
    while (names.size() < max && !file.atEnd()) {
        QByteArray line = file.readLine(maxLineBytes + 1);
        if (line.isEmpty()) {
            break; // read error
        }
        if (!line.endsWith('\n')) {
            // An over-long line: keep its start, skip the rest of it.
            char c = 0;
            while (file.getChar(&c) && c != '\n') { }
        }
        while (line.endsWith('\n') || line.endsWith('\r')) {
            line.chop(1);
        }
        names.append(platform::text::decode(line));
    }
    return names;
}

int loadCatalogue(QListWidget *list, const QString &path)
{
    return utillib::File2List(list, path);
}

QString soundtrackPath(const QString &imageDir)
{
    return imageDir + QStringLiteral("SndTrack.Wav");
}

// ---- The pictures in the folder ----

QStringList listPictures(const QString &imageDir, Scan scan)
{
    const QString wildcard = imageDir + (scan == Scan::Numbered ? QStringLiteral("Slv*.SVB") : QStringLiteral("*.SVB"));
    // One listing serves both the count and the names (fcount, then
    // ReadFile, would read the folder twice).
    QStringList names = platform::dos::matchNames(wildcard);
    for (QString &name : names) {
        name.truncate(7);
    }
    return names;
}

DeleteResult deletePicture(const QString &imageDir, const QString &name)
{
    if (!isPlainName(name)) {
        return DeleteResult::NotAName;
    }
    const QDir folder(platform::dos::toHost(imageDir));
    const QStringList entries = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    bool ok = true;
    for (const QString &extension : CompanionExtensions) {
        const QString wanted = name + extension;
        QString found;
        for (const QString &entry : entries) {
            if (entry == wanted) {
                found = entry;
                break;
            }
            if (found.isEmpty() && entry.compare(wanted, Qt::CaseInsensitive) == 0) {
                found = entry;
            }
        }
        if (!found.isEmpty() && !QFile::remove(folder.filePath(found))) {
            ok = false;
        }
    }
    platform::trace::event("file", {{QStringLiteral("op"), QStringLiteral("delete")},
                                    {QStringLiteral("path"), imageDir + name},
                                    {QStringLiteral("result"), ok ? 1 : 0}});
    return ok ? DeleteResult::Deleted : DeleteResult::Failed;
}

// ---- Naming new pictures ----

QString pictureName(int number)
{
    return QStringLiteral("SLV%1").arg(number, 4, 10, QLatin1Char('0'));
}

int highestNumber(const QString &folder)
{
    int highest = 0;
    const QStringList names = QDir(folder).entryList({QStringLiteral("SLV*")}, QDir::AllEntries | QDir::Hidden);
    for (const QString &name : names) {
        const QRegularExpressionMatch match = numberedName().match(name);
        if (match.hasMatch()) {
            highest = qMax(highest, match.captured(1).toInt());
        }
    }
    return highest;
}

QString storePicture(const QString &folder, int &next, const QByteArray &svb, const QByteArray &prv, QString *error,
                     const QList<Companion> &extra)
{
    const QDir dir(folder);
    const std::vector<bool> taken = takenNumbers(dir);
    // The files in the order they are written: the picture last.
    QList<Companion> files;
    files.append({QStringLiteral(".PRV"), prv});
    files.append(extra);
    files.append({QStringLiteral(".SVB"), svb});
    // From next up to the last number, then the lowest free ones from the first.
    const int count = LastNumber - FirstNumber + 1;
    const int start = qBound(FirstNumber, next, LastNumber + 1);
    for (int tried = 0; tried < count; ++tried) {
        const int number = (start - FirstNumber + tried) % count + FirstNumber;
        if (taken[number]) {
            continue;
        }
        const QString name = pictureName(number);
        Files created;
        bool isTaken = false;
        if (!createEvery(dir, name, files, created, &isTaken, error)) {
            if (isTaken) {
                continue;
            }
            return {};
        }
        for (qsizetype i = 0; i < files.size(); ++i) {
            if (!writeAll(*created[static_cast<size_t>(i)], files[i].bytes, error)) {
                removeEvery(created);
                return {};
            }
        }
        next = number + 1;
        return name;
    }
    *error = QStringLiteral("no free picture name left in %1 (%2 to %3 are taken)")
                 .arg(folder, pictureName(FirstNumber), pictureName(LastNumber));
    return {};
}

} // namespace pictures
