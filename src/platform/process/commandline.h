#pragma once

#include <QString>

#include <functional>
#include <optional>

/**
 * What every program of the package does with its command line before it
 * makes its application object: --help and --version, a refused option, a
 * missing display. Works before Qt is set up and needs neither a display
 * nor a Solvenna home.
 */
namespace platform::cli {

/** Exit statuses shared by the programs' command lines. */
enum ExitStatus : int {
    ExitNoDisplay = 1, ///< a window was asked for but there is no display to show it on
    ExitUsage = 2,     ///< the command line was refused
};

/** The package's version, as --version prints it. */
const char *version();

/** What a program says of itself: its name, its usage line and the rest of its --help text. */
struct Program {
    const char *name;      ///< "sssolven"
    const char *usage;     ///< "Usage: sssolven [/c | /s]", no line end
    const char *help;      ///< what follows the usage line in --help, each line ending in a line end
    bool shortHelp = true; ///< -h asks for the help too (not for a saver, whose managers pass switches of their own)
};

/** Tells whether the program takes an argument itself (it then runs as before). */
using Accepts = std::function<bool(const char *argument)>;

/**
 * Handles --help and --version, and refuses every argument that accepts does
 * not take: the program's name and the problem, then its usage line and a
 * pointer to --help, on standard error. --help and --version count anywhere
 * before a "--"; the first of them is answered.
 * @return the exit status when the program is to end now: 0 after --help or
 * --version, ExitUsage after a refused argument; nothing when it runs on.
 */
std::optional<int> handleArguments(int argc, char **argv, const Program &program, const Accepts &accepts);

/** Accepts nothing: for programs that take no arguments. */
bool acceptsNone(const char *argument);

/**
 * Whether a window can be shown: the platform Qt will use (-platform on the
 * command line, else QT_QPA_PLATFORM, else the desktop's) needs no display
 * (offscreen, minimal, vnc, ...), or the display it needs is named
 * (DISPLAY for xcb, WAYLAND_DISPLAY for wayland).
 * @return the reason there is none ("DISPLAY and WAYLAND_DISPLAY are unset"),
 * or nothing when there is one.
 */
std::optional<QString> missingDisplay(int argc, char **argv);

/**
 * For a program that is to open a window: says "NAME: no display (REASON)" on
 * standard error when there is no display. @return true when there is one.
 */
bool requireDisplay(int argc, char **argv, const char *name);

/** "1 photo", "2 photos", "0 photos": the count with the word that fits it. */
QString count(qsizetype n, const QString &one, const QString &many);

} // namespace platform::cli
