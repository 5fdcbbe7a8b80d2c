#pragma once

#include <QString>

class QWidget;

/**
 * The help engine. A help file is HTML; each topic is an anchor whose name is
 * its context number (<a name="35"> or id="35"). One help window serves the
 * whole program.
 */
namespace platform {

constexpr int HELP_CONTEXT = 1;
constexpr int HELP_QUIT = 2;

/**
 * HELP_CONTEXT: opens file (a DOS or host path) in the help window, scrolled to
 * the topic numbered data, and raises it; a missing, unreadable or too deeply
 * nested file shows a message instead. The help window belongs to window's
 * top-level window, so that it takes input while that window is modal. HELP_QUIT: closes the help window if it is open.
 * Traces "help" (command, file, data, result). @return non-zero on success.
 */
int WinHelp(QWidget *window, const QString &file, int command, int data);

/** The help window while it is open, else null (for tests). */
QWidget *helpWindow();

} // namespace platform
