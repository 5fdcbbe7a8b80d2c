#pragma once

#include <QString>
#include <QStringList>

/**
 * Lays out a user's Solvenna home ($SOLVENNA_HOME, by default
 * ~/.local/share/solvenna) so that the program runs from it: the Windows
 * directory with Solvenna.ini, system.ini and win.ini, the program there as
 * SSSOLVEN.SCR (a symbolic link), the main folder with the help file and an
 * empty image folder, where Solvenna.ini says they are. Only what is missing
 * is made: no file that is there is replaced, and folders are matched without
 * regard to case as the program matches them.
 */
namespace home {

struct Sources {
    QString program;  ///< the installed sssolven
    QString helpFile; ///< the help file to copy into the main folder
};

struct Report {
    QStringList made;     ///< host paths made
    QStringList kept;     ///< host paths that were there already
    QStringList problems; ///< what could not be done, one sentence each
    bool ok() const { return problems.isEmpty(); }
};

Report layOutHome(const Sources &sources);

} // namespace home
