// solvenna-setup-home: lays out the user's own Solvenna home, making only what is missing.
#include "homelayout.h"

#include "platform/commandline.h"
#include "platform/dospath.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("solvenna-setup-home"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Lays out the Solvenna home ($SOLVENNA_HOME, by default ~/.local/share/solvenna): "
                       "the Windows directory with Solvenna.ini, system.ini, win.ini and the program as SSSOLVEN.SCR, "
                       "the main folder with the help file, and an empty image folder. "
                       "Makes only what is missing and never replaces a file."));
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Show this help and exit."));
    const QCommandLineOption versionOption(QStringLiteral("version"), QStringLiteral("Show the version and exit."));
    parser.addOption(helpOption);
    parser.addOption(versionOption);
    const QString installed = QCoreApplication::applicationDirPath();
    const QCommandLineOption programOption(QStringLiteral("program"), QStringLiteral("The sssolven program to link."),
                                           QStringLiteral("path"), installed + QStringLiteral("/sssolven"));
    const QCommandLineOption helpFileOption(
        QStringLiteral("help-file"), QStringLiteral("The help file to copy."), QStringLiteral("path"),
        QDir::cleanPath(installed + QStringLiteral("/" SOLVENNA_DATA_FROM_BIN "/SOLVENNA.HLP")));
    parser.addOption(programOption);
    parser.addOption(helpFileOption);
    const char *usage = "Usage: solvenna-setup-home [--program PATH] [--help-file PATH]";
    const bool parsed = parser.parse(QCoreApplication::arguments());
    if (!parsed || !parser.positionalArguments().isEmpty()) {
        const QString why = parsed ? QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first())
                                   : parser.errorText();
        std::fprintf(stderr, "solvenna-setup-home: %s\n%s\nTry 'solvenna-setup-home --help' for more.\n",
                     qPrintable(why), usage);
        return platform::cli::ExitUsage;
    }
    if (parser.isSet(helpOption)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(versionOption)) {
        std::printf("solvenna-setup-home %s\n", platform::cli::version());
        return 0;
    }

    const home::Report report = home::layOutHome({parser.value(programOption), parser.value(helpFileOption)});
    std::printf("Solvenna home: %s\n", qPrintable(platform::dos::homeFolder()));
    for (const QString &path : report.made) {
        std::printf("  made %s\n", qPrintable(path));
    }
    for (const QString &path : report.kept) {
        std::printf("  kept %s\n", qPrintable(path));
    }
    for (const QString &problem : report.problems) {
        std::fprintf(stderr, "solvenna-setup-home: %s\n", qPrintable(problem));
    }
    return report.ok() ? 0 : 1;
}
