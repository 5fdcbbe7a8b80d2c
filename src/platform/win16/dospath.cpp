#include "platform/win16/dospath.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform::dos {
namespace {

bool hasWildcard(QStringView s)
{
    return s.contains(u'*') || s.contains(u'?');
}

/** Entries of a folder, sorted by name without regard to case (exact order for ties). */
QStringList folderEntries(const QString &folder)
{
    QDir dir(folder);
    QStringList names
        = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

/** The existing spelling of `name` inside `folder`, or `name` itself when there is none. */
QString matchComponent(const QString &folder, const QString &name)
{
    if (QFileInfo::exists(folder + u'/' + name)) {
        return name;
    }
    const QStringList names = folderEntries(folder);
    const auto it = std::find_if(names.cbegin(), names.cend(),
                                 [&](const QString &entry) { return entry.compare(name, Qt::CaseInsensitive) == 0; });
    return it != names.cend() ? *it : name;
}

QString joinPath(const QString &base, const QString &name)
{
    return base.endsWith(u'/') ? base + name : base + u'/' + name;
}

/**
 * Resolves the slash-separated components of `rest` below `base`. With `floor`,
 * ".." stops there, as at the root of a drive: C:\..\X is C:\X.
 */
QString resolveBelow(QString base, QStringView rest, bool floor = false)
{
    const QString root = base;
    const bool trailing = rest.endsWith(u'/');
    const auto parts = rest.split(u'/', Qt::SkipEmptyParts);
    for (const QStringView part : parts) {
        if (part == u".") {
            continue;
        }
        if (part == u"..") {
            if (!floor || base != root) {
                base = QFileInfo(base).path();
            }
            continue;
        }
        base = joinPath(base, matchComponent(base, part.toString()));
    }
    if (trailing && !base.endsWith(u'/')) {
        base += u'/';
    }
    return base;
}

} // namespace

QString homeFolder()
{
    const QString home = qEnvironmentVariable("SOLVENNA_HOME");
    if (!home.isEmpty()) {
        return QDir::cleanPath(home);
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/solvenna");
}

QString windowsDir()
{
    return QStringLiteral("C:\\WINDOWS");
}

QString driveFolder(QChar letter)
{
    const QString home = homeFolder();
    return joinPath(home, matchComponent(home, QString(letter.toLower())));
}

QString toHost(const QString &path)
{
    QString s = path;
    s.replace(u'\\', u'/');
    if (s.size() >= 2 && s[1] == u':' && s[0].isLetter() && s[0].unicode() < 128) {
        return resolveBelow(driveFolder(s[0]), QStringView(s).mid(2), true);
    }
    if (path.startsWith(u'\\')) {
        return resolveBelow(driveFolder(u'C'), s, true);
    }
    if (s.startsWith(u'/')) {
        return resolveBelow(QStringLiteral("/"), s);
    }
    return resolveBelow(QDir::currentPath(), s);
}

namespace {

/** A wildcard split into its host folder and its last component. */
struct Wildcard {
    QString folder;
    QString pattern;
};

Wildcard splitWildcard(const QString &wildcard)
{
    QString s = wildcard;
    s.replace(u'\\', u'/');
    const qsizetype slash = s.lastIndexOf(u'/');
    const qsizetype colon = s.size() >= 2 && s[1] == u':' ? 1 : -1;
    const qsizetype cut = std::max(slash, colon);
    const QString folderPart = cut >= 0 ? wildcard.left(cut + 1) : QString();
    return {folderPart.isEmpty() ? QDir::currentPath() : toHost(folderPart), s.mid(cut + 1)};
}

/**
 * The names of the regular files (or links to them) in folder matching
 * pattern, sorted by name without regard to case (exact order for ties). One
 * pass over the folder: the entry's type tells a regular file without a stat,
 * which is left for links and for file systems that do not report the type.
 */
QStringList matchingNames(const QString &folder, const QString &pattern)
{
    QStringList names;
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        return names;
    }
    const int fd = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        const char *raw = entry->d_name;
        if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0))) {
            continue;
        }
        const QString name = QFile::decodeName(raw);
        if (!wildcardMatch(pattern, name)) {
            continue;
        }
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st { };
            regular = ::fstatat(fd, raw, &st, 0) == 0 && S_ISREG(st.st_mode);
        }
        if (regular) {
            names.append(name);
        }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

} // namespace

QStringList matchFiles(const QString &wildcard)
{
    const Wildcard w = splitWildcard(wildcard);
    QStringList result;
    if (w.pattern.isEmpty()) {
        return result;
    }
    if (!hasWildcard(w.pattern)) {
        const QString file = toHost(wildcard);
        if (QFileInfo(file).isFile()) {
            result.append(file);
        }
        return result;
    }
    result = matchingNames(w.folder, w.pattern);
    for (QString &name : result) {
        name = joinPath(w.folder, name);
    }
    return result;
}

QStringList matchNames(const QString &wildcard)
{
    const Wildcard w = splitWildcard(wildcard);
    if (w.pattern.isEmpty()) {
        return {};
    }
    if (!hasWildcard(w.pattern)) {
        const QFileInfo file(toHost(wildcard));
        return file.isFile() ? QStringList{file.fileName()} : QStringList{};
    }
    return matchingNames(w.folder, w.pattern);
}

bool wildcardMatch(QStringView pattern, QStringView name)
{
    if (pattern == u"*.*" || pattern == u"*") {
        return true;
    }
    // Iterative glob with backtracking to the last star.
    qsizetype p = 0, n = 0, star = -1, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            mark = n;
        } else if (p < pattern.size()
                   && (pattern[p] == u'?'
                       || QChar::toCaseFolded(pattern[p].unicode()) == QChar::toCaseFolded(name[n].unicode()))) {
            ++p;
            ++n;
        } else if (star >= 0) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') {
        ++p;
    }
    return p == pattern.size();
}

} // namespace platform::dos
