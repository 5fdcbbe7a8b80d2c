#pragma once

#include "start/programsettings.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

/** The savers the panel offers, and the desktop's settings it changes. */
namespace panel {

/** One choice of the saver list. */
struct Saver {
    QString label;    ///< what the list shows
    QString entry;    ///< what system.ini's [boot] scrnsave.exe holds for it; empty for "(None)"
    QString hostPath; ///< the program to run; empty when there is none to run
};

/**
 * "(None)" first, then the executable *.SCR files of the Windows directory
 * (any case), sorted by name, then the installed saver programs: `sssolven`
 * in each of systemFolders that holds it, unless a *.SCR already runs that same
 * program. Each entry once. A name or folder holding a control character is
 * left out: system.ini could not name it.
 */
QList<Saver> findSavers(const QStringList &systemFolders);

/**
 * The place in savers of the chosen entry: the one with the same entry
 * (case ignored) or the same program; -1 when none is.
 */
qsizetype indexOfEntry(const QList<Saver> &savers, const QString &entry);

/** A choice for an entry that names no saver of the list, so that it is shown as it is. */
Saver unlistedSaver(const QString &entry);

/** system.ini's [boot] scrnsave.exe, as written. */
QString saverEntry();
/** Writes it through the profile store. @return false when the write failed; why, when given, says why. */
bool setSaverEntry(const QString &entry, QString *why = nullptr);

/** win.ini's [windows] ScreenSaveTimeOut in whole minutes (rounded; at least 1 unless it is 0 or missing). */
int timeoutMinutes();
/** Writes the idle time in seconds. @return false when the write failed. */
bool setTimeoutMinutes(int minutes);

/** The desktop's live saver-active state. */
bool saverActive();
/** Switches the live state and records it in win.ini's ScreenSaveActive. @return false when that failed. */
bool setSaverActive(bool active);

/** The show's own switches, kept in the settings file Solvenna.ini of the Windows directory. */
struct ShowSwitches {
    bool fillScreen = false;  ///< FILL_SCREEN: the design scaled to fill a larger screen
    bool allMonitors = false; ///< ALL_MONITORS: pictures on every monitor, not only the primary one
};

/** The settings as the show reads them; empty when the home has no Solvenna.ini. */
std::optional<Settings> showSettings();
/** The switches as the show reads them; empty when the home has no Solvenna.ini. */
std::optional<ShowSwitches> showSwitches();
enum class ShowSwitch { FillScreen, AllMonitors };
/** Writes one switch through the settings key table, atomically; the other's line stays. @return false when that
 * failed. */
bool setShowSwitch(ShowSwitch which, bool on);

} // namespace panel
