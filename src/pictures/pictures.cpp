#include "pictures.h"

#include "components/utillib/utillib.h"
#include "platform/files/readfile.h"
#include "platform/files/savefile.h"
#include "platform/files/textfile.h"
#include "platform/process/faultpoint.h"
#include "platform/process/trace.h"
#include "platform/win16/dospath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pictures {

namespace {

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

bool changeIndex(const QString &folder, const QHash<QString, QByteArray> &add, const QStringList &drop,
                 const QSet<QString> &gone, QString *error);

} // namespace

// ---- The catalogue ----

QString cataloguePath(const QString &imageDir, CatalogueSpelling spelling)
{
    return imageDir
           + (spelling == CatalogueSpelling::DialogSave ? QStringLiteral("Solvenna.Dat")
                                                        : QStringLiteral("Solvenna.dat"));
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
    if (max <= 0) {
        return names;
    }
    const int fd = platform::file::openRegular(platform::dos::toHost(path));
    if (fd < 0) {
        return names;
    }
    // The show's reading takes every CR off a line's end, also of a last line without LF, and keeps the
    // start of an over-long line. A read error ends the list where it stands.
    platform::text::splitLines(fd, maxLineBytes, std::numeric_limits<qint64>::max(),
                               [&](const platform::text::RawLine &raw) {
                                   QByteArray line = raw.bytes;
                                   while (line.endsWith('\r')) {
                                       line.chop(1);
                                   }
                                   names.append(platform::text::decode(line));
                                   return names.size() < max;
                               });
    ::close(fd);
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
    const QString wildcard = imageDir + (scan == Scan::Numbered ? QStringLiteral("Slv*") : QStringLiteral("*")) + PictureExtension;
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
    // Its photo may be imported again.
    if (ok && QFileInfo::exists(folder.filePath(IndexFileName))) {
        changeIndex(folder.absolutePath(), {}, {name}, {}, nullptr);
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
    return FreeNames(folder).highest();
}

FreeNames::FreeNames(const QString &folder)
    : m_taken(LastNumber + 1, false)
{
    // Unsorted: the order does not matter, and sorting 10,000 names costs more than reading them.
    const QStringList names = QDir(folder).entryList({QStringLiteral("SLV*")},
                                                     QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString &entry : names) {
        const QRegularExpressionMatch match = numberedName().match(entry);
        if (!match.hasMatch()) {
            continue;
        }
        const int number = match.captured(1).toInt();
        m_taken[static_cast<size_t>(number)] = true;
        m_highest = std::max(m_highest, number);
        if (entry.size() == 11 && entry.endsWith(PictureExtension, Qt::CaseInsensitive)) {
            m_pictures.append(entry.left(7));
        }
    }
    m_taken[0] = true;
    m_left = static_cast<int>(std::count(m_taken.cbegin(), m_taken.cend(), false));
    m_cursor = m_highest + 1;
}

int FreeNames::next()
{
    if (m_left == 0) {
        return 0;
    }
    // The cursor only moves on: over a whole import it passes each number at most twice.
    for (;;) {
        if (m_cursor > LastNumber) {
            m_cursor = FirstNumber;
        }
        if (!m_taken[static_cast<size_t>(m_cursor)]) {
            return m_cursor;
        }
        ++m_cursor;
    }
}

void FreeNames::take(int number)
{
    if (number >= FirstNumber && number <= LastNumber && !m_taken[static_cast<size_t>(number)]) {
        m_taken[static_cast<size_t>(number)] = true;
        --m_left;
    }
}

// ---- Storing pictures ----

namespace {

QString describe(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

bool writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

/** Reads at most limit bytes of the regular file at path; empty when it is not there or not regular. */
QByteArray readSmallFile(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.read(limit);
}

/** The folder of journals and temporary files inside the host folder. */
QString journalFolder(const QString &folder)
{
    return folder + u'/' + JournalFolderName;
}

/** The extensions a picture's journal line names (its files other than the .SVB), or the usual ones. */
QStringList companionsOf(const QList<Companion> &files)
{
    QStringList extensions;
    for (const Companion &file : files) {
        if (file.extension.compare(PictureExtension, Qt::CaseInsensitive) != 0) {
            extensions.append(file.extension);
        }
    }
    return extensions;
}

/** One entry of the index: the photo's digest and its picture. */
struct IndexEntry {
    QByteArray digest;
    QString name;
};

/** Entries of the index's text; lines that are not "HEX NAME" are skipped. */
QList<IndexEntry> parseIndex(const QByteArray &text)
{
    QList<IndexEntry> entries;
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() != 2 || fields[0].size() != 64) {
            continue;
        }
        const QByteArray digest = QByteArray::fromHex(fields[0]);
        const QString name = QString::fromLatin1(fields[1]);
        if (digest.size() == 32 && name.size() == 7 && numberedName().match(name).hasMatch()) {
            entries.append({digest, name});
        }
    }
    return entries;
}

/** An exclusive lock on the folder's index, held while it is read, changed and replaced. */
class IndexLock {
public:
    explicit IndexLock(const QString &folder)
    {
        const QString dir = journalFolder(folder);
        ::mkdir(encoded(dir).constData(), 0777);
        m_fd = ::open(encoded(dir + QStringLiteral("/lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) { }
        }
    }
    ~IndexLock()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    IndexLock(const IndexLock &) = delete;
    IndexLock &operator=(const IndexLock &) = delete;

private:
    int m_fd = -1;
};

/** The index may hold one line for each of the 9,999 names; anything far beyond is not the index. */
constexpr qint64 MaxIndexBytes = 16LL << 20;

/**
 * Changes the folder's index under its lock, merged with what is in it now:
 * entries naming a picture of add are replaced by add's, entries naming one of
 * drop (any case) go, and so do entries of gone whose .SVB is not there now.
 * Replaced atomically; not written when nothing changes.
 */
bool changeIndex(const QString &folder, const QHash<QString, QByteArray> &add, const QStringList &drop,
                 const QSet<QString> &gone, QString *error)
{
    const IndexLock lock(folder);
    const QString path = folder + u'/' + IndexFileName;
    const QList<IndexEntry> entries = parseIndex(readSmallFile(path, MaxIndexBytes));
    QByteArray text;
    bool changed = false;
    for (const IndexEntry &entry : entries) {
        const bool dropped
            = add.contains(entry.name)
              || std::any_of(
                  drop.cbegin(), drop.cend(),
                  [&entry](const QString &name) { return name.compare(entry.name, Qt::CaseInsensitive) == 0; })
              || (gone.contains(entry.name) && !QFileInfo::exists(folder + u'/' + entry.name + PictureExtension));
        if (dropped) {
            changed = true;
            continue;
        }
        text += entry.digest.toHex() + ' ' + entry.name.toLatin1() + '\n';
    }
    for (auto it = add.cbegin(); it != add.cend(); ++it) {
        text += it.value().toHex() + ' ' + it.key().toLatin1() + '\n';
        changed = true;
    }
    if (!changed) {
        return true;
    }
    return platform::saveFileAtomically(path, text, error);
}

/**
 * A journal's claims: the names whose .PRV it gave, with their digests ("-"
 * without a photo) and the files it was to name besides the .SVB; names it
 * gave back are not there.
 */
struct Claim {
    QByteArray digest;
    QStringList extensions;
};

QHash<QString, Claim> parseJournal(const QByteArray &text)
{
    QHash<QString, Claim> claims;
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() < 2) {
            continue;
        }
        const QString name = QString::fromLatin1(fields[1]);
        if (name.size() != 7 || !numberedName().match(name).hasMatch()) {
            continue;
        }
        if (fields[0] == "x") {
            claims.remove(name);
            continue;
        }
        Claim claim;
        claim.digest = fields[0] == "-" ? QByteArray() : QByteArray::fromHex(fields[0]);
        for (qsizetype i = 2; i < fields.size(); ++i) {
            const QString extension = QString::fromLatin1(fields[i]);
            // Only a picture's own files, never a path.
            if (extension.size() >= 2 && extension.size() <= 8 && extension.startsWith(u'.')
                && !extension.contains(u'/')) {
                claim.extensions.append(extension);
            }
        }
        claims.insert(name, claim);
    }
    return claims;
}

/**
 * Deals with the journals in folder that no running import holds: the
 * pictures they stored whole are remembered in the index, the files of those
 * they began but never named as pictures removed, with their temporary
 * files; then the journal goes.
 */
void settleJournals(const QString &folder)
{
    const QString dir = journalFolder(folder);
    if (!QFileInfo(dir).isDir()) {
        return;
    }
    struct Settled {
        int fd;
        QString path;
    };
    QList<Settled> settled;
    QHash<QString, QByteArray> stored;
    const QStringList journals = QDir(dir).entryList({QStringLiteral("*.journal")}, QDir::Files | QDir::Hidden);
    for (const QString &journal : journals) {
        const QString path = dir + u'/' + journal;
        const int fd = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            continue;
        }
        // An import under way holds its journal locked.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        const QHash<QString, Claim> claims = parseJournal(readSmallFile(path, MaxIndexBytes));
        for (auto it = claims.cbegin(); it != claims.cend(); ++it) {
            const QString base = folder + u'/' + it.key();
            if (QFileInfo::exists(base + PictureExtension)) {
                if (!it.value().digest.isEmpty()) {
                    stored.insert(it.key(), it.value().digest);
                }
                continue;
            }
            for (const QString &extension : it.value().extensions) {
                ::unlink(encoded(base + extension).constData());
            }
        }
        const QString id = journal.chopped(8);
        const QStringList temporaries
            = QDir(dir).entryList({id + QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &temporary : temporaries) {
            ::unlink(encoded(dir + u'/' + temporary).constData());
        }
        settled.append({fd, path});
    }
    // A journal goes only once the pictures it stored are in the index.
    const bool merged = stored.isEmpty() || changeIndex(folder, stored, {}, {}, nullptr);
    for (const Settled &journal : settled) {
        if (merged) {
            ::unlink(encoded(journal.path).constData());
        }
        ::close(journal.fd);
    }
}

/** A file written whole under no name (or a temporary one), to be given its name once complete. */
class UnnamedFile {
public:
    UnnamedFile() = default;
    UnnamedFile(const UnnamedFile &) = delete;
    UnnamedFile &operator=(const UnnamedFile &) = delete;
    ~UnnamedFile() { discard(); }

    bool ready() const { return m_fd >= 0 || !m_temporary.isEmpty(); }

    /**
     * Writes bytes to a file without a name in folder (O_TMPFILE), or where
     * the file system has none, to temporary in the journal folder.
     */
    bool write(const QString &folder, const QString &temporary, const QByteArray &bytes, QString *error)
    {
        discard();
        // 0666 lets the umask decide, as for any file the user makes.
        m_fd = ::open(encoded(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (m_fd < 0) {
            m_fd = ::open(encoded(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (m_fd < 0) {
                *error = QStringLiteral("cannot create %1: %2").arg(temporary, describe(errno));
                return false;
            }
            m_temporary = temporary;
        }
        // Halfway, a test may kill the store.
        const qsizetype half = bytes.size() / 2;
        bool ok = writeAll(m_fd, bytes.constData(), half);
        platform::faultPoint("picture-half-written");
        ok = ok && writeAll(m_fd, bytes.constData() + half, bytes.size() - half);
        if (!ok) {
            *error = QStringLiteral("cannot write %1: %2").arg(folder, describe(errno));
            discard();
            return false;
        }
        if (!m_temporary.isEmpty()) {
            ::close(m_fd);
            m_fd = -1;
        }
        return true;
    }

    enum class Named { Yes, Taken, Failed };

    /** Gives the file the name path, unless something has it; then the file must be written again. */
    Named name(const QString &path, QString *error)
    {
        int result = 0;
        if (m_temporary.isEmpty()) {
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
            result = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, encoded(path).constData(), AT_SYMLINK_FOLLOW);
        } else {
            result = ::link(encoded(m_temporary).constData(), encoded(path).constData());
            if (result != 0 && errno != EEXIST) {
                // A file system without hard links may still rename without replacing.
                result = static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, encoded(m_temporary).constData(), AT_FDCWD,
                                                    encoded(path).constData(), RENAME_NOREPLACE));
            }
        }
        if (result != 0) {
            const int err = errno;
            if (err == EEXIST) {
                return Named::Taken;
            }
            *error = QStringLiteral("cannot create %1: %2").arg(path, describe(err));
            return Named::Failed;
        }
        discard();
        return Named::Yes;
    }

    void discard()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        if (!m_temporary.isEmpty()) {
            ::unlink(encoded(m_temporary).constData());
            m_temporary.clear();
        }
    }

private:
    int m_fd = -1;
    QString m_temporary;
};

} // namespace

/** This import's journal: open and locked while the import runs. */
struct PictureStore::Journal {
    int fd = -1;
    QString dir;
    QString id;
    int temporaries = 0;

    ~Journal()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }

    QString path() const { return dir + u'/' + id + QStringLiteral(".journal"); }

    /** Opens a new journal in folder's journal folder; false when it cannot be made. */
    bool open(const QString &folder)
    {
        dir = journalFolder(folder);
        ::mkdir(encoded(dir).constData(), 0777);
        // Locked before it has a name, so that no other import takes it for the journal of a killed one.
        const int anonymous = ::open(encoded(dir).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (anonymous >= 0) {
            ::flock(anonymous, LOCK_EX);
        }
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            id = QString::number(QRandomGenerator::global()->generate64(), 36);
            if (anonymous >= 0) {
                const QByteArray self = "/proc/self/fd/" + QByteArray::number(anonymous);
                if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, encoded(path()).constData(), AT_SYMLINK_FOLLOW)
                    == 0) {
                    fd = anonymous;
                }
            } else {
                fd = ::open(encoded(path()).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (fd >= 0) {
                    ::flock(fd, LOCK_EX);
                }
            }
            if (fd < 0 && errno != EEXIST) {
                break;
            }
        }
        if (fd < 0 && anonymous >= 0) {
            ::close(anonymous);
        }
        return fd >= 0;
    }

    void append(const QByteArray &line) const
    {
        // Only this process writes here; one write each, so that a kill leaves whole lines.
        if (fd >= 0) {
            writeAll(fd, line.constData(), line.size());
        }
    }

    /** A new temporary file's name, for a file system without nameless files; settled with the journal. */
    QString temporary() { return dir + u'/' + id + u'.' + QString::number(temporaries++) + QStringLiteral(".tmp"); }
};

namespace {

/** folder, once what killed imports left there is dealt with: before it is listed, so their names are free. */
QString settled(const QString &folder)
{
    settleJournals(folder);
    return folder;
}

} // namespace

PictureStore::PictureStore(const QString &folder)
    : m_folder(settled(QDir(folder).absolutePath()))
    , m_names(m_folder)
{
    const QSet<QString> listed(m_names.pictures().cbegin(), m_names.pictures().cend());
    QSet<QString> gone;
    for (const IndexEntry &entry : parseIndex(readSmallFile(m_folder + u'/' + IndexFileName, MaxIndexBytes))) {
        if (listed.contains(entry.name)) {
            m_known.insert(entry.digest, entry.name);
        } else {
            gone.insert(entry.name);
        }
    }
    // Pictures deleted by hand, or by another program, free their photos.
    if (!gone.isEmpty()) {
        changeIndex(m_folder, {}, {}, gone, nullptr);
    }
}

PictureStore::~PictureStore()
{
    finish();
}

QString PictureStore::known(const QByteArray &digest) const
{
    return m_known.value(digest);
}

QString PictureStore::pictureOf(const QByteArray &digest) const
{
    const QString stored = m_stored.value(digest);
    return stored.isEmpty() ? m_known.value(digest) : stored;
}

StoreResult PictureStore::store(const QByteArray &svb, const QByteArray &prv, const QList<Companion> &extra,
                                const QByteArray &digest, QString *name, QString *error)
{
    // The files in the order they are named: the .PRV claims the number, the picture comes last.
    QList<Companion> files;
    files.append({PreviewExtension, prv});
    files.append(extra);
    files.append({PictureExtension, svb});
    if (!m_journal) {
        m_journal = std::make_unique<Journal>();
        m_journal->open(m_folder);
    }
    const QByteArray claim = (digest.isEmpty() ? QByteArray("-") : digest.toHex());
    QByteArray extensions;
    for (const QString &extension : companionsOf(files)) {
        extensions += ' ' + extension.toLatin1();
    }
    std::vector<UnnamedFile> unnamed(static_cast<size_t>(files.size()));
    for (;;) {
        const int number = m_names.next();
        if (number == 0) {
            *error = QStringLiteral("no free picture name left in %1 (%2 to %3 are taken)")
                         .arg(m_folder, pictureName(FirstNumber), pictureName(LastNumber));
            return StoreResult::NoNameLeft;
        }
        m_names.take(number);
        const QString picture = pictureName(number);
        for (qsizetype i = 0; i < files.size(); ++i) {
            UnnamedFile &file = unnamed[static_cast<size_t>(i)];
            if (!file.ready() && !file.write(m_folder, m_journal->temporary(), files[i].bytes, error)) {
                return StoreResult::Failed;
            }
        }
        qsizetype named = 0;
        UnnamedFile::Named result = UnnamedFile::Named::Yes;
        for (; named < files.size(); ++named) {
            result
                = unnamed[static_cast<size_t>(named)].name(m_folder + u'/' + picture + files[named].extension, error);
            if (result != UnnamedFile::Named::Yes) {
                break;
            }
            if (named == 0) {
                // The number is this import's now: should it be killed, the next one knows what it began.
                m_journal->append(claim + ' ' + picture.toLatin1() + extensions + '\n');
                platform::faultPoint("picture-claimed");
            }
            if (named == files.size() - 2) {
                platform::faultPoint("picture-companions-named");
            }
        }
        if (named == files.size()) {
            platform::faultPoint("picture-stored");
            if (!digest.isEmpty()) {
                m_stored.insert(digest, picture);
            }
            *name = picture;
            return StoreResult::Stored;
        }
        // Another process has a file of this name: give back what this one named, then try the next.
        if (named > 0) {
            m_journal->append("x " + picture.toLatin1() + '\n');
            for (qsizetype i = 0; i < named; ++i) {
                ::unlink(encoded(m_folder + u'/' + picture + files[i].extension).constData());
            }
        }
        if (result == UnnamedFile::Named::Failed) {
            return StoreResult::Failed;
        }
    }
}

bool PictureStore::finish(QString *error)
{
    if (!m_journal) {
        return true;
    }
    QHash<QString, QByteArray> add;
    for (auto it = m_stored.cbegin(); it != m_stored.cend(); ++it) {
        add.insert(it.value(), it.key());
    }
    QString why;
    const bool ok = add.isEmpty() || changeIndex(m_folder, add, {}, {}, &why);
    if (ok && m_journal->fd >= 0) {
        ::unlink(encoded(m_journal->path()).constData());
    }
    // A journal that stays, unlocked now, is settled by the next import.
    m_journal.reset();
    if (!ok && error) {
        *error = QStringLiteral("cannot remember the imported photos in %1: %2").arg(IndexFileName, why);
    }
    return ok;
}

void removeCutStores(const QString &imageDir)
{
    settleJournals(QDir(platform::dos::toHost(imageDir)).absolutePath());
}

} // namespace pictures
