#pragma once

#include "programsettings.h"

#include <functional>

/**
 * The program's two windows, as the entry routine opens them. Each is given
 * the settings the entry has made; a window that outlives the call keeps its
 * own copy.
 */
struct ProgramWindows {
    /**
     * Shows the setup dialog and returns when it has closed. The dialog calls
     * setScreenSaveActive when it has made this the desktop's saver (true) or
     * switched the desktop's saver off (false): the entry then switches the
     * desktop's saver on after the dialog only when the last call said true,
     * or when there was none and the saver was active at start.
     */
    std::function<void(const Settings &settings, const std::function<void(bool)> &setScreenSaveActive)> runSetup;
    /** Loads and shows the full-screen show window; it ends the program itself. */
    std::function<void(const Settings &settings)> loadShow;
};

/** Exit codes of the program. */
enum ExitCode : int {
    ExitOk = 0,
    ExitNoSettings = 1, ///< the settings file is missing or unreadable
};

/** Width in pixels to screen class: 0 below 650, 1 below 810, 2 from 810. */
int screenClassForWidth(int pixels);

/**
 * The entry routine: refuses a second instance, reads the settings, classifies
 * the screen and opens the setup dialog ("/c") or the show window.
 * @return the exit code when the program is to end now; in saver mode the
 * caller then runs the event loop while a window is open.
 */
int Main(const ProgramWindows &windows);

/**
 * The whole program: answers --help and --version and refuses other options of
 * the "--" form (exit 2) before anything else, ends with one line (exit 1)
 * when there is no display to show on, records the command line, makes the application object,
 * lets writes to a closed pipe fail instead of raising SIGPIPE, ends cleanly
 * on SIGTERM, SIGINT and SIGHUP (platform::app::handleTermination), runs
 * Main and then the event loop while a window is open.
 * @return the exit code: an ExitCode, a platform::cli::ExitStatus, or 128 + the
 * signal that ended it.
 */
int runSolvenna(int argc, char **argv, const ProgramWindows &windows);
