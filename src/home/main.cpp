// solvenna-setup-home: lays out the user's own Solvenna home, making only what is missing; with
// --photos it also makes the photos into the show and Solvenna the desktop's saver.
#include "homelayout.h"

#include "idlestatus/statusexport.h"
#include "import/terminal.h"
#include "pictures/pictures.h"
#include "platform/process/commandline.h"
#include "platform/process/termination.h"
#include "platform/win16/dospath.h"
#include "platform/win16/profile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

// Printed beneath an argument error only; --help prints the parser's own generated text instead,
// so a new option has to be described in both places.
const char usage[] = "Usage: solvenna-setup-home [--photos DIR]... [--start] [--quiet] [--open-setup]";

struct Options {
    home::Sources sources;
    QStringList photos;
    QString idleRunner;
    bool start = false;
    bool quiet = false;
    bool openSetup = false;
};

// Progress goes to standard output and is dropped by --quiet. What went wrong takes the other way,
// through tellProblems().
void say(const Options &options, const QString &text)
{
    if (!options.quiet) {
        std::fputs(qPrintable(text + u'\n'), stdout);
    }
}

// Takes no Options, so --quiet cannot silence it; standard error also keeps these lines out of a
// piped report.
void tellProblems(const QStringList &problems)
{
    for (const QString &problem : problems) {
        std::fprintf(stderr, "solvenna-setup-home: %s\n", qPrintable(problem));
    }
}

/**
 * Lays the home out; false when something could not be made.
 * @param imageDir set to the image folder its settings name
 */
bool layOut(const Options &options, QString *imageDir = nullptr)
{
    const home::Report report = home::layOutHome(options.sources);
    if (imageDir) {
        *imageDir = report.imageDir;
    }
    say(options, QStringLiteral("Solvenna home: %1").arg(platform::dos::homeFolder()));
    for (const QString &path : report.made) {
        say(options, QStringLiteral("  made %1").arg(path));
    }
    for (const QString &path : report.kept) {
        say(options, QStringLiteral("  kept %1").arg(path));
    }
    tellProblems(report.problems);
    return report.ok();
}

/** The viewer's import into the image folder, adding the pictures to the show. @return its exit status */
int importPhotos(const Options &options, const QString &imageDir)
{
    const QString folder = platform::dos::toHost(imageDir);
    // A folder of photos is taken whole, with its subfolders. After "--": a photo named "-rf.jpg" or
    // "--dir=x.jpg" is a photo, not an option.
    QStringList arguments{QStringLiteral("--dir"), folder, QStringLiteral("--add-to-show"),
                          QStringLiteral("--recursive"), QStringLiteral("--")};
    arguments += options.photos;
    std::FILE *out = options.quiet ? std::fopen("/dev/null", "w") : stdout;
    const int status = viewer::runTerminal(arguments, out ? out : stdout, stderr);
    if (out && out != stdout) {
        std::fclose(out);
    }
    return status;
}

/** Makes Solvenna the desktop's saver once the show has pictures, as the dialog's OK does. */
bool chooseSolvenna(const Options &options, const QString &imageDir)
{
    const bool showFilled = !pictures::readCatalogueHead(pictures::cataloguePath(imageDir), 1, 1024).isEmpty();
    if (!showFilled || pictures::listPictures(imageDir, pictures::Scan::All).isEmpty()) {
        tellProblems({QStringLiteral("the show has no pictures, so Solvenna is not made the desktop's saver")});
        return false;
    }
    QString error;
    if (!home::makeDesktopSaver(&error)) {
        tellProblems({error});
        return false;
    }
    const int seconds = platform::profileValue(QStringLiteral("windows"), QStringLiteral("ScreenSaveTimeOut"),
                                               QStringLiteral("300"), QStringLiteral("win.ini"))
                            .toInt();
    say(options, QStringLiteral("Solvenna is the desktop's screen saver now: it starts after %1 without input.")
                     .arg(seconds % 60 == 0 && seconds > 0
                              ? platform::cli::count(seconds / 60, QStringLiteral("minute"), QStringLiteral("minutes"))
                              : platform::cli::count(seconds, QStringLiteral("second"), QStringLiteral("seconds"))));
    return true;
}

/** Starts the idle runner, detached, or says how to; one that runs already is left alone. */
bool startIdleRunner(const Options &options)
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface()->isServiceRegistered(idle::status::Service)) {
        say(options, QStringLiteral("The idle runner solvenna-idle runs already."));
        return true;
    }
    say(options, home::idleRunnerStart(QProcessEnvironment::systemEnvironment()));
    if (!options.start) {
        say(options, QStringLiteral("Start it now with: solvenna-idle &"));
        return true;
    }
    QProcess runner;
    runner.setProgram(options.idleRunner);
    runner.setStandardInputFile(QProcess::nullDevice());
    runner.setStandardOutputFile(QProcess::nullDevice());
    runner.setStandardErrorFile(QProcess::nullDevice());
    if (!runner.startDetached()) {
        tellProblems(
            {QStringLiteral("cannot start the idle runner %1: %2").arg(options.idleRunner, runner.errorString())});
        return false;
    }
    say(options, QStringLiteral("Started the idle runner %1.").arg(options.idleRunner));
    return true;
}

/**
 * The desktop entry's way into the setup dialog: a user without a home gets one laid out first;
 * a home that is there, whole or not, is the dialog's to judge (a missing settings file is its
 * message). Replaces this process with the program's "/c".
 */
int openSetup(Options options)
{
    // Options come by value, so this changes the local copy only. Problems of the layout still
    // reach standard error.
    options.quiet = true;
    // The result of layOut() is not looked at: the dialog opens even when part of the home could
    // not be made.
    if (!home::homeExists()) {
        layOut(options);
    }
    // Kept in a named variable because argv and execv() use its bytes until the process is
    // replaced; a temporary would be gone by then.
    const QByteArray program = QFile::encodeName(options.sources.program);
    // execv() takes pointers to non-const char, hence an array rather than a string literal. The
    // argument list must end with a null pointer.
    char c[] = "/c";
    char *const argv[] = {const_cast<char *>(program.constData()), c, nullptr};
    ::execv(program.constData(), argv);
    // Reached only when execv() failed, as on success it does not return.
    std::fprintf(stderr, "solvenna-setup-home: cannot run %s: %s\n", program.constData(), std::strerror(errno));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    // Its report goes to standard output, often a pipe whose reader may go first.
    platform::app::ignoreBrokenPipes();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("solvenna-setup-home"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Lays out the Solvenna home ($SOLVENNA_HOME, by default ~/.local/share/solvenna): the Windows directory with "
        "Solvenna.ini, system.ini, win.ini and the program as SSSOLVEN.SCR, the main folder with the help file, an "
        "empty image folder and drive D with the soundtracks. Makes only what is missing and never replaces a file. "
        "With --photos it imports the photos into the show and makes Solvenna the desktop's screen saver."));
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Show this help and exit."));
    const QCommandLineOption versionOption(QStringLiteral("version"), QStringLiteral("Show the version and exit."));
    const QString installed = QCoreApplication::applicationDirPath();
    const QString data = QDir::cleanPath(installed + QStringLiteral("/" SOLVENNA_DATA_FROM_BIN));
    const QCommandLineOption photosOption(
        QStringLiteral("photos"),
        QStringLiteral("Import the photos of this folder (or this photo) into the show, and make Solvenna the "
                       "desktop's saver. May be given more than once."),
        QStringLiteral("dir"));
    const QCommandLineOption startOption(QStringLiteral("start"),
                                         QStringLiteral("Start the idle runner (solvenna-idle) now, detached."));
    const QCommandLineOption quietOption(QStringLiteral("quiet"), QStringLiteral("Tell only what went wrong."));
    const QCommandLineOption openSetupOption(
        QStringLiteral("open-setup"),
        QStringLiteral("Lay out a home if there is none, quietly, then open the setup dialog (sssolven /c)."));
    const QCommandLineOption programOption(QStringLiteral("program"), QStringLiteral("The sssolven program to link."),
                                           QStringLiteral("path"), installed + QStringLiteral("/sssolven"));
    const QCommandLineOption helpFileOption(QStringLiteral("help-file"), QStringLiteral("The help file to copy."),
                                            QStringLiteral("path"), data + QStringLiteral("/SOLVENNA.HLP"));
    const QCommandLineOption cdOption(QStringLiteral("cd"),
                                      QStringLiteral("The CD folder with the soundtracks that drive D links to."),
                                      QStringLiteral("path"), data + QStringLiteral("/cd"));
    const QCommandLineOption idleOption(QStringLiteral("idle-runner"), QStringLiteral("The idle runner to start."),
                                        QStringLiteral("path"), installed + QStringLiteral("/solvenna-idle"));
    for (const QCommandLineOption *option :
         {&helpOption, &versionOption, &photosOption, &startOption, &quietOption, &openSetupOption, &programOption,
          &helpFileOption, &cdOption, &idleOption}) {
        parser.addOption(*option);
    }

    const bool parsed = parser.parse(QCoreApplication::arguments());
    // The parser reads every argument before it fails: --help and --version count even beside a wrong one.
    if (parser.isSet(helpOption)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(versionOption)) {
        std::printf("solvenna-setup-home %s\n", platform::cli::version());
        return 0;
    }
    if (!parsed || !parser.positionalArguments().isEmpty()) {
        const QString why = parsed
                                ? QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first())
                                : parser.errorText();
        std::fprintf(stderr, "solvenna-setup-home: %s\n%s\nTry 'solvenna-setup-home --help' for more.\n",
                     qPrintable(why), usage);
        return platform::cli::ExitUsage;
    }

    Options options;
    options.sources = {parser.value(programOption), parser.value(helpFileOption), parser.value(cdOption)};
    options.photos = parser.values(photosOption);
    options.idleRunner = parser.value(idleOption);
    options.start = parser.isSet(startOption);
    options.quiet = parser.isSet(quietOption);
    if (parser.isSet(openSetupOption)) {
        return openSetup(options);
    }

    QString imageDir;
    if (!layOut(options, &imageDir)) {
        return 1;
    }
    if (options.photos.isEmpty() && !options.start) {
        return 0;
    }
    int status = 0;
    if (!options.photos.isEmpty()) {
        status = importPhotos(options, imageDir);
        if (status == viewer::ExitUsage) {
            return status;
        }
        if (!chooseSolvenna(options, imageDir)) {
            return 1;
        }
    }
    if (!startIdleRunner(options)) {
        return 1;
    }
    return status;
}
