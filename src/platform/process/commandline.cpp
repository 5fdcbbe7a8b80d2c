/*
 * Decides whether a program should go on, from nothing but argv and the environment, so no Qt
 * application object is needed. handleArguments answers help and version requests first and only
 * then asks the caller's predicate about the arguments. missingDisplay works out which platforms
 * Qt will try and which variable each needs; requireDisplay turns its reason into a line on
 * standard error and a plain yes or no.
 */
#include "platform/process/commandline.h"

#include <QByteArray>
#include <QList>

#include <cstdio>
#include <cstring>

namespace platform::cli {
namespace {

bool is(const char *argument, const char *option)
{
    return std::strcmp(argument, option) == 0;
}

/** The platforms Qt will try, in order: -platform, else QT_QPA_PLATFORM; empty for Qt's default. */
QList<QByteArray> platformNames(int argc, char **argv)
{
    // A -platform option replaces this value, and the last of several wins. The loop stops one
    // short of argc because an option at the very end has no value after it to read.
    QByteArray names = qgetenv("QT_QPA_PLATFORM");
    // Qt reads its own options with one dash or two.
    for (int i = 1; i + 1 < argc; ++i) {
        if (is(argv[i], "-platform") || is(argv[i], "--platform")) {
            names = argv[i + 1];
        }
    }
    QList<QByteArray> result;
    for (const QByteArray &entry : names.split(';')) {
        // "offscreen:size=800x600": the options after the colon are the platform's.
        const qsizetype colon = entry.indexOf(':');
        const QByteArray name = (colon < 0 ? entry : entry.left(colon)).trimmed();
        if (!name.isEmpty()) {
            result.append(name);
        }
    }
    return result;
}

bool set(const char *variable)
{
    // A variable set to the empty string counts as unset here.
    return !qEnvironmentVariableIsEmpty(variable);
}

} // namespace

const char *version()
{
    return SOLVENNA_VERSION;
}

bool acceptsNone(const char *)
{
    return false;
}

std::optional<int> handleArguments(int argc, char **argv, const Program &program, const Accepts &accepts)
{
    // Anywhere before "--", as GNU programs take them; the first one counts.
    for (int i = 1; i < argc && !is(argv[i], "--"); ++i) {
        if (is(argv[i], "--help") || (program.shortHelp && is(argv[i], "-h"))) {
            std::printf("%s\n%s", program.usage, program.help);
            return 0;
        }
        if (is(argv[i], "--version")) {
            std::printf("%s %s\n", program.name, version());
            return 0;
        }
    }
    // A second pass, so that a refused argument cannot hide a request for help: "--bad --help"
    // prints the help and returns 0, while "--bad" alone ends with ExitUsage.
    for (int i = 1; i < argc; ++i) {
        if (!accepts(argv[i])) {
            const bool option = argv[i][0] == '-';
            std::fprintf(stderr, "%s: %s '%s'\n%s\nTry '%s --help' for more.\n", program.name,
                         option ? "unknown option" : "unexpected argument", argv[i], program.usage, program.name);
            return ExitUsage;
        }
    }
    return std::nullopt;
}

std::optional<QString> missingDisplay(int argc, char **argv)
{
    const QList<QByteArray> names = platformNames(argc, argv);
    if (names.isEmpty()) {
        // Qt's own choice is xcb, or wayland in a Wayland session: either display will do.
        if (set("DISPLAY") || set("WAYLAND_DISPLAY")) {
            return std::nullopt;
        }
        return QStringLiteral("DISPLAY and WAYLAND_DISPLAY are unset");
    }
    QStringList unset;
    for (const QByteArray &name : names) {
        const char *variable = name == "xcb" ? "DISPLAY" : name.startsWith("wayland") ? "WAYLAND_DISPLAY" : nullptr;
        // One usable platform is enough: with "xcb;offscreen" and no DISPLAY, offscreen needs no
        // variable, so nothing is missing.
        if (!variable || set(variable)) {
            return std::nullopt;
        }
        const QString text = QString::fromLatin1(variable);
        // Both "wayland" and "wayland-egl" lead to WAYLAND_DISPLAY, which the reason should name
        // only once.
        if (!unset.contains(text)) {
            unset.append(text);
        }
    }
    return unset.size() == 1 ? QStringLiteral("%1 is unset").arg(unset.first())
                             : QStringLiteral("%1 are unset").arg(unset.join(QStringLiteral(" and ")));
}

bool requireDisplay(int argc, char **argv, const char *name)
{
    const std::optional<QString> why = missingDisplay(argc, argv);
    if (why) {
        std::fprintf(stderr, "%s: no display (%s)\n", name, why->toLocal8Bit().constData());
    }
    return !why;
}

QString count(qsizetype n, const QString &one, const QString &many)
{
    return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? one : many);
}

} // namespace platform::cli
