/*
 * Runs an import from the command line, from reading the arguments to choosing the exit status.
 * Arguments and the image folder are checked first, and a fault there returns before a job exists.
 * The ImportJob then works while a local event loop runs, and its signals drive the progress bar
 * and fill two lists: the pictures newly made, for the summary, and those with the ones already
 * there, for the show. Progress and complaints go to err, results to out, so that out can be
 * redirected alone.
 */
#include "terminal.h"

#include "imagefolder.h"
#include "importjob.h"
#include "photo.h"

#include "platform/process/commandline.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace viewer {

namespace {

// Converts to the locale's encoding and flushes at once: the bar ends without a newline, so a
// line-buffered stream would hold it back, and flushing keeps out and err in order when both are
// the same terminal.
void print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

/** A one-line bar redrawn in place; only on a terminal, where \r means something. */
class ProgressBar {
public:
    // When the stream is redirected to a file or pipe the bar stays hidden, and message() still
    // prints its plain lines.
    explicit ProgressBar(std::FILE *stream)
        : m_stream(stream)
        , m_shown(isatty(fileno(stream)) == 1)
    {
    }

    // Draws the bar over the last one, starting from the line's beginning. An empty job (total 0)
    // draws nothing, which also avoids dividing by zero.
    void update(int done, int total)
    {
        if (!m_shown || total == 0) {
            return;
        }
        constexpr int Width = 40;
        // Rounded down, so the bar is full only when all are done: 3 of 8 gives 3 * 40 / 8 = 15
        // marks and 25 blanks.
        const int filled = done * Width / total;
        m_line = QStringLiteral("\r[%1%2] %3/%4")
                     .arg(QString(filled, u'#'), QString(Width - filled, u' '))
                     .arg(done)
                     .arg(total);
        print(m_stream, m_line);
    }

    /** Prints text on a line of its own, the bar after it again. */
    void message(const QString &text)
    {
        // Blanks the bar before the text, since a text shorter than the bar would leave its end
        // standing. m_line's size counts the leading \r too, so the blanks reach one column past
        // the bar.
        if (m_shown && !m_line.isEmpty()) {
            print(m_stream, QStringLiteral("\r%1\r").arg(QString(m_line.size(), u' ')));
        }
        print(m_stream, text + u'\n');
        if (m_shown && !m_line.isEmpty()) {
            print(m_stream, m_line);
        }
    }

    // Leaves the bar standing and moves to a fresh line, so that what follows does not overwrite
    // it. With m_line cleared, a later message() draws no bar again.
    void end()
    {
        if (m_shown && !m_line.isEmpty()) {
            print(m_stream, QStringLiteral("\n"));
        }
        m_line.clear();
    }

private:
    std::FILE *m_stream;
    bool m_shown;
    // The bar as last drawn, its \r included, for message() to blank and repeat; empty before the
    // first update() and after end().
    QString m_line;
};

} // namespace

int runTerminal(const QStringList &arguments, std::FILE *out, std::FILE *err)
{
    const QString program = QStringLiteral("solvenna-viewer");
    const QString usage = QStringLiteral("Usage: solvenna-viewer [--dir FOLDER] [--jobs N] [--add-to-show] [--no-copies] "
                                         "[--recursive] [--] PHOTO|FOLDER...");
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Makes Solvenna screen saver pictures (SLVnnnn.SVB, SLVnnnn.PRV and SLVnnnn.SVH) from photos.\n"
                       "Started without arguments it opens its window. Names after -- are photos or folders, "
                       "even those beginning with a dash."));
    parser.addPositionalArgument(QStringLiteral("photos"), QStringLiteral("Photos, or folders of photos, to import."),
                                 QStringLiteral("photo|folder..."));
    const QCommandLineOption dirOption(
        {QStringLiteral("d"), QStringLiteral("dir")},
        QStringLiteral("The image folder to write to (default: IMG_DIR of Solvenna.ini)."), QStringLiteral("folder"));
    const QCommandLineOption jobsOption({QStringLiteral("j"), QStringLiteral("jobs")},
                                        QStringLiteral("Photos to work on at once (default: one per core)."),
                                        QStringLiteral("n"));
    const QCommandLineOption noCopiesOption(
        QStringLiteral("no-copies"),
        QStringLiteral("Keep no high-resolution copies (SLVnnnn.SVH) for large screens: less disk, faster import."));
    const QCommandLineOption recursiveOption({QStringLiteral("r"), QStringLiteral("recursive")},
                                             QStringLiteral("Read the photos of a folder's subfolders too."));
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Show this help and exit."));
    const QCommandLineOption showOption(
        QStringLiteral("add-to-show"),
        QStringLiteral("Add the new pictures to the show (its catalogue Solvenna.dat)."));
    const QCommandLineOption versionOption(QStringLiteral("version"), QStringLiteral("Show the version and exit."));
    parser.addOption(dirOption);
    parser.addOption(jobsOption);
    parser.addOption(showOption);
    parser.addOption(noCopiesOption);
    parser.addOption(recursiveOption);
    parser.addOption(helpOption);
    parser.addOption(versionOption);

    // The parser reads every argument before it fails: --help and --version count even beside a wrong one.
    const bool parsed = parser.parse(QStringList{program} + arguments);
    if (parser.isSet(helpOption)) {
        print(out, parser.helpText());
        return ExitOk;
    }
    if (parser.isSet(versionOption)) {
        print(out, QStringLiteral("%1 %2\n").arg(program, QString::fromLatin1(platform::cli::version())));
        return ExitOk;
    }
    // parse() only records what is wrong, where process() would print it and end the program
    // itself; this way the stream and the exit status are chosen here.
    if (!parsed) {
        print(err, QStringLiteral("%1: %2\n%3\nTry '%1 --help' for more.\n").arg(program, parser.errorText(), usage));
        return ExitUsage;
    }
    // 0 stands for no --jobs given; the check below refuses it as a typed value, so the two cannot
    // be confused.
    int threads = 0;
    if (parser.isSet(jobsOption)) {
        bool ok = false;
        threads = parser.value(jobsOption).toInt(&ok);
        // toInt() clears ok for text that is no number or does not fit an int; 0 and negative
        // numbers parse well and are caught by the second test.
        if (!ok || threads < 1) {
            print(err, QStringLiteral("%1: --jobs needs a number of at least 1\n").arg(program));
            return ExitUsage;
        }
    }

    QString folder;
    QString error;
    // A folder given with --dir wins, and the settings are then not read, so a missing or broken
    // Solvenna.ini does not matter.
    if (parser.isSet(dirOption)) {
        folder = parser.value(dirOption);
    } else if (!imageFolderFromSettings(&folder, &error)) {
        print(err, QStringLiteral("%1: %2; name the image folder with --dir.\n").arg(program, error));
        return ExitUsage;
    }
    if (!QFileInfo(folder).isDir()) {
        print(err, QStringLiteral("%1: the image folder %2 does not exist\n").arg(program, folder));
        return ExitUsage;
    }
    // access() also tells a read-only file system, which permission bits do not show.
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0) {
        print(err, QStringLiteral("%1: cannot write to the image folder %2: %3\n")
                       .arg(program, folder, QString::fromLocal8Bit(std::strerror(errno))));
        return ExitUsage;
    }

    // Named files are tried whatever their extension; folders give their photos, their subfolders' when asked.
    const Subfolders subfolders = parser.isSet(recursiveOption) ? Subfolders::Read : Subfolders::Skipped;
    QStringList photos;
    // Keeps the order of the arguments, with a folder's photos in its place. A name that does not
    // exist is no folder, so it is appended like a file and left for the job to report. Nothing
    // here removes a photo named twice.
    for (const QString &argument : parser.positionalArguments()) {
        if (QFileInfo(argument).isDir()) {
            photos += photosIn(argument, subfolders);
        } else {
            photos.append(argument);
        }
    }
    if (photos.isEmpty()) {
        print(err, QStringLiteral("%1: no photos to import (try --help)\n").arg(program));
        return ExitUsage;
    }

    // Threads and copies are set before start(). The handlers below capture locals by reference,
    // which holds because loop.exec() keeps this function from returning while the job works.
    ImportJob job(photos, folder);
    job.setThreads(threads);
    job.setCopies(!parser.isSet(noCopiesOption));
    ProgressBar bar(err);
    QStringList names;
    QStringList forShow; // the pictures of every photo given, new or there already, in their order
    QObject::connect(&job, &ImportJob::progress, [&bar](int done, int total) { bar.update(done, total); });
    QObject::connect(&job, &ImportJob::imported, [&](const QString &, const QString &name) {
        names.append(name);
        forShow.append(name);
    });
    QObject::connect(&job, &ImportJob::alreadyThere,
                     [&forShow](const QString &, const QString &name) { forShow.append(name); });
    QObject::connect(&job, &ImportJob::failed, [&](const QString &photo, const QString &reason) {
        // All strings go in with one arg() call, which replaces the markers in a single pass: a %2
        // inside a file name stays as it is, where chained calls would fill it.
        bar.message(QStringLiteral("%1: skipped %2: %3").arg(program, photo, reason));
    });
    QObject::connect(&job, &ImportJob::refused, [&](int count, const QString &reason) {
        bar.message(
            QStringLiteral("%1: %2 not imported: %3")
                .arg(program, platform::cli::count(count, QStringLiteral("photo"), QStringLiteral("photos")), reason));
    });
    QObject::connect(&job, &ImportJob::noted, [&](const QString &photo, const QString &note) {
        bar.message(QStringLiteral("%1: note: %2: %3").arg(program, photo, note));
    });
    QEventLoop loop;
    // The only way out of exec() below. Connected before start(), and finished has to arrive while
    // the loop runs, since a quit() before exec() is forgotten.
    QObject::connect(&job, &ImportJob::finished, &loop, &QEventLoop::quit);
    // Shows the empty bar at once, as the first photo may take a while.
    bar.update(0, job.total());
    job.start();
    loop.exec();
    // Has to come before the summary, which would otherwise continue the bar's line when out is
    // the same terminal.
    bar.end();

    const QString into = QDir::toNativeSeparators(QDir(folder).absolutePath());
    // Empty when there were none, so that the summary lines below simply lose the clause.
    const QString there
        = job.alreadyThereCount() == 0
              ? QString()
              : QStringLiteral("; %1 already there")
                    .arg(platform::cli::count(job.alreadyThereCount(), QStringLiteral("was"), QStringLiteral("were")));
    if (names.isEmpty()) {
        print(out, QStringLiteral("Imported no photos into %1%2.\n").arg(into, there));
    } else {
        // The plain count when every photo of the job was newly stored, otherwise the form "3 of 5
        // photos".
        const QString imported
            = names.size() == job.total()
                  ? platform::cli::count(names.size(), QStringLiteral("photo"), QStringLiteral("photos"))
                  : QStringLiteral("%1 of %2")
                        .arg(names.size())
                        .arg(platform::cli::count(job.total(), QStringLiteral("photo"), QStringLiteral("photos")));
        // The first and last name in the order the imported signals came, or the single name
        // alone.
        const QString range = names.size() == 1 ? names.first() : names.first() + QStringLiteral(" to ") + names.last();
        print(out, QStringLiteral("Imported %1 into %2 (%3)%4.\n").arg(imported, into, range, there));
    }
    // Stays true when the show was not asked for, so that the exit status then depends on the
    // photos alone.
    bool listed = true;
    // Photos there already go into the show too: a second run completes one that was cut short.
    if (parser.isSet(showOption) && !forShow.isEmpty()) {
        QString why;
        ShowChange change;
        listed = addToShow(folder, forShow, &why, &change);
        if (!listed) {
            print(err, QStringLiteral("%1: %2\n").arg(program, why));
        } else if (change.added > 0) {
            print(out,
                  QStringLiteral("Added %1 to the show.\n")
                      .arg(platform::cli::count(change.added, QStringLiteral("picture"), QStringLiteral("pictures"))));
        } else {
            print(out, QStringLiteral("The show has them all already.\n"));
        }
        // Pictures the show leaves out are reported only after a successful change; after a
        // failure the reason in why has been printed instead.
        const QString leftOut = leftOutOfTheShow(change.listed);
        if (listed && !leftOut.isEmpty()) {
            print(out, leftOut + u'\n');
        }
    }
    // With no failed photo only the show can spoil the status. A run whose photos were all there
    // already ends here with ExitOk, although names is empty.
    if (job.failedCount() == 0) {
        return listed ? ExitOk : ExitSomeFailed;
    }
    // No picture stored because the folder took none (full, say): nothing could be done.
    return names.isEmpty() && job.storeFailedCount() > 0 ? ExitUsage : ExitSomeFailed;
}

} // namespace viewer
