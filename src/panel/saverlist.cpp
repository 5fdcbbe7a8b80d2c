/*
 * Builds the list of screen savers a user can choose from and reads and writes the desktop
 * settings behind that choice. A saver carries two paths: the entry, which is the text kept in the
 * profile, and the host path that can be run. findSavers makes the list, indexOfEntry finds a
 * stored entry in it, and unlistedSaver covers an entry the list lacks. The remaining functions
 * keep no state and go to the profile, the desktop or the settings file on each call.
 */
#include "saverlist.h"

#include "components/utillib/utillib.h"
#include "platform/win16/desktop.h"
#include "platform/win16/dospath.h"
#include "platform/win16/profile.h"
#include "platform/win16/saverentry.h"
#include "start/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace panel {
namespace {

const QString SystemIni = QStringLiteral("system.ini");
const QString WinIni = QStringLiteral("win.ini");

/** The file a program path finally names, for telling two names of one program apart. */
QString identity(const QString &hostPath)
{
    // Symbolic links are resolved here. A missing file has an empty canonical path, so the given
    // path stands in and two missing files do not compare as equal.
    const QString canonical = QFileInfo(hostPath).canonicalFilePath();
    return canonical.isEmpty() ? hostPath : canonical;
}

// An empty result means "cannot be run", which callers test for. A folder fails isFile even when
// its execute bit is set.
QString runnable(const QString &hostPath)
{
    const QFileInfo file(hostPath);
    return file.isFile() && file.isExecutable() ? file.absoluteFilePath() : QString();
}

} // namespace

QList<Saver> findSavers(const QStringList &systemFolders)
{
    QList<Saver> savers{{QCoreApplication::translate("panel", "(None)"), {}, {}}};
    QStringList seen;
    for (const QString &path : platform::dos::matchFiles(platform::dos::windowsDir() + QStringLiteral("\\*.SCR"))) {
        const QFileInfo file(path);
        // A name no profile line can hold could never be chosen: system.ini would get a broken line.
        if (platform::hasControlCharacter(file.fileName())) {
            continue;
        }
        const QString program = runnable(path);
        if (program.isEmpty()) {
            continue;
        }
        savers.append({file.completeBaseName(), platform::dos::windowsDir() + u'\\' + file.fileName(), program});
        seen.append(identity(program));
    }
    for (const QString &folder : systemFolders) {
        const QString program = runnable(QDir(folder).filePath(QStringLiteral("sssolven")));
        if (program.isEmpty() || platform::hasControlCharacter(program) || seen.contains(identity(program))) {
            continue;
        }
        // Here the entry is the host path itself, so the control character check above covers the
        // whole path and not just the file name.
        savers.append({QCoreApplication::translate("panel", "Solvenna (%1)").arg(program), program, program});
        seen.append(identity(program));
    }
    return savers;
}

qsizetype indexOfEntry(const QList<Saver> &savers, const QString &entry)
{
    // A blank entry matches "(None)" in this first pass, because that saver's entry is empty.
    const QString trimmed = entry.trimmed();
    for (qsizetype i = 0; i < savers.size(); ++i) {
        if (savers[i].entry.compare(trimmed, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    if (trimmed.isEmpty()) {
        return -1;
    }
    // The text differs from every listed entry, but another spelling or a link may still lead to a
    // listed program, so compare the files themselves.
    const QString program = runnable(platform::dos::toHost(trimmed));
    if (program.isEmpty()) {
        return -1;
    }
    for (qsizetype i = 0; i < savers.size(); ++i) {
        if (!savers[i].hostPath.isEmpty() && identity(savers[i].hostPath) == identity(program)) {
            return i;
        }
    }
    return -1;
}

Saver unlistedSaver(const QString &entry)
{
    const QString program = runnable(platform::dos::toHost(entry.trimmed()));
    const QString label = program.isEmpty() ? QCoreApplication::translate("panel", "%1 (not found)").arg(entry) : entry;
    // The entry stays untrimmed, so choosing this saver again writes back the same text.
    return {label, entry, program};
}

QString saverEntry()
{
    return platform::saverentry::read();
}

bool setSaverEntry(const QString &entry, QString *why)
{
    return platform::saverentry::write(entry, why);
}

int timeoutMinutes()
{
    const QString value
        = platform::profileValue(QStringLiteral("windows"), QStringLiteral("ScreenSaveTimeOut"), {}, WinIni).trimmed();
    // Counts leading ASCII digits: "600abc" reads as 600, while "-5" has none and ends as 0.
    qsizetype digits = 0;
    while (digits < value.size() && value[digits].unicode() >= '0' && value[digits].unicode() <= '9') {
        ++digits;
    }
    // Nine digits at most, as the idle runner reads it: no overflow.
    const qint64 seconds = value.left(std::min<qsizetype>(digits, 9)).toLongLong();
    if (seconds <= 0) {
        return 0;
    }
    // Rounds to the nearest minute: 89 seconds give 1, 90 give 2. 20 seconds would give 0, which
    // means no timeout, so they are raised to 1.
    return static_cast<int>(std::max<qint64>(1, (seconds + 30) / 60));
}

bool setTimeoutMinutes(int minutes)
{
    // Widened before multiplying, so a large minute count cannot overflow int.
    return platform::WritePrivateProfileString(QStringLiteral("windows"), QStringLiteral("ScreenSaveTimeOut"),
                                               QString::number(qint64(minutes) * 60), WinIni)
           != 0;
}

bool saverActive()
{
    int active = 0;
    // A failed query also reads as inactive.
    return platform::SystemParametersInfo(platform::SPI_GETSCREENSAVEACTIVE, 0, &active, 0) && active != 0;
}

bool setSaverActive(bool active)
{
    return platform::SystemParametersInfo(platform::SPI_SETSCREENSAVEACTIVE, active ? 1 : 0, nullptr,
                                          platform::SPIF_UPDATEINIFILE)
           != 0;
}

namespace {
QString settingsFile()
{
    return utillib::WinDir() + QStringLiteral("\\Solvenna.ini");
}
} // namespace

std::optional<Settings> showSettings()
{
    // The program's own reader, so that the panel shows what the show will do.
    if (utillib::fcount(settingsFile()) < 1) {
        return std::nullopt;
    }
    Settings settings;
    // Defaults go in before loading; set afterwards, they would overwrite what was read.
    SetSettingDefaults(settings);
    if (!LoadSettings(settings)) {
        return std::nullopt;
    }
    return settings;
}

std::optional<ShowSwitches> showSwitches()
{
    const std::optional<Settings> settings = showSettings();
    if (!settings) {
        return std::nullopt;
    }
    return ShowSwitches{settings->FillScreen != 0, settings->AllMonitors != 0};
}

bool setShowSwitch(ShowSwitch which, bool on)
{
    // Just the chosen member is given a value, so no stale copy of the other switch is written.
    OptionLines options;
    (which == ShowSwitch::FillScreen ? options.fillScreen : options.allMonitors) = on ? 1 : 0;
    return saveOptionLines(platform::dos::toHost(settingsFile()), options);
}

} // namespace panel
