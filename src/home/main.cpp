// solvenna-setup-home: lays out the user's own Solvenna home, making only what is missing.
#include "homelayout.h"

#include "platform/dospath.h"
#include "platform/termination.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char **argv)
{
    // Its report goes to standard output, often a pipe whose reader may go first.
    platform::app::ignoreBrokenPipes();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("solvenna-setup-home"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Lays out the Solvenna home ($SOLVENNA_HOME, by default ~/.local/share/solvenna): "
                       "the Windows directory with Solvenna.ini, system.ini, win.ini and the program as SSSOLVEN.SCR, "
                       "the main folder with the help file, and an empty image folder. "
                       "Makes only what is missing and never replaces a file."));
    parser.addHelpOption();
    const QString installed = QCoreApplication::applicationDirPath();
    const QCommandLineOption programOption(QStringLiteral("program"), QStringLiteral("The sssolven program to link."),
                                           QStringLiteral("path"), installed + QStringLiteral("/sssolven"));
    const QCommandLineOption helpOption(
        QStringLiteral("help-file"), QStringLiteral("The help file to copy."), QStringLiteral("path"),
        QDir::cleanPath(installed + QStringLiteral("/" SOLVENNA_DATA_FROM_BIN "/SOLVENNA.HLP")));
    parser.addOption(programOption);
    parser.addOption(helpOption);
    parser.process(app);
    if (!parser.positionalArguments().isEmpty()) {
        parser.showHelp(2);
    }

    const home::Report report = home::layOutHome({parser.value(programOption), parser.value(helpOption)});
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
