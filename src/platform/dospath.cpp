/*
 * Maps DOS paths onto host folders and finds files by DOS wildcards. A path is first tied to a
 * starting folder (a drive's folder under the home folder, the host root or the current folder),
 * then walked one component at a time, each taking the spelling found on disk. A wildcard search
 * resolves its folder part the same way and tests that folder's sorted entries against the
 * pattern. Nothing is cached, so each call sees the disk as it is then.
 */
#include "dospath.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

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
    // The exact comparison on ties gives names that differ only in case a fixed order, so
    // matchComponent picks the same one whatever order the disk lists them in.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

/** The existing spelling of `name` inside `folder`, or `name` itself when there is none. */
QString matchComponent(const QString &folder, const QString &name)
{
    // An exact hit wins over other spellings and saves listing the folder.
    if (QFileInfo::exists(folder + u'/' + name)) {
        return name;
    }
    const QStringList names = folderEntries(folder);
    const auto it = std::find_if(names.cbegin(), names.cend(),
                                 [&](const QString &entry) { return entry.compare(name, Qt::CaseInsensitive) == 0; });
    // A name not found is kept as given, so a path to a file still to be created resolves too.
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
    // Splitting drops empty parts, and with them a final slash, so it is noted here and put back
    // at the end.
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
    // "C:X" without a slash also starts at the drive's root: there is no current folder per drive.
    if (s.size() >= 2 && s[1] == u':' && s[0].isLetter() && s[0].unicode() < 128) {
        return resolveBelow(driveFolder(s[0]), QStringView(s).mid(2), true);
    }
    // Tests the path as given, because in s both slashes look alike: "\X" lies on drive C, "/X" is
    // a host path.
    if (path.startsWith(u'\\')) {
        return resolveBelow(driveFolder(u'C'), s, true);
    }
    if (s.startsWith(u'/')) {
        return resolveBelow(QStringLiteral("/"), s);
    }
    return resolveBelow(QDir::currentPath(), s);
}

QStringList matchFiles(const QString &wildcard)
{
    QString s = wildcard;
    s.replace(u'\\', u'/');
    const qsizetype slash = s.lastIndexOf(u'/');
    const qsizetype colon = s.size() >= 2 && s[1] == u':' ? 1 : -1;
    // For "C:*.SVB" there is no slash (-1) and the colon is at 1, so the pattern starts at 2 and
    // the folder part is "C:".
    const qsizetype cut = std::max(slash, colon);
    const QString pattern = s.mid(cut + 1);
    // Cut from the original text, since toHost needs the backslashes to tell a DOS path from a
    // host path.
    const QString folderPart = cut >= 0 ? wildcard.left(cut + 1) : QString();
    const QString folder = folderPart.isEmpty() ? QDir::currentPath() : toHost(folderPart);

    QStringList result;
    if (pattern.isEmpty()) {
        return result;
    }
    if (!hasWildcard(pattern)) {
        const QString file = toHost(wildcard);
        if (QFileInfo(file).isFile()) {
            result.append(file);
        }
        return result;
    }
    for (const QString &name : folderEntries(folder)) {
        if (wildcardMatch(pattern, name)) {
            const QString file = joinPath(folder, name);
            if (QFileInfo(file).isFile()) {
                result.append(file);
            }
        }
    }
    return result;
}

bool wildcardMatch(QStringView pattern, QStringView name)
{
    // As in DOS, "*.*" also matches names without a dot, which the loop below would refuse.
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
            // Lets the last star swallow one more character and retries from there. With "*.SVB"
            // and "a.b.svb", the first dot matches but "b" fails against "S"; the star then grows
            // to "a.b" and the rest fits.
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
