// The built saver on Xvfb over a long show, with the soundtrack looping:
// resident memory at the start, its peak and at the end, open descriptors,
// regions left alive after each reveal and the spread of the intervals
// between picture changes. Then the peak memory of a show through bad and
// bomb pictures against one of good pictures only.
//
// The timer interval comes from SOLVENNA_SOAK_INTERVAL_MS (the clamp with a
// soundtrack is 7 s a picture, which would make 1000 changes take two hours).
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include "support/bombs.h"


#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

// Creates missing parent folders first, so callers can name any path under a fresh home. An
// existing file is replaced, not appended to.
void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(bytes);
    }
}

// Gives the low size bytes of v, least significant first: le(1, 2) is 01 00 and le(16, 4) is 10 00
// 00 00. The scratch array holds four bytes, so size can be at most 4.
QByteArray le(quint32 v, int size)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b.left(size);
}

// Draws a smooth colour gradient and compresses it as a JPEG of quality 90. The seed shifts red by
// 30 a step, so pictures of the same size still differ.
QByteArray photoJpeg(int w, int h, int seed)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // The modulo keeps each channel within 0..255. With w = 768 and seed = 2, red starts
            // at 60 and reaches 199 + 60 = 259 at the right edge, which wraps to 3. Blue falls
            // from 160 to 61 and never wraps.
            line[x] = qRgb((x * 200 / w + seed * 30) % 256, (y * 220 / h) % 256, (160 - x * 100 / w + 256) % 256);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "jpeg", 90);
    return bytes;
}

/** One second of a 440 Hz tone, 22050 Hz mono 16-bit. */
QByteArray tone()
{
    const int rate = 22050;
    QByteArray samples(rate * 2, '\0');
    for (int i = 0; i < rate; ++i) {
        // A peak of 8000 stays well inside the 16-bit range. One second holds exactly 440 whole
        // cycles, so the wave joins up with its own start when it is looped.
        qToLittleEndian(static_cast<qint16>(8000 * std::sin(i * 440.0 * 2 * M_PI / rate)), samples.data() + 2 * i);
    }
    // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of the fmt chunk, 8 of the data
    // chunk's header, together 36, plus the samples. The fmt fields are PCM, one channel, the
    // sample rate, bytes per second, 2 bytes per frame and 16 bits per sample, in that order.
    return "RIFF" + le(36 + samples.size(), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(rate, 4)
           + le(rate * 2, 4) + le(2, 2) + le(16, 2) + "data" + le(samples.size(), 4) + samples;
}


// The folder tree for one run of the saver: settings, pictures, catalogue, optional soundtrack and
// the trace. The temporary folder goes when the object does, so a Home must outlive its saver
// process and all calls to events().
struct Home {
    QTemporaryDir dir;
    QString trace() const { return dir.filePath(QStringLiteral("trace.jsonl")); }
    QString images() const { return dir.filePath(QStringLiteral("c/solvenna/images/")); }

    /** pictures: name and bytes, in show order. */
    Home(const QList<QPair<QString, QByteArray>> &pictures, const QByteArray &settings, bool soundtrack)
    {
        // The two fixed lines name the DOS paths of the folders created here under c/. The
        // caller's settings follow as they are, so each of their lines must bring its own CR LF.
        write(dir.filePath(QStringLiteral("c/windows/Solvenna.ini")),
              "IMG_DIR=C:\\SOLVENNA\\IMAGES\r\nMAIN_DIR=C:\\SOLVENNA\r\n" + settings);
        QByteArray catalogue;
        // The catalogue lists the names without the .SVB extension, in the order of the list.
        for (const auto &[name, bytes] : pictures) {
            write(images() + name + QStringLiteral(".SVB"), bytes);
            catalogue += name.toLatin1() + "\r\n";
        }
        write(images() + QStringLiteral("Solvenna.dat"), catalogue);
        if (soundtrack) {
            write(images() + QStringLiteral("SndTrack.Wav"), tone());
        }
        QDir().mkpath(dir.filePath(QStringLiteral("run")));
        // startSaver() passes this folder as XDG_RUNTIME_DIR, which has to be accessible to its
        // owner alone.
        QFile::setPermissions(dir.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Reads the trace from its beginning at each call, so it can be polled while the saver is
    // still writing. A trace that does not exist yet gives an empty list. A half-written last line
    // parses to an empty object, matches no name and is picked up by a later call.
    QList<QJsonObject> events(const QString &name) const
    {
        QList<QJsonObject> found;
        QFile f(trace());
        if (f.open(QIODevice::ReadOnly)) {
            while (!f.atEnd()) {
                const QJsonObject e = QJsonDocument::fromJson(f.readLine()).object();
                if (e.value(QStringLiteral("ev")).toString() == name) {
                    found.append(e);
                }
            }
        }
        return found;
    }
};

/** A private Xvfb server; its display name is read back from -displayfd. */
class Display {
public:
    // If the pipe cannot be made or the server does not start, the name stays empty, which is how
    // soak() knows to skip its run.
    Display()
    {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        // Runs in the child between fork and exec, where the server drops its copy of the read
        // end. The write end stays open across exec, and its number is what -displayfd receives.
        m_server.setChildProcessModifier([fds] { ::close(fds[0]); });
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
        ::close(fds[1]);
        QByteArray number;
        char c = 0;
        // The read blocks until the server reports its number, so no separate wait for readiness
        // is needed. The parent has closed its own write end by now. Otherwise a server that exits
        // early would leave this read waiting for ever instead of returning 0. The bytes "99" and
        // a line feed become ":99".
        while (m_server.waitForStarted() && ::read(fds[0], &c, 1) == 1 && c != '\n') {
            number.append(c);
        }
        ::close(fds[0]);
        if (!number.isEmpty()) {
            m_name = QStringLiteral(":") + QString::fromLatin1(number);
        }
    }
    // The saver is a client of this server, so stop() has to run before the Display goes out of
    // scope.
    ~Display()
    {
        m_server.terminate();
        m_server.waitForFinished(5000);
    }
    QString name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};

QString program()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../src/app/sssolven");
}

/** A field of /proc/PID/status in MB (VmRSS, VmHWM). */
double statusMb(qint64 pid, const char *field)
{
    // Returns -1 when the process is gone or the field is missing, so a failed reading can't pass
    // for a small one. The kernel gives kB: 51200 becomes 50.0.
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QRegularExpression re(QString::fromLatin1(field) + QStringLiteral(":\\s+(\\d+) kB"));
    const auto match = re.match(QString::fromLatin1(f.readAll()));
    return match.hasMatch() ? match.captured(1).toDouble() / 1024 : -1;
}

int openFds(qint64 pid)
{
    // The entries are links whose targets are often sockets or pipes rather than files.
    // QDir::System keeps those in the listing, and without it they would be left out of the count.
    return static_cast<int>(QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                                .size());
}

// The caller owns the returned process and must hand it to stop(). The saver inherits this
// program's environment with the entries below added or replaced.
QProcess *startSaver(const Home &home, const Display &display, int intervalMs)
{
    auto *p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SOLVENNA_HOME"), home.dir.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.dir.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display.name());
    env.insert(QStringLiteral("SOLVENNA_AUTOANSWER"), QStringLiteral("1"));
    env.insert(QStringLiteral("SOLVENNA_TRACE"), home.trace());
    // SDL's dummy driver plays into nothing, so the soundtrack runs on machines without a sound
    // device.
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    env.insert(QStringLiteral("SOLVENNA_SOAK_INTERVAL_MS"), QString::number(intervalMs));
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(program(), {});
    // Waits so that processId() is valid for the /proc readings as soon as this returns.
    p->waitForStarted();
    return p;
}

// Asks the process to end, kills it after five seconds if need be, then frees it. Readings from
// /proc must be taken before this call, and p must not be used after it.
void stop(QProcess *p)
{
    p->terminate();
    if (!p->waitForFinished(5000)) {
        p->kill();
        p->waitForFinished();
    }
    delete p;
}

// Nearest rank, without interpolation; q runs from 0 (smallest) to 1 (largest). For five values, q
// = 0.95 gives 0.95 * 4 + 0.5 = 4.3, hence index 4, the largest. The vector is taken by value
// because it is sorted here. An empty one gives -1.
double percentile(std::vector<double> v, double q)
{
    if (v.empty()) {
        return -1;
    }
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

/** The show through `changes` picture changes; prints one table row. */
void soak(const char *what, const QByteArray &style, int changes, int intervalMs)
{
    Display display;
    if (display.name().isEmpty()) {
        std::printf("| %s | no Xvfb |\n", what);
        return;
    }
    QList<QPair<QString, QByteArray>> pictures;
    for (int i = 0; i < 12; ++i) {
        // Names run from SLV0000 to SLV0011. Every third picture is upright (2, 5, 8 and 11), so
        // the show keeps switching between the two shapes.
        pictures.append({QStringLiteral("SLV%1").arg(i, 4, 10, QLatin1Char('0')),
                         i % 3 == 2 ? photoJpeg(512, 768, i) : photoJpeg(768, 512, i)});
    }
    const Home home(pictures, style + "SPEED=1\r\nSOUND=1\r\n", true);
    QProcess *saver = startSaver(home, display, intervalMs);
    const qint64 pid = saver->processId();

    double startRss = -1;
    double endRss = -1;
    int fdMin = 1 << 30;
    int fdMax = 0;
    int startFds = -1;
    int endFds = -1;
    qsizetype seen = 0;
    QElapsedTimer clock;
    clock.start();
    // Stops once more than the wanted number of transitions is in the trace: 1000 changes need
    // 1001 events, as the first one has no predecessor. An hour is the upper limit.
    while (seen <= changes && saver->state() == QProcess::Running && clock.elapsed() < 3600 * 1000) {
        QThread::msleep(5);
        // Memory and descriptors are sampled only when the count has grown. Several reveals within
        // one poll share a single sample.
        const qsizetype now = home.events(QStringLiteral("transition")).size();
        if (now == seen) {
            continue;
        }
        seen = now;
        const double rss = statusMb(pid, "VmRSS");
        const int fds = openFds(pid);
        // The start values belong to the first reveal seen, not to the launch, so loading the
        // program and its first picture is not counted as growth.
        if (startRss < 0) {
            startRss = rss;
            startFds = fds;
        }
        endRss = rss;
        endFds = fds;
        fdMin = std::min(fdMin, fds);
        fdMax = std::max(fdMax, fds);
    }
    // VmHWM is the kernel's own high-water mark, so one reading at the end also covers peaks
    // between the samples. It has to come before stop(), when the /proc entry still exists.
    const double peak = statusMb(pid, "VmHWM");
    const bool alive = saver->state() == QProcess::Running;
    stop(saver);

    // Read again after the saver has stopped, so events written since the last poll are included
    // in the table.
    const auto transitions = home.events(QStringLiteral("transition"));
    int regionsMax = 0;
    for (const QJsonObject &e : transitions) {
        // An event without the field counts as -1 and so never raises the maximum, which starts at
        // 0.
        regionsMax = std::max(regionsMax, e.value(QStringLiteral("regions")).toInt(-1));
    }
    const auto placed = home.events(QStringLiteral("picture"));
    std::vector<double> gaps;
    // Differences between the times of neighbouring picture events: n events give n - 1 gaps, and
    // fewer than two leave the list empty, which percentile() reports as -1.
    for (qsizetype i = 1; i < placed.size(); ++i) {
        gaps.push_back(placed[i].value(QStringLiteral("t")).toDouble()
                       - placed[i - 1].value(QStringLiteral("t")).toDouble());
    }
    const qsizetype restarts = home.events(QStringLiteral("mci_done")).size();
    std::printf(
        "| %-26s | %5lld | %6.1f | %6.1f | %6.1f | %3d, %3d (%d..%d) | %7d | %5.0f / %5.0f / %5.0f / %5.0f ms | "
        "%5lld | %s |\n",
        what, static_cast<long long>(transitions.size()), startRss, peak, endRss, startFds, endFds, fdMin, fdMax,
        regionsMax, percentile(gaps, 0), percentile(gaps, 0.5), percentile(gaps, 0.95), percentile(gaps, 1),
        static_cast<long long>(restarts), alive ? "ran to the end" : "ENDED EARLY");
}

/** Peak resident memory over two passes through the pictures. */
double showPeak(const QList<QPair<QString, QByteArray>> &pictures, int *shown)
{
    Display display;
    // No soundtrack here, and the same style and speed for each catalogue, so the peaks differ
    // only by the pictures.
    const Home home(pictures, "STYLE=1\r\nSPEED=1\r\n", false);
    QProcess *saver = startSaver(home, display, 50);
    const qint64 pid = saver->processId();
    QElapsedTimer clock;
    clock.start();
    // Two passes through the catalogue: every file loaded twice.
    while (saver->state() == QProcess::Running && home.events(QStringLiteral("image")).size() < 2 * pictures.size()
           && clock.elapsed() < 120000) {
        QThread::msleep(20);
    }
    const double peak = statusMb(pid, "VmHWM");
    *shown = static_cast<int>(home.events(QStringLiteral("picture")).size());
    stop(saver);
    return peak;
}

// Measures the good pictures alone first, then the same three with one spoilt file at a time. Each
// spoilt file gets a fresh saver, so a higher peak can be put down to that file.
void badPictures()
{
    QList<QPair<QString, QByteArray>> good;
    for (int i = 0; i < 3; ++i) {
        good.append({QStringLiteral("SLV%1").arg(i, 4, 10, QLatin1Char('0')), photoJpeg(768, 512, i)});
    }
    QList<QPair<QString, QByteArray>> bad = good;
    const QByteArray jpeg = good[0].second;
    const QList<QPair<QString, QByteArray>> spoilt{
        {QStringLiteral("EMPTY00"), {}},
        {QStringLiteral("CUT0000"), jpeg.left(jpeg.size() / 2)},
        {QStringLiteral("NOISE00"), QByteArray(64 * 1024, '\x5a')},
        {QStringLiteral("TEXT000"), "SLV0000\r\nSLV0001\r\n"},
        {QStringLiteral("HEAD000"), bombs::pngOf(30000, 30000, false)},
        {QStringLiteral("PNGBIG0"), bombs::pngOf(30000, 30000, true)},
        {QStringLiteral("PNGCAP0"), bombs::pngOf(7000, 7000, true)},
        {QStringLiteral("GIFBIG0"), bombs::gifBomb(8000, 8000, 8000, 8000)},
        {QStringLiteral("GIFCAP0"), bombs::gifBomb(7000, 7000, 7000, 7000)},
    };
    std::printf("\nBad pictures: peak resident memory over two passes through the catalogue\n\n");
    std::printf("| %-56s | %8s | %5s |\n", "catalogue", "peak", "shown");
    std::printf("|%s|%s|%s|\n", QByteArray(58, '-').constData(), QByteArray(10, '-').constData(),
                QByteArray(7, '-').constData());
    int shown = 0;
    const double goodPeak = showPeak(good, &shown);
    std::printf("| %-56s | %5.1f MB | %5d |\n", "3 good 768 x 512 JPEGs", goodPeak, shown);
    for (const auto &[name, bytes] : spoilt) {
        QList<QPair<QString, QByteArray>> one = good;
        // Position 1 puts the spoilt file between good ones, giving SLV0000, EMPTY00, SLV0001,
        // SLV0002. The saver must get past it to reach the rest, and the shown column tells how
        // many pictures were placed.
        one.insert(1, {name, bytes});
        const double peak = showPeak(one, &shown);
        std::printf("| %-56s | %5.1f MB | %5d |\n",
                    qPrintable(QStringLiteral("the same and %1 (%2 bytes)").arg(name).arg(bytes.size())), peak, shown);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The optional arguments are the number of changes for whole pictures, then for wipes. Text
    // that is not a number becomes 0, which ends that show after its first reveal.
    const int changes = args.size() > 1 ? args[1].toInt() : 1000;
    const int wipes = args.size() > 2 ? args[2].toInt() : 100;
    std::printf("Soak: the saver on Xvfb 800 x 600, soundtrack (1 s) looping, timer 50 ms; memory in MB, "
                "descriptors sampled at every reveal\n\n");
    std::printf("| %-26s | %5s | %6s | %6s | %6s | %-18s | %7s | %-35s | %5s | %s |\n", "show", "revs", "RSS0", "peak",
                "RSSend", "fds first, last (range)", "regions", "gap min / median / p95 / max", "loops", "");
    std::printf("|----------------------------|-------|--------|--------|--------|---------------|---------|-----------"
                "--------------------------|-------|---|\n");
    soak("whole pictures (None)", "STYLE=1\r\n", changes, 50);
    soak("wipes (Random)", "STYLE=0\r\n", wipes, 50);
    badPictures();
    return 0;
}
