#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

/**
 * Lays out a user's Solvenna home ($SOLVENNA_HOME, by default
 * ~/.local/share/solvenna) so that the program runs from it: the Windows
 * directory with Solvenna.ini, system.ini and win.ini, the program there as
 * SSSOLVEN.SCR (a symbolic link), the main folder with the help file and an
 * empty image folder, where Solvenna.ini says they are, and drive D as a link
 * to the installed CD folder with the soundtracks. Only what is missing
 * is made: no file that is there is replaced, and folders are matched without
 * regard to case as the program matches them.
 */
namespace home {

struct Sources {
    QString program;  ///< the installed sssolven
    QString helpFile; ///< the help file to copy into the main folder
    QString cdFolder; ///< the CD folder (Sound/Track1.wav ...) that drive D links to; none when it is missing
};

struct Report {
    QString imageDir;     ///< the image folder the settings file names (IMG_DIR), once it was read
    QStringList made;     ///< host paths made
    QStringList kept;     ///< host paths that were there already
    QStringList problems; ///< what could not be done, one sentence each
    bool ok() const { return problems.isEmpty(); }
};

Report layOutHome(const Sources &sources);

/** @return true when the home has its Windows directory: it was laid out, if perhaps not whole. */
bool homeExists();

/**
 * Makes Solvenna the desktop's saver as the setup dialog's OK does once the
 * show has pictures: system.ini's [boot] scrnsave.exe names
 * C:\WINDOWS\SSSOLVEN.SCR (the Windows directory's), and the desktop's saver
 * is on for this session. @return false, with error, when system.ini cannot
 * be written.
 */
bool makeDesktopSaver(QString *error);

/**
 * What starts the idle runner on the desktop that env describes
 * (XDG_CURRENT_DESKTOP, SWAYSOCK, WAYLAND_DISPLAY, DISPLAY): one sentence
 * for the user. Desktops that follow the XDG autostart rule start it at login
 * from its autostart entry; sway and other compositors and window managers
 * read no autostart entry, so the sentence names the line for their start-up
 * file.
 */
QString idleRunnerStart(const QProcessEnvironment &env);

} // namespace home
