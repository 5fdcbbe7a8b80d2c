// The setup dialog with many pictures: opening until it takes input, and Add
// All / Remove All. Every figure is a median of several runs.
#include "setup/frmsetup.h"
#include "start/globals.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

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

/** An image folder of n pictures (empty files; the lists only read names) and a catalogue of `listed` of them. */
void makeFolder(const QString &folder, int n, int listed)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QByteArray catalogue;
    for (int i = 0; i < n; ++i) {
        // Spread over the alphabet, so that the sorted list does real work.
        const QString name = QStringLiteral("SLV%1").arg((i * 7919) % 10000, 4, 10, QLatin1Char('0'));
        QFile(folder + u'/' + name + QStringLiteral(".SVB")).open(QIODevice::WriteOnly);
        if (i < listed) {
            catalogue += name.toLatin1() + "\r\n";
        }
    }
    QFile f(folder + QStringLiteral("/Solvenna.dat"));
    if (f.open(QIODevice::WriteOnly)) {
        f.write(catalogue);
    }
}

std::unique_ptr<frmSetup> openDialog()
{
    auto dialog = std::make_unique<frmSetup>();
    dialog->show();
    if (!QTest::qWaitFor([&] { return dialog->isReady() || dialog->isUnloaded(); }, 60000)) {
        std::fprintf(stderr, "the dialog did not become ready\n");
    }
    return dialog;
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

    Globals &g = globals();
    g.ImageDir = QStringLiteral("C:\\IMAGES\\");
    g.IniPath = QStringLiteral("C:\\WINDOWS\\Solvenna.ini");
    g.Speed = 15;
    const QString folder = dir.filePath(QStringLiteral("home/c/images"));

    std::printf("%-48s %10s %10s  %s\n", "setup dialog", "median ms", "target ms", "growth");
    double base = 0;
    for (const int n : {500, 1000, 2000, 5000}) {
        makeFolder(folder, n, n / 5);
        std::unique_ptr<frmSetup> dialog;
        const double ms = medianMs(
            5, [&] { dialog = openDialog(); }, [&] { dialog.reset(); });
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
    auto dialog = openDialog();
    const double addAll = medianMs(
        7, [&] { dialog->cmdAvail[1]->click(); }, [&] { dialog->cmdShow[1]->click(); });
    const bool added = dialog->lstShow->count() == 5000;
    const double removeAll = medianMs(
        7, [&] { dialog->cmdShow[1]->click(); }, [&] { dialog->cmdAvail[1]->click(); });
    const bool removed = dialog->lstShow->count() == 0;
    std::printf("%-48s %10.1f %10s  %s\n", "Add All of 5000", addAll, "200", added ? "" : "LIST INCOMPLETE");
    std::printf("%-48s %10.1f %10s  %s\n", "Remove All of 5000", removeAll, "200", removed ? "" : "LIST NOT EMPTY");
    return 0;
}
