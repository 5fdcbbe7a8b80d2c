// Speed of the picture path and of the file copy, each against the tool or the
// plain Qt call that bounds it from below. Every figure is a median of several runs.
#include "components/imageman/imageman.h"
#include "components/utillib/utillib.h"
#include "platform/region.h"
#include "start/settings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPaintEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

double medianMs(int runs, const std::function<void()> &work)
{
    std::vector<double> times;
    times.reserve(static_cast<size_t>(runs));
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

/** Runs a program to its end, without a shell; @return false when it failed. */
bool run(const QStringList &command)
{
    std::vector<QByteArray> args;
    for (const QString &a : command) {
        args.push_back(a.toLocal8Bit());
    }
    std::vector<char *> argv;
    for (QByteArray &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/** Something like a photograph: smooth shading, edges and grain, so JPEG has real work. */
QImage photo(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QRandomGenerator random(1994);
    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int grain = static_cast<int>(random.bounded(24));
            const int band = ((x / 48 + y / 32) % 2) * 40;
            line[x] = qRgb(qBound(0, x * 200 / w + grain + band, 255), qBound(0, y * 220 / h + grain, 255),
                           qBound(0, 160 - x * 100 / w + grain - band / 2, 255));
        }
    }
    return image;
}

/** The plain way to get a rectangle of a picture onto a widget: one drawImage in paintEvent. */
class Blit : public QWidget {
public:
    explicit Blit(QImage image)
        : m_image(std::move(image))
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(m_image.size());
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        const QRect r = event->rect();
        painter.drawImage(r.topLeft(), m_image, r);
    }

private:
    QImage m_image;
};

struct Row {
    QString name;
    double ours = 0; ///< milliseconds
    QString reference;
    double theirs = 0; ///< milliseconds
    QString note;
};

QString duration(double ms)
{
    return ms < 0.1 ? QStringLiteral("%1 us").arg(ms * 1000, 0, 'f', 2) : QStringLiteral("%1 ms").arg(ms, 0, 'f', 3);
}

void print(const std::vector<Row> &rows)
{
    std::printf("| %-38s | %10s | %-26s | %10s | %6s | %s |\n", "measured (median)", "ours", "reference", "reference",
                "ratio", "note");
    std::printf("|%s|%s|%s|%s|%s|------|\n", QByteArray(40, '-').constData(), QByteArray(12, '-').constData(),
                QByteArray(28, '-').constData(), QByteArray(12, '-').constData(), QByteArray(8, '-').constData());
    for (const Row &r : rows) {
        std::printf("| %-38s | %10s | %-26s | %10s | %6.2f | %s |\n", qPrintable(r.name), qPrintable(duration(r.ours)),
                    qPrintable(r.reference), qPrintable(duration(r.theirs)), r.ours / r.theirs, qPrintable(r.note));
    }
}

// --- picture loading -----------------------------------------------------------

void loading(const QTemporaryDir &dir, std::vector<Row> &rows)
{
    const QString path = dir.filePath(QStringLiteral("SLV0001.SVB"));
    photo(768, 512).save(path, "jpeg", 90);
    const int runs = 31;

    ImageMan loader;
    ImageMan display;
    const auto ours = [&](int zoom) {
        return medianMs(runs, [&] {
            loader.setImageFile(path);
            display.setImageHandle(loader.ImageHandle());
            display.setZoomPercent(zoom);
            (void)display.displayImage();
            loader.setImageFile(QString());
            display.setImageHandle({});
        });
    };
    const double ours100 = ours(100);
    const double ours83 = ours(83);
    const double reader = medianMs(runs, [&] {
        QImageReader r(path);
        (void)r.read();
    });
    bool referencesRan = true;
    const double djpeg = medianMs(runs, [&] {
        referencesRan = run({QStringLiteral("djpeg"), QStringLiteral("-outfile"), QStringLiteral("/dev/null"), path})
                        && referencesRan;
    });
    const double spawn = medianMs(runs, [&] { referencesRan = run({QStringLiteral("true")}) && referencesRan; });

    QString size = QStringLiteral("768x512 JPEG, %1 KB").arg(QFileInfo(path).size() / 1024);
    if (!referencesRan) {
        size += QStringLiteral("; djpeg FAILED, reference invalid");
    }
    rows.push_back({QStringLiteral("load + hand over, zoom 100"), ours100, QStringLiteral("djpeg process"), djpeg,
                    size + QStringLiteral("; starting `true` costs %1 ms").arg(spawn, 0, 'f', 2)});
    rows.push_back({QStringLiteral("load + hand over + scale, zoom 83"), ours83, QStringLiteral("djpeg process"), djpeg,
                    QStringLiteral("smooth scale to 637x425 once")});

    // For a 640 x 480 screen: landscape at 83 %, portrait (512 x 768) at 62 %,
    // decoded at a reduced size while loading, against the whole decode and
    // smooth scale above; the look is compared pixel by pixel.
    const QString portraitPath = dir.filePath(QStringLiteral("SLV0002.SVB"));
    photo(512, 768).save(portraitPath, "jpeg", 90);
    const double djpegPortrait = medianMs(runs, [&] {
        referencesRan
            = run({QStringLiteral("djpeg"), QStringLiteral("-outfile"), QStringLiteral("/dev/null"), portraitPath})
              && referencesRan;
    });
    const auto reducedLoad = [&](const QString &file, int zoom, QImage *shown) {
        ImageMan reducing;
        reducing.setLoadZoom(zoom, zoom);
        const double t = medianMs(runs, [&] {
            reducing.setImageFile(file);
            display.setImageHandle(reducing.ImageHandle());
            display.setZoomPercent(zoom);
            *shown = display.displayImage();
            reducing.setImageFile(QString());
            display.setImageHandle({});
        });
        return t;
    };
    const auto wholeLoad = [&](const QString &file, int zoom) {
        loader.setImageFile(file);
        display.setImageHandle(loader.ImageHandle());
        display.setZoomPercent(zoom);
        const QImage shown = display.displayImage();
        loader.setImageFile(QString());
        display.setImageHandle({});
        return shown;
    };
    const auto difference = [](const QImage &a, const QImage &b) {
        if (a.size() != b.size()) {
            return QStringLiteral("SIZES DIFFER");
        }
        qint64 sum = 0;
        int worst = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y);
                const QRgb q = b.pixel(x, y);
                const int d
                    = qMax(qAbs(qRed(p) - qRed(q)), qMax(qAbs(qGreen(p) - qGreen(q)), qAbs(qBlue(p) - qBlue(q))));
                sum += d;
                worst = qMax(worst, d);
            }
        }
        return QStringLiteral("%1x%2, differs from the whole decode by %3 on average (of 255)")
            .arg(a.width())
            .arg(a.height())
            .arg(static_cast<double>(sum) / (qint64(a.width()) * a.height()), 0, 'f', 2);
    };
    QImage shown83;
    QImage shown62;
    const double reduced83 = reducedLoad(path, 83, &shown83);
    const double reduced62 = reducedLoad(portraitPath, 62, &shown62);
    const double wholeMs62 = medianMs(runs, [&] { (void)wholeLoad(portraitPath, 62); });
    rows.push_back({QStringLiteral("load for zoom 83, reduced decode"), reduced83, QStringLiteral("djpeg process"),
                    djpeg, difference(shown83, wholeLoad(path, 83))});
    rows.push_back({QStringLiteral("load for zoom 62, reduced decode"), reduced62,
                    QStringLiteral("djpeg process, 512x768"), djpegPortrait,
                    difference(shown62, wholeLoad(portraitPath, 62))});
    rows.push_back({QStringLiteral("load + scale, zoom 62, whole decode"), wholeMs62,
                    QStringLiteral("djpeg process, 512x768"), djpegPortrait,
                    QStringLiteral("without the reduced decode")});
    if (qEnvironmentVariableIsSet("SOLVENNA_BENCH_SHOTS")) {
        const QString shots = qEnvironmentVariable("SOLVENNA_BENCH_SHOTS");
        shown83.save(shots + QStringLiteral("/reduced83.png"));
        wholeLoad(path, 83).save(shots + QStringLiteral("/whole83.png"));
        shown62.save(shots + QStringLiteral("/reduced62.png"));
        wholeLoad(portraitPath, 62).save(shots + QStringLiteral("/whole62.png"));
    }
    rows.push_back({QStringLiteral("load + hand over, zoom 100"), ours100, QStringLiteral("QImageReader::read alone"),
                    reader, QStringLiteral("in-process decoder bound")});
    rows.push_back({QStringLiteral("QImageReader::read alone"), reader, QStringLiteral("djpeg minus process start"),
                    djpeg - spawn, QStringLiteral("decoder against decoder")});
}

// --- band repaint ------------------------------------------------------------

void bands(std::vector<Row> &rows, int zoom)
{
    const QImage picture = photo(768, 512);
    ImageMan display;
    display.resize(768, 512);
    display.setImageHandle(std::make_shared<const ImageMan::Picture>(ImageMan::Picture{picture, 16777216, {}, 100}));
    display.setZoomPercent(zoom);
    display.show();
    Blit blit(picture);
    blit.show();
    if (!QTest::qWaitForWindowExposed(&display) || !QTest::qWaitForWindowExposed(&blit)) {
        std::fprintf(stderr, "windows not exposed\n");
        return;
    }
    QApplication::processEvents();
    display.redraw();
    const int scalesBefore = display.scaleCount();
    // The cost of painting a band, without the frame clock that paces a wipe for the eye.
    const int framePeriod = platform::setFramePeriodUs(0);

    // One "From Top" wipe of the 768 x 512 display: 243 bands of 740 x 2.
    const auto wipeRegions = [&] {
        for (int p = 14; p <= 498; p += 2) {
            const platform::HRGN rgn = platform::CreateRectRgn(14, p, 754, p + 2);
            platform::InvalidateRgn(display.hWnd(), rgn, false);
            platform::DeleteObject(rgn);
            platform::UpdateWindow(display.hWnd());
        }
    };
    const auto wipeBlit = [&] {
        for (int p = 14; p <= 498; p += 2) {
            blit.repaint(QRect(14, p, 740, 2));
        }
    };
    QImage memory(768, 512, QImage::Format_RGB32);
    const QImage source = picture.convertToFormat(QImage::Format_RGB32);
    const auto wipeMemory = [&] {
        QPainter painter(&memory);
        for (int p = 14; p <= 498; p += 2) {
            painter.drawImage(QPoint(14, p), source, QRect(14, p, 740, 2));
        }
    };
    constexpr int steps = 243;
    const int runs = 25;
    wipeRegions();
    wipeBlit();
    const double regions = medianMs(runs, wipeRegions) / steps;
    const double plain = medianMs(runs, wipeBlit) / steps;
    const double inMemory = medianMs(runs, wipeMemory) / steps;
    const bool rescaled = display.scaleCount() != scalesBefore;
    platform::setFramePeriodUs(framePeriod);

    const QString name = QStringLiteral("740x2 band via region calls, zoom %1").arg(zoom);
    rows.push_back({name, regions, QStringLiteral("repaint + drawImage"), plain,
                    QStringLiteral("per band, wipe of %1 bands; rescaled during bands: %2")
                        .arg(steps)
                        .arg(rescaled ? QStringLiteral("YES") : QStringLiteral("no"))});
    if (zoom == 100) {
        rows.push_back({name, regions, QStringLiteral("drawImage into a QImage"), inMemory,
                        QStringLiteral("pixel copy alone, no window")});
    }
}

// --- file copy -----------------------------------------------------------------

void copying(const QTemporaryDir &dir, std::vector<Row> &rows)
{
    const QString source = dir.filePath(QStringLiteral("big.wav"));
    const QString target = dir.filePath(QStringLiteral("SNDTRACK.WAV"));
    {
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly)) {
            return;
        }
        QRandomGenerator random(50);
        QByteArray chunk(1 << 20, '\0');
        for (int i = 0; i < 50; ++i) {
            random.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
            f.write(chunk);
        }
    }
    const int runs = 9;
    int error = -1;
    const double fcopy = medianMs(runs, [&] {
        QFile::remove(target);
        utillib::FCopy(source, target, error);
    });
    const bool same = QFileInfo(target).size() == QFileInfo(source).size();
    bool referencesRan = true;
    const double cp = medianMs(runs, [&] {
        QFile::remove(target);
        referencesRan = run({QStringLiteral("cp"), source, target}) && referencesRan;
    });
    // FCopy syncs its copy to disk before it replaces the old file; so does this reference.
    const double cpSync = medianMs(runs, [&] {
        QFile::remove(target);
        referencesRan = run({QStringLiteral("cp"), source, target}) && referencesRan;
        referencesRan = run({QStringLiteral("sync"), target}) && referencesRan;
    });
    const QString check = QStringLiteral("error %1, size %2%3")
                              .arg(error)
                              .arg(same ? QStringLiteral("equal") : QStringLiteral("DIFFERS"))
                              .arg(referencesRan ? QString() : QStringLiteral("; cp FAILED, reference invalid"));
    rows.push_back({QStringLiteral("FCopy of 50 MB"), fcopy, QStringLiteral("cp process"), cp,
                    check + QStringLiteral("; cp does not sync")});
    rows.push_back({QStringLiteral("FCopy of 50 MB"), fcopy, QStringLiteral("cp, then sync of the copy"), cpSync,
                    QStringLiteral("both durable on disk")});
}

// --- settings reader -------------------------------------------------------------

/** Peak resident memory of this process in KiB (VmHWM), or -1. */
long peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}

/** Resets the peak to what is resident now, so that the next peak belongs to the next step alone. */
void resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}

/** Reads a settings file of 56 MB; run first, so that the peak memory is its own. */
void settings(const QTemporaryDir &dir, std::vector<Row> &rows, QStringList &notes)
{
    const QString ini = dir.filePath(QStringLiteral("home/c/windows/Solvenna.ini"));
    {
        QFile f(ini);
        if (!f.open(QIODevice::WriteOnly)) {
            return;
        }
        const QByteArray block = "[Solvenna]\r\nIMG_DIR=C:\\SOLVENNA\\IMAGES\\\r\nMAIN_DIR=C:\\SOLVENNA\\\r\n"
                                 "; a remark that the reader skips, as long as many are\r\nSTYLE=3\r\nSPEED=12\r\n";
        QByteArray chunk;
        while (chunk.size() < (1 << 20)) {
            chunk += block;
        }
        for (int i = 0; i < 56; ++i) {
            f.write(chunk);
        }
    }
    const double sizeMb = static_cast<double>(QFileInfo(ini).size()) / (1 << 20);

    resetPeakResident();
    const long before = residentKiB();
    bool ok = true;
    const double ours = medianMs(5, [&] { ok = LoadSettings() && ok; });
    const long peak = peakResidentKiB();
    bool referenceRan = true;
    const double awk = medianMs(5, [&] {
        // Splits every line at "=" and counts those with one, printing nothing.
        referenceRan = run({QStringLiteral("awk"), QStringLiteral("-F="), QStringLiteral("NF > 1 { n++ }"), ini})
                       && referenceRan;
    });
    rows.push_back({QStringLiteral("LoadSettings of %1 MB").arg(sizeMb, 0, 'f', 0), ours,
                    QStringLiteral("awk line split process"), awk,
                    ok && referenceRan ? QStringLiteral("line by line, both") : QStringLiteral("A RUN FAILED")});
    notes.append(QStringLiteral("LoadSettings of a %1 MB file: peak resident memory %2 KiB above the %3 KiB before it")
                     .arg(sizeMb, 0, 'f', 0)
                     .arg(peak >= 0 && before >= 0 ? peak - before : -1)
                     .arg(before));
}

} // namespace

int main(int argc, char **argv)
{
    qunsetenv("SOLVENNA_TRACE");
    QTemporaryDir dir;
    if (!dir.isValid()) {
        return 1;
    }
    // Paths resolve below a home of our own, never the user's.
    qputenv("SOLVENNA_HOME", dir.filePath(QStringLiteral("home")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
    QDir().mkpath(dir.filePath(QStringLiteral("home/c/windows")));
    QApplication app(argc, argv);

    std::vector<Row> rows;
    QStringList notes;
    settings(dir, rows, notes);
    loading(dir, rows);
    bands(rows, 100);
    bands(rows, 83);
    copying(dir, rows);
    print(rows);
    for (const QString &note : std::as_const(notes)) {
        std::printf("\n%s\n", qPrintable(note));
    }
    return 0;
}
