// The setup dialog with many pictures: opening until it takes input, Add All /
// Remove All, and the built program's dialog from its process start with a
// full folder. Every figure is a median of several runs. An argument names
// another build of the program to time in place of this build's.
#include "setup/frmsetup.h"
#include "start/programsettings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

double medianMs(int runs, const std::function<void()> &work, const std::function<void()> &prepare = {})
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        if (prepare) {
            prepare();
        }
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

/**
 * An image folder of n pictures, each a .SVB with its .PRV (empty files; the
 * lists only read names), and a catalogue of `listed` of them.
 */
void makeFolder(const QString &folder, int n, int listed)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QByteArray catalogue;
    for (int i = 0; i < n; ++i) {
        // Spread over the alphabet (and created out of order), so that the sorted list does real work.
        const int number = n == 9999 ? (i * 7919) % 9999 + 1 : (i * 7919) % 10000;
        const QString name = QStringLiteral("SLV%1").arg(number, 4, 10, QLatin1Char('0'));
        QFile(folder + u'/' + name + QStringLiteral(".SVB")).open(QIODevice::WriteOnly);
        QFile(folder + u'/' + name + QStringLiteral(".PRV")).open(QIODevice::WriteOnly);
        if (i < listed) {
            catalogue += name.toLatin1() + "\r\n";
        }
    }
    QFile f(folder + QStringLiteral("/Solvenna.dat"));
    if (f.open(QIODevice::WriteOnly)) {
        f.write(catalogue);
    }
}

std::unique_ptr<frmSetup> openDialog(const Settings &settings)
{
    auto dialog = std::make_unique<frmSetup>(settings);
    dialog->show();
    if (!QTest::qWaitFor([&] { return dialog->isReady() || dialog->isUnloaded(); }, 60000)) {
        std::fprintf(stderr, "the dialog did not become ready\n");
    }
    return dialog;
}

/** Whether the trace file holds the setup dialog's ready event. */
bool traceHasReady(const QString &trace)
{
    QFile file(trace);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray bytes = file.readAll();
    return bytes.contains("\"event\":\"ready\",\"name\":\"frmSetup\"");
}

/**
 * Milliseconds from starting `program /c` until its trace shows the setup
 * dialog ready (offscreen), median of runs; -1 when it never got there.
 */
double readyFromStart(const QString &program, const QString &home, const QString &runtime, int runs)
{
    const QString trace = home + QStringLiteral("/ready.trace");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SOLVENNA_HOME"), home);
    env.insert(QStringLiteral("SOLVENNA_TRACE"), trace);
    env.insert(QStringLiteral("SOLVENNA_AUTOANSWER"), QStringLiteral("1"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QFile::remove(trace);
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProgram(program);
        process.setArguments({QStringLiteral("/c")});
        QElapsedTimer timer;
        timer.start();
        process.start();
        bool ready = false;
        while (!(ready = traceHasReady(trace)) && timer.elapsed() < 20000 && process.state() != QProcess::NotRunning) {
            QThread::usleep(500);
        }
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        process.kill();
        process.waitForFinished();
        if (!ready) {
            return -1;
        }
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qunsetenv("SOLVENNA_TRACE");
    qputenv("SOLVENNA_AUTOANSWER", "1");
    QTemporaryDir dir;
    if (!dir.isValid()) {
        return 1;
    }
    qputenv("SOLVENNA_HOME", dir.filePath(QStringLiteral("home")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
    QApplication app(argc, argv);

    Settings settings;
    settings.ImageDir = QStringLiteral("C:\\IMAGES\\");
    settings.IniPath = QStringLiteral("C:\\WINDOWS\\Solvenna.ini");
    settings.Speed = 15;
    const QString folder = dir.filePath(QStringLiteral("home/c/images"));

    std::printf("%-48s %10s %10s  %s\n", "setup dialog", "median ms", "target ms", "growth");
    double base = 0;
    for (const int n : {500, 1000, 2000, 5000, 9999}) {
        makeFolder(folder, n, n / 5);
        std::unique_ptr<frmSetup> dialog;
        const double ms = medianMs(
            5, [&] { dialog = openDialog(settings); }, [&] { dialog.reset(); });
        const bool complete = dialog && dialog->lstAvail->count() == n && dialog->lstShow->count() == n / 5;
        const double nlogn = n * std::log2(static_cast<double>(n));
        if (base == 0) {
            base = ms / nlogn;
        }
        std::printf("%-48s %10.1f %10s  %.2f x n log n of 500%s\n",
                    qPrintable(QStringLiteral("open: %1 pictures, catalogue of %2").arg(n).arg(n / 5)), ms,
                    n == 5000 ? "1000" : "-", (ms / nlogn) / base, complete ? "" : "; LISTS INCOMPLETE");
    }

    makeFolder(folder, 5000, 1000);
    auto dialog = openDialog(settings);
    const double addAll = medianMs(
        7, [&] { dialog->cmdAvail[1]->click(); }, [&] { dialog->cmdShow[1]->click(); });
    const bool added = dialog->lstShow->count() == 5000;
    const double removeAll = medianMs(
        7, [&] { dialog->cmdShow[1]->click(); }, [&] { dialog->cmdAvail[1]->click(); });
    const bool removed = dialog->lstShow->count() == 0;
    std::printf("%-48s %10.1f %10s  %s\n", "Add All of 5000", addAll, "200", added ? "" : "LIST INCOMPLETE");
    std::printf("%-48s %10.1f %10s  %s\n", "Remove All of 5000", removeAll, "200", removed ? "" : "LIST NOT EMPTY");
    dialog.reset();

    // The whole program: SLV0001 to SLV9999, each with its preview, all of them in the catalogue.
    const QString program = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                     : QCoreApplication::applicationDirPath() + QStringLiteral("/../src/app/sssolven");
    const QString home = dir.filePath(QStringLiteral("home"));
    makeFolder(folder, 9999, 9999);
    QFile ini(dir.filePath(QStringLiteral("home/c/windows/Solvenna.ini")));
    QDir().mkpath(QFileInfo(ini).absolutePath());
    if (ini.open(QIODevice::WriteOnly)) {
        ini.write("[Solvenna]\r\nIMG_DIR=C:\\IMAGES\\\r\nMAIN_DIR=C:\\SOLVENNA\\\r\nCD_DIR=C:\\CD\\\r\n"
                  "STYLE=2\r\nSPEED=15\r\nSOUND=0\r\n");
        ini.close();
    }
    const double ready = readyFromStart(program, home, dir.path(), 9);
    std::printf("%-48s %10.1f %10s  %s\n", "ready from process start: 9999 pictures", ready, "300",
                ready < 0 ? "NEVER READY" : "");
    return 0;
}
