#include "platform/files/runtimefolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::app {
namespace {

/** Said once per process: which folder stands in for an unusable runtime folder. */
void reportFallback(const QString &why, const QString &used)
{
    static bool said = false;
    if (said) {
        return;
    }
    said = true;
    const QString where = used.isEmpty() ? QStringLiteral("no private folder could be made in %1").arg(QDir::tempPath())
                                         : QStringLiteral("using %1 instead").arg(used);
    std::fprintf(stderr, "Solvenna: %s; %s\n", qPrintable(why), qPrintable(where));
    std::fflush(stderr);
}

bool usableFolder(const QString &dir)
{
    struct stat st { };
    const QByteArray path = QFile::encodeName(dir);
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(path.constData(), W_OK | X_OK) == 0;
}

/**
 * The user's own folder in the temporary folder, as Qt makes for its runtime
 * folder: made if missing, and used only when it is a real folder of this
 * user that no one else may enter. @return an empty text when there is none.
 */
QString privateFallbackFolder()
{
    const struct passwd *pw = ::getpwuid(::geteuid());
    const QString user = pw && pw->pw_name ? QString::fromLocal8Bit(pw->pw_name) : QString::number(::geteuid());
    const QString dir = QDir::tempPath() + QStringLiteral("/runtime-") + user;
    const QByteArray path = QFile::encodeName(dir);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    struct stat st { };
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        return {};
    }
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0) {
        return {};
    }
    return usableFolder(dir) ? dir : QString();
}

/**
 * The session's runtime folder is the user's alone: one that another user owns
 * or may write to could hold their lock or state files in place of ours.
 */
bool ownFolder(const QString &dir)
{
    struct stat st { };
    return ::stat(QFile::encodeName(dir).constData(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

} // namespace

QString runtimeFolder()
{
    const QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString why;
    if (dir.isEmpty()) {
        why = QStringLiteral("XDG_RUNTIME_DIR is not set");
    } else if (!usableFolder(dir)) {
        why = QStringLiteral("XDG_RUNTIME_DIR (%1) cannot be written").arg(dir);
    } else if (!ownFolder(dir)) {
        why = QStringLiteral("XDG_RUNTIME_DIR (%1) belongs to another user or others may write to it").arg(dir);
    } else {
        return dir;
    }
    const QString fallback = privateFallbackFolder();
    reportFallback(why, fallback);
    return fallback;
}

} // namespace platform::app
