// The saver on a real X display (Xvfb, 800 x 600 and 640 x 480, and filling
// 1920 x 1080 and 3840 x 2160), each figure beside its reference from the same
// run: time to the first picture against feh, CPU while a picture stands, peak
// memory over a long show, and how long each wipe takes.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include "components/imageman/resample.h"
#include "import/photo.h"
#include "jpeg/jpegwrite.h"
#include "support/detail.h"
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

/** An Xvfb server with a black root window. */
class Display {
public:
    // The server picks a free display number itself and reports it through the pipe (-displayfd),
    // so no number has to be guessed beside other X servers. m_connection stays null when the
    // pipe, the server or the connection fails, and pixel() and grab() use it unchecked, so a
    // caller must test ok() first.
    explicit Display(const QString &screen)
    {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        // Runs in the child between fork and exec: the child keeps the write end, whose number is
        // on its command line, and drops the read end it has no use for.
        m_server.setChildProcessModifier([fds] { ::close(fds[0]); });
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-screen"),
                        QStringLiteral("0"), screen, QStringLiteral("-br"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
        ::close(fds[1]);
        // The parent's copy of the write end is closed by now, so a server that dies early gives
        // end of file here and the loop ends with an empty number. With that copy still open,
        // read() would block for good. A server that comes up writes its digits and a newline:
        // "99\n" becomes ":99".
        QByteArray number;
        char c = 0;
        while (m_server.waitForStarted() && ::read(fds[0], &c, 1) == 1 && c != '\n') {
            number.append(c);
        }
        ::close(fds[0]);
        if (!number.isEmpty()) {
            m_name = QStringLiteral(":") + QString::fromLatin1(number);
            m_connection = xcb_connect(m_name.toLocal8Bit().constData(), nullptr);
            // xcb_connect hands back an object even when it fails, so the error has to be asked
            // for, and a failed connection must still be released with xcb_disconnect. Setting it
            // to null is what makes ok() false.
            if (xcb_connection_has_error(m_connection)) {
                xcb_disconnect(m_connection);
                m_connection = nullptr;
            }
        }
    }
    ~Display()
    {
        if (m_connection) {
            xcb_disconnect(m_connection);
        }
        // The server gets 5 seconds to leave by itself; one that still runs after that is killed
        // by the QProcess destructor.
        m_server.terminate();
        m_server.waitForFinished(5000);
    }
    bool ok() const { return m_connection != nullptr; }
    QString name() const { return m_name; }

    /** The colour on the screen at x, y now. */
    QRgb pixel(int x, int y) const
    {
        // Reading the root window gives what is visible on the screen, whichever client drew it.
        // That is why the same test works for the saver, feh and the plain Qt window.
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        xcb_get_image_reply_t *reply
            = xcb_get_image_reply(m_connection,
                                  xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root,
                                                static_cast<int16_t>(x), static_cast<int16_t>(y), 1, 1, ~0u),
                                  nullptr);
        QRgb value = 0;
        if (reply && xcb_get_image_data_length(reply) >= 4) {
            // At depth 24 a pixel comes as four bytes in the order blue, green, red, padding.
            const uint8_t *p = xcb_get_image_data(reply);
            value = qRgb(p[2], p[1], p[0]);
        }
        std::free(reply);
        // The alpha that qRgb sets is cut off. A failed read comes back as 0, the same as black,
        // so a caller that waits for a colour just goes on polling.
        return value & 0xffffff;
    }

    /** The screen's pixels in area now, RGB32; null when they cannot be read. */
    QImage grab(const QRect &area) const
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        QImage image(area.size(), QImage::Format_RGB32);
        // A few rows at a time: one request may not carry a whole 4K screen.
        for (int top = 0; top < area.height(); top += 64) {
            // The last strip is shorter where the height is no multiple of 64: 2160 rows make 33
            // strips of 64 and one of 48. A full strip 3840 pixels wide is 983040 bytes.
            const int rows = qMin(64, area.height() - top);
            xcb_get_image_reply_t *reply = xcb_get_image_reply(
                m_connection,
                xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<int16_t>(area.x()),
                              static_cast<int16_t>(area.y() + top), static_cast<uint16_t>(area.width()),
                              static_cast<uint16_t>(rows), ~0u),
                nullptr);
            // A missing or short reply gives up the whole picture. The image was created with
            // undefined contents, so keeping the strips read so far would leave random rows below
            // them. free() accepts the null of a missing reply.
            if (!reply || xcb_get_image_data_length(reply) < area.width() * rows * 4) {
                std::free(reply);
                return {};
            }
            const uint8_t *p = xcb_get_image_data(reply);
            for (int y = 0; y < rows; ++y) {
                // The reply packs its rows at width * 4 bytes without gaps, while the image has
                // its own line addresses, so each row is placed through scanLine. The pixel layout
                // is already that of RGB32 and needs no conversion.
                std::memcpy(image.scanLine(top + y), p + qsizetype(y) * area.width() * 4, size_t(area.width()) * 4);
            }
            std::free(reply);
        }
        return image;
    }

private:
    QProcess m_server;
    QString m_name;
    xcb_connection_t *m_connection = nullptr;
};

// JPEG coding and scaling shift colours a little, so each channel may be off by up to 23: a red of
// 30 matches 53 but not 54. Alpha is not compared, which matters because pixel() returns none.
bool near(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) < 24 && qAbs(qGreen(a) - qGreen(b)) < 24 && qAbs(qBlue(a) - qBlue(b)) < 24;
}

/** Something like a photograph, with a flat top band and centre to look for on the screen. */
QImage photo(int w, int h, int seed)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // The seed moves the red ramp by 30 a step, so that successive pictures differ outside
            // the flat marks; the remainders keep each channel within 0 to 255.
            line[x] = qRgb((x * 200 / w + seed * 30) % 256, (y * 220 / h) % 256, (160 - x * 100 / w + 256) % 256);
        }
    }
    QPainter painter(&image);
    // The timing tests wait for these two flat marks, so their colours must stay equal to the
    // `top` and `centre` values used there. At 768 x 512 the red band covers rows 0 to 39 and the
    // green square x 324 to 443, y 196 to 315, which leaves about 60 pixels around the centre for
    // small differences in placement.
    painter.fillRect(0, 0, w, 40, QColor(230, 30, 30));
    painter.fillRect(w / 2 - 60, h / 2 - 60, 120, 120, QColor(30, 230, 30));
    painter.end();
    return image;
}

/** A picture as the viewer writes it: quality 90, its colour kept at every pixel. */
QByteArray pictureJpeg(int w, int h, int seed)
{
    return imageman::encodeJpeg(photo(w, h, seed), 90, imageman::JpegRestarts::None, imageman::JpegChroma::Full);
}

// Creates the parent folders as needed and replaces a file that is already there; memory() relies
// on the latter when it rewrites the settings for its second show.
void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(bytes);
    }
}

/**
 * The high-resolution copy of picture `seed` as the viewer keeps it for a
 * 6000 x 4000 photo: 3000 x 2000, restart markers at every row; made once per run.
 */
const QByteArray &copyJpeg(int seed)
{
    // Drawing and encoding six million pixels is slow, and the filled tests build a new Home for
    // every run, so each seed is encoded once and kept. The reference points into the hash, where
    // a later insertion may move the values: use it before asking for another seed.
    static QHash<int, QByteArray> made;
    auto found = made.find(seed);
    if (found == made.end()) {
        found = made.insert(seed, imageman::encodeJpeg(photo(3000, 2000, seed), viewer::CopyQuality,
                                                       imageman::JpegRestarts::EveryRow));
    }
    return *found;
}

/** A 16-bit mono PCM wave file of `seconds` of silence at 22050 Hz. */
QByteArray silentWave(int seconds)
{
    const quint32 rate = 22050;
    // Two bytes per mono sample: 2 seconds make 22050 * 2 * 2 = 88200 bytes of samples.
    const quint32 data = rate * 2 * static_cast<quint32>(seconds);
    QByteArray out;
    // Appends the lowest `bytes` bytes of v, least significant first, as the wave format wants
    // them: le(22050, 4) gives the bytes 22 56 00 00 in hexadecimal.
    const auto le = [&out](quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out.append(static_cast<char>((v >> (8 * i)) & 0xff));
        }
    };
    out.append("RIFF");
    // The size field counts what follows it: 4 bytes of "WAVE", 24 of the format chunk, 8 of the
    // data chunk's header and then the samples, hence 36 + data.
    le(36 + data, 4);
    out.append("WAVEfmt ");
    le(16, 4);
    le(1, 2); // PCM
    le(1, 2); // mono
    le(rate, 4);
    le(rate * 2, 4);
    le(2, 2);
    le(16, 2);
    out.append("data");
    le(data, 4);
    out.append(QByteArray(static_cast<qsizetype>(data), '\0'));
    return out;
}


/** A Solvenna home with `count` pictures and the given settings lines; with copies, each has its .SVH. */
struct Home {
    // The folder is deleted together with the Home, so the Home has to outlive the processes that
    // use it. The tests declare it before the QProcess, which is then destroyed first.
    QTemporaryDir dir;
    QString trace() const { return dir.filePath(QStringLiteral("trace.jsonl")); }
    // The trailing slash is needed, since callers append file names directly.
    QString images() const { return dir.filePath(QStringLiteral("c/solvenna/images/")); }

    Home(int count, const QByteArray &settings, bool copies = false)
    {
        write(dir.filePath(QStringLiteral("c/windows/Solvenna.ini")),
              "IMG_DIR=C:\\SOLVENNA\\IMAGES\r\nMAIN_DIR=C:\\SOLVENNA\r\n" + settings);
        QByteArray catalogue;
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("SLV%1").arg(i, 4, 10, QLatin1Char('0'));
            write(images() + name + QStringLiteral(".SVB"), pictureJpeg(768, 512, i));
            if (copies) {
                write(images() + name + QStringLiteral(".SVH"), copyJpeg(i));
            }
            catalogue += name.toLatin1() + "\r\n";
        }
        write(images() + QStringLiteral("Solvenna.dat"), catalogue);
        // This folder serves as XDG_RUNTIME_DIR, which by its specification must be accessible to
        // its owner alone; Qt warns about other permissions.
        QDir().mkpath(dir.filePath(QStringLiteral("run")));
        QFile::setPermissions(dir.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    /**
     * The first picture's bytes under a ".jpg" name, for feh: given the
     * program's own extension it tries each of its loaders in turn first.
     */
    QString jpegCopy(const QString &extension = QStringLiteral(".SVB")) const
    {
        const QString copy = dir.filePath(QStringLiteral("SLV0000") + extension + QStringLiteral(".jpg"));
        // Copied on the first call and reused afterwards. The extension stays in the name, so the
        // copies of the .SVB and the .SVH do not collide: SLV0000.SVB.jpg and SLV0000.SVH.jpg.
        if (!QFileInfo::exists(copy)) {
            QFile::copy(images() + QStringLiteral("SLV0000") + extension, copy);
        }
        return copy;
    }

    // Starts from the benchmark's own environment and points the program at this home and at the
    // given display. Without tracing the variable is taken out, not just left unset here, since
    // the benchmark itself may have been started with it, and the untraced timings would then
    // include the cost of the trace.
    QProcessEnvironment environment(const Display &display, bool traced) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SOLVENNA_HOME"), dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display.name());
        env.insert(QStringLiteral("SOLVENNA_AUTOANSWER"), QStringLiteral("1"));
        if (traced) {
            env.insert(QStringLiteral("SOLVENNA_TRACE"), trace());
        } else {
            env.remove(QStringLiteral("SOLVENNA_TRACE"));
        }
        return env;
    }

    // Parses the whole trace anew on each call, so it can be polled while the program still
    // writes. A last line that is only half written fails to parse, gives an empty object and is
    // passed over; the next call finds it complete. Without a trace file the list is empty.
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

QString program()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../src/app/sssolven");
}

/** The empty full-screen Qt window, built beside this benchmark. */
QString qtFloor()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/solvenna_qtfloor");
}

// Asks first and kills after 3 seconds, and returns once the process is gone. The tests share one
// display between successive programs, so a window left standing would already show the colour the
// next msUntil() waits for.
void stop(QProcess &process)
{
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished();
    }
}

/** Milliseconds from starting the command until the pixel at x, y shows colour; -1 after 10 s. */
double msUntil(const Display &display, QProcess &process, const QString &command, const QStringList &arguments, int x,
               int y, QRgb colour)
{
    // The clock starts before the process, so the figure includes the process start and the
    // loading of its libraries.
    QElapsedTimer clock;
    clock.start();
    process.start(command, arguments);
    // Polls without a pause: each look is a round trip to the X server, which sets the resolution
    // of the figure, and a sleep would be added to the measured time. A program that cannot start
    // simply runs into the 10 seconds.
    while (clock.elapsed() < 10000) {
        if (near(display.pixel(x, y), colour)) {
            return static_cast<double>(clock.nsecsElapsed()) / 1e6;
        }
    }
    return -1;
}

// Takes a copy because it sorts. With an even count the upper of the two middle values is taken:
// index 2 of 4. A run that failed holds -1 and sorts to the front, so of 7 runs four failures make
// the median itself -1, which ms() prints as FAILED.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

/** Waits (without spinning) until the predicate holds or ms have passed. */
bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) {
            return false;
        }
        // The predicates here read trace files and /proc, so 20 ms between looks keeps this
        // process from competing for the CPU with the program it watches. A condition may be
        // noticed that much late, which is why msUntil() does not use this.
        QThread::msleep(20);
    }
    return true;
}

// User and system time the process has used since its start, in clock ticks; -1 when the process
// does not exist or its line is too short.
qint64 cpuTicks(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray stat = f.readAll();
    // The second field is the program's name in parentheses and may itself hold spaces or
    // parentheses, so the line is split only behind the last ')'. The list then begins with field
    // 3, the state, which puts field 14 at index 11.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // utime and stime: fields 14 and 15 of the whole line, 12 and 13 after the name.
    return fields.size() > 13 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

// VmHWM is the kernel's own high-water mark of the resident memory, so a peak between two reads is
// not lost. It has to be read while the process lives. The kernel reports kB: 61440 gives 60 MB.
// -1 stands for no figure.
double peakMb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QRegularExpression hwm(QStringLiteral("VmHWM:\\s+(\\d+) kB"));
    const auto match = hwm.match(QString::fromLatin1(f.readAll()));
    return match.hasMatch() ? match.captured(1).toDouble() / 1024 : -1;
}

/** CPU time used over `seconds`, as a percentage of one core. */
double cpuPercent(qint64 pid, int seconds)
{
    // Whole ticks limit the resolution: at the usual 100 ticks a second, one tick in 10 seconds is
    // 0.1 %, and 3 ticks give 100 * 3 / 100 / 10 = 0.3 %. The wait blocks this thread, and the
    // process is measured from outside.
    const qint64 before = cpuTicks(pid);
    QThread::sleep(static_cast<unsigned long>(seconds));
    const qint64 after = cpuTicks(pid);
    return before < 0 || after < 0 ? -1 : 100.0 * static_cast<double>(after - before) / sysconf(_SC_CLK_TCK) / seconds;
}

// The column widths must agree with those of the heading that main() prints.
void row(const char *what, const QString &ours, const QString &reference, const QString &ratio, const QString &note)
{
    std::printf("| %-44s | %12s | %-34s | %7s | %s |\n", what, qPrintable(ours), qPrintable(reference),
                qPrintable(ratio), qPrintable(note));
}

// Negative times are the mark of a failed run throughout this benchmark, so they are turned into a
// word here instead of being printed as a figure.
QString ms(double v)
{
    return v < 0 ? QStringLiteral("FAILED") : QStringLiteral("%1 ms").arg(v, 0, 'f', 1);
}

// ------------------------------------------------------------------------------------

/**
 * Where the time to the first picture goes, from traced runs: the trace's
 * times count from the program's first code (its static initialisation), so
 * the time before it is the run's total (process start to pixels seen) less
 * the trace time of the reveal's end.
 */
class FirstPictureSplit {
public:
    /** The runs fill the screen from the pictures' copies. */
    explicit FirstPictureSplit(bool filled = false)
        : m_filled(filled)
    {
    }

    // Takes one traced run, with its home still in place, and files the time between neighbouring
    // events under its part. A run that lacks one of the events, or did not reach its pixel, is
    // counted as failed and adds nothing, so that the parts hold the same runs.
    void add(const Home &home, double totalMs)
    {
        const auto at = [&](const char *name) {
            const QList<QJsonObject> found = home.events(QString::fromLatin1(name));
            return found.isEmpty() ? -1.0 : found.first().value(QStringLiteral("t")).toDouble();
        };
        const double settings = at("settings");
        const double shown = at("grab");
        const double decoded = at("image");
        // Filling the screen, the picture is placed once the copy is fitted to the display.
        const double placed = m_filled ? at("picture") : decoded;
        const double onScreen = at("transition");
        if (totalMs < 0 || settings < 0 || shown < 0 || decoded < 0 || placed < 0 || onScreen < 0) {
            ++m_failed;
            return;
        }
        // The first six parts add up to the total. With a total of 300 ms and events at 20, 60,
        // 90, 110 and 150, they are 150, 20, 40, 30, 20 and 40. Not filled, placed equals decoded,
        // so the fifth is 0.
        m_parts[0].push_back(totalMs - onScreen);
        m_parts[1].push_back(settings);
        m_parts[2].push_back(shown - settings);
        m_parts[3].push_back(decoded - shown);
        m_parts[4].push_back(placed - decoded);
        m_parts[5].push_back(onScreen - placed);
        m_parts[6].push_back(totalMs);
    }

    void print() const
    {
        static const char *const names[] = {
            "  process start -> first code",
            "  first code -> settings read",
            "  settings -> window shown (input grabbed)",
            "  window shown -> picture decoded",
            "  picture decoded -> copy fitted, placed",
            "  placed -> first update on screen",
            "  total, traced",
        };
        for (int i = 0; i < 7; ++i) {
            // Without a fitted copy this part is 0 by construction, so its row is left out.
            if (i == 4 && !m_filled) {
                continue;
            }
            // Each row is the median of its own part, so the printed rows need not add up exactly
            // to the printed total. The note, with the number of failed runs, goes on the first
            // row.
            row(names[i], ms(median(m_parts[i])), {}, {},
                i == 0 ? QStringLiteral("split of traced runs (trace times in whole ms)%1")
                             .arg(m_failed ? QStringLiteral("; %1 RUNS WITHOUT A TRACE").arg(m_failed) : QString())
                       : QString());
        }
    }

private:
    bool m_filled;
    // Indexed in step with the names in print(): six stretches in the order they happen, then the
    // total.
    std::vector<double> m_parts[7];
    int m_failed = 0;
};

// Measures five things in turn within each round, not one after another in blocks, so that a
// machine growing slower or faster during the test touches all of them alike. Each saver run has a
// new home and so starts from the same state.
void firstPicture()
{
    Display display(QStringLiteral("800x600x24"));
    if (!display.ok()) {
        row("first picture", QStringLiteral("no Xvfb"), {}, {}, {});
        return;
    }
    const QRgb centre = qRgb(30, 230, 30);
    const QRgb top = qRgb(230, 30, 30);
    constexpr int runs = 7;
    std::vector<double> saver, feh, band, floor;
    FirstPictureSplit split;
    for (int i = 0; i < runs; ++i) {
        {
            Home home(2, "STYLE=1\r\nSPEED=30\r\n");
            QProcess p;
            p.setProcessEnvironment(home.environment(display, false));
            // The show's display is centred 2 pixels left of the screen's middle, hence 398; the
            // green square reaches well beyond the point.
            saver.push_back(msUntil(display, p, program(), {}, 398, 300, centre));
            stop(p);
        }
        {
            // The same, traced: where the time to the first picture goes.
            Home home(2, "STYLE=1\r\nSPEED=30\r\n");
            QProcess p;
            p.setProcessEnvironment(home.environment(display, true));
            const double total = msUntil(display, p, program(), {}, 398, 300, centre);
            stop(p);
            // Read after stop(), when the process can no longer be writing its trace.
            split.add(home, total);
        }
        {
            Home home(1, {});
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DISPLAY"), display.name());
            p.setProcessEnvironment(env);
            // The home serves here as a source of the picture file: feh gets the same JPEG bytes
            // as the saver and the plain system environment with just the display changed.
            feh.push_back(
                msUntil(display, p, QStringLiteral("feh"), {QStringLiteral("-F"), home.jpegCopy()}, 400, 300, centre));
            stop(p);
        }
        {
            // Qt's own floor: an empty full-screen window of the pictures' green.
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DISPLAY"), display.name());
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            p.setProcessEnvironment(env);
            // Uses the same colour as the pictures' centre, so the same test finds it. It shows
            // how much of the saver's time belongs to starting Qt and mapping a window.
            floor.push_back(msUntil(display, p, qtFloor(), {}, 400, 300, centre));
            stop(p);
        }
        {
            // "From Top": the first band is rows 14 and 15 of the picture, 58 and 59 of the screen.
            Home home(2, "STYLE=2\r\nSPEED=30\r\n");
            QProcess p;
            p.setProcessEnvironment(home.environment(display, false));
            band.push_back(msUntil(display, p, program(), {}, 414, 58, top));
            stop(p);
        }
    }
    const double s = median(saver);
    const double f = median(feh);
    row("first picture on screen, \"None\", 768x512 JPEG", ms(s), QStringLiteral("feh -F, same bytes .jpg ") + ms(f),
        QString::number(s / f, 'f', 2), QStringLiteral("target <= 1.5, toward 1.0; process start to pixels in the root window"));
    row("  floor: empty full-screen Qt window", ms(median(floor)), QStringLiteral("feh -F, same bytes .jpg ") + ms(f),
        QString::number(median(floor) / f, 'f', 2), QStringLiteral("what Qt Widgets takes before any picture"));
    row("first band of \"From Top\" on screen", ms(median(band)), QStringLiteral("target 250 ms"),
        QString::number(median(band) / 250, 'f', 2), QStringLiteral("median of %1 runs").arg(runs));
    split.print();
}

/**
 * The first picture on screens the show fills, from process start to the
 * display's centre on the screen, against the same screen at 800 x 600 and
 * against feh filling the screen with the same photo (the copy, as .jpg).
 */
void firstPictureFilled()
{
    constexpr int runs = 5;
    const QRgb centre = qRgb(30, 230, 30);
    double designMs = -1;
    double designFloorMs = -1;
    // 800 x 600 comes first because its medians are the base of the ratios in the notes of the
    // larger screens.
    for (const QSize screen : {QSize(800, 600), QSize(1920, 1080), QSize(3840, 2160)}) {
        Display display(QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()));
        if (!display.ok()) {
            continue;
        }
        // The display's centre lies 2 design pixels left of the screen's.
        const double k = std::max(1.0, std::min(screen.width() / 800.0, screen.height() / 600.0));
        // The scale is the smaller of the two ratios and at least 1. For 1920 x 1080 it is
        // min(2.4, 1.8) = 1.8 and x = 960 - 3.6, cut to 956; for 3840 x 2160 it is 3.6 and x
        // becomes 1912.
        const int x = static_cast<int>(screen.width() / 2 - 2 * k);
        std::vector<double> saver, feh, floor;
        FirstPictureSplit split(true);
        for (int i = 0; i < runs; ++i) {
            Home home(2, "STYLE=1\r\nSPEED=30\r\nFILL_SCREEN=1\r\n", true);
            QProcess p;
            p.setProcessEnvironment(home.environment(display, false));
            saver.push_back(msUntil(display, p, program(), {}, x, screen.height() / 2, centre));
            stop(p);
            {
                // The same, traced: where the time goes.
                Home traced(2, "STYLE=1\r\nSPEED=30\r\nFILL_SCREEN=1\r\n", true);
                QProcess t;
                t.setProcessEnvironment(traced.environment(display, true));
                const double total = msUntil(display, t, program(), {}, x, screen.height() / 2, centre);
                stop(t);
                split.add(traced, total);
            }
            QProcess f;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DISPLAY"), display.name());
            f.setProcessEnvironment(env);
            // -Z lets feh enlarge or reduce the picture to the screen, so both programs have a
            // 3000 x 2000 JPEG to decode and to scale.
            feh.push_back(msUntil(display, f, QStringLiteral("feh"),
                                  {QStringLiteral("-Z"), QStringLiteral("-F"), home.jpegCopy(QStringLiteral(".SVH"))},
                                  screen.width() / 2, screen.height() / 2, centre));
            stop(f);
            QProcess q;
            QProcessEnvironment qtEnv = env;
            qtEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            q.setProcessEnvironment(qtEnv);
            floor.push_back(msUntil(display, q, qtFloor(), {}, screen.width() / 2, screen.height() / 2, centre));
            stop(q);
        }
        const double s = median(saver);
        const double f = median(feh);
        // Holds for the first screen measured, whose own row then shows 1.00.
        if (designMs < 0) {
            designFloorMs = median(floor);
            designMs = s;
        }
        row(qPrintable(
                QStringLiteral("first picture, filled %1x%2, from the copy").arg(screen.width()).arg(screen.height())),
            ms(s), QStringLiteral("feh -Z -F, copy .jpg ") + ms(f), QString::number(s / f, 'f', 2),
            QStringLiteral("%1 x the 800x600 time; 3000x2000 copy").arg(s / designMs, 0, 'f', 2));
        row("  floor: empty full-screen Qt window", ms(median(floor)), QStringLiteral("feh -Z -F, copy .jpg ") + ms(f),
            QString::number(median(floor) / f, 'f', 2),
            QStringLiteral("%1 x the floor at 800x600").arg(median(floor) / designFloorMs, 0, 'f', 2));
        split.print();
    }
}

/** A screen of the benchmark and the settings the show runs there with. */
struct Screen {
    const char *size;  ///< as Xvfb takes it: "800x600"
    const char *label; ///< what a row says of it, empty for the design's screen
    // Appended to the settings lines of each test, so a value must end with a line break or be
    // empty.
    QByteArray settings;
    bool copies; ///< the pictures have their high-resolution copies
};

const Screen DesignScreen{"800x600", "", {}, false};
const Screen FilledUhd{"3840x2160", ", 3840x2160 filled", "FILL_SCREEN=1\r\n", true};

// Compares the CPU use of the saver and of feh over 10 seconds each in which the picture should
// not change. They run one after the other on the same display, so neither covers the other or
// takes CPU from it.
void standing(const Screen &screen)
{
    Display display(QString::fromLatin1(screen.size) + QStringLiteral("x24"));
    if (!display.ok()) {
        return;
    }
    constexpr int seconds = 10;
    Home home(2, "STYLE=2\r\nSPEED=30\r\n" + screen.settings, screen.copies);
    QProcess saver;
    saver.setProcessEnvironment(home.environment(display, true));
    saver.start(program(), {});
    // The measurement must not begin before the first reveal is over, as its steps would count as
    // standing time. The trace is on for this reason, and for the check below.
    waitFor([&] { return !home.events(QStringLiteral("transition")).isEmpty(); }, 20000);
    const double ours = cpuPercent(saver.processId(), seconds);
    // Exactly one picture event means that the first picture stood throughout. Any other number,
    // none included, is reported in the note, as the figure would then not be that of a standing
    // picture.
    const bool changed = home.events(QStringLiteral("picture")).size() != 1;
    stop(saver);

    QProcess feh;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display.name());
    feh.setProcessEnvironment(env);
    feh.start(QStringLiteral("feh"), {QStringLiteral("-F"), home.jpegCopy()});
    // feh writes no trace to wait for, so it gets a fixed half second to load and draw before its
    // CPU time is counted.
    QThread::msleep(500);
    const double theirs = cpuPercent(feh.processId(), seconds);
    stop(feh);
    row(qPrintable(QStringLiteral("CPU while a picture stands (10 s)") + QString::fromLatin1(screen.label)),
        QStringLiteral("%1 %").arg(ours, 0, 'f', 2), QStringLiteral("feh -F holding it %1 %").arg(theirs, 0, 'f', 2),
        QStringLiteral("-"),
        QStringLiteral("target < 0.3 %; %1")
            .arg(changed ? QStringLiteral("PICTURE CHANGED meanwhile") : QStringLiteral("no change in between")));
}

// Runs the show at a fast pace and takes its peak memory, then that of feh and of the empty Qt
// window for comparison. Where the pictures have no copies, the show is run a second time with a
// soundtrack.
void memory(const Screen &screen, double targetMb)
{
    Display display(QString::fromLatin1(screen.size) + QStringLiteral("x24"));
    if (!display.ok()) {
        return;
    }
    // With copies, 16 pictures are enough for 15 changes (a copy takes a while to make).
    const int pictures = screen.copies ? 16 : 101;
    Home home(pictures, "STYLE=1\r\nSPEED=1\r\n" + screen.settings, screen.copies);
    // Peak memory over 15 picture changes of the show in this home.
    const auto showPeak = [&display, &home](bool *done, int timeoutMs) {
        // The events are counted from the trace, so one left by an earlier show in this home would
        // end the wait at once.
        QFile::remove(home.trace());
        QProcess saver;
        QProcessEnvironment saverEnv = home.environment(display, true);
        saverEnv.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        saver.setProcessEnvironment(saverEnv);
        saver.start(program(), {});
        double most = 0;
        *done = waitFor(
            [&] {
                // Read on every look because the figure vanishes with the process. It can only
                // grow, so the last reading holds the peak; max() keeps it when a later read fails
                // with -1.
                most = std::max(most, peakMb(saver.processId()));
                // The first picture is no change, so 15 changes need 16 events.
                return home.events(QStringLiteral("picture")).size() >= 16;
            },
            timeoutMs);
        stop(saver);
        return most;
    };
    bool done = false;
    const double peak = showPeak(&done, 60000);
    // The same with a soundtrack, on the design's screen: SDL, loaded for it, and its audio stack
    // come on top. (With a soundtrack the pictures change at another pace; 20 s of it are measured.)
    bool doneWithTrack = false;
    double peakWithTrack = 0;
    bool trackOpened = false;
    qsizetype changesWithTrack = 0;
    if (!screen.copies) {
        write(home.images() + QStringLiteral("SndTrack.Wav"), silentWave(2));
        // The file is replaced as a whole, so the earlier lines are repeated and SOUND=1 is added.
        write(home.dir.filePath(QStringLiteral("c/windows/Solvenna.ini")),
              "IMG_DIR=C:\\SOLVENNA\\IMAGES\r\nMAIN_DIR=C:\\SOLVENNA\r\nSTYLE=1\r\nSPEED=1\r\nSOUND=1\r\n"
                  + screen.settings);
        peakWithTrack = showPeak(&doneWithTrack, 20000);
        // The trace is still that of the second show, as showPeak() removes it only at its start.
        // The row could otherwise pass for a soundtrack's cost although no track was opened, so
        // the note says when that is the case.
        const QList<QJsonObject> commands = home.events(QStringLiteral("mci"));
        trackOpened = std::any_of(commands.begin(), commands.end(), [](const QJsonObject &e) {
            return e.value(QStringLiteral("command")).toString() == QStringLiteral("Open")
                   && e.value(QStringLiteral("result")).toString() == QStringLiteral("ok");
        });
        changesWithTrack = home.events(QStringLiteral("picture")).size() - 1;
        QFile::remove(home.images() + QStringLiteral("SndTrack.Wav"));
    }

    QProcess feh;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display.name());
    feh.setProcessEnvironment(env);
    feh.start(QStringLiteral("feh"), {QStringLiteral("-F"), home.jpegCopy()});
    // A fixed wait, as neither feh nor the empty window reports when it has drawn; the peak mark
    // covers everything up to the moment it is read.
    QThread::msleep(1500);
    const double theirs = peakMb(feh.processId());
    stop(feh);
    QProcess floor;
    QProcessEnvironment floorEnv = env;
    floorEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    floor.setProcessEnvironment(floorEnv);
    floor.start(qtFloor(), {});
    QThread::msleep(1500);
    const double qtOnly = peakMb(floor.processId());
    stop(floor);
    row(qPrintable(QStringLiteral("peak resident memory over 15 changes") + QString::fromLatin1(screen.label)),
        QStringLiteral("%1 MB").arg(peak, 0, 'f', 1),
        QStringLiteral("feh -F, one picture %1 MB").arg(theirs, 0, 'f', 1), QString::number(peak / theirs, 'f', 2),
        QStringLiteral("target < %1 MB; catalogue of %2 pictures%3")
            .arg(targetMb)
            .arg(screen.copies ? 16 : 101)
            .arg(done ? QString() : QStringLiteral("; FEWER THAN 15 CHANGES")));
    // The soundtrack was not run on the screen with copies, so its row would have no figures; the
    // floor is likewise printed for the design's screen alone.
    if (screen.copies) {
        return;
    }
    row("  with a soundtrack looping (SDL dummy audio)", QStringLiteral("%1 MB").arg(peakWithTrack, 0, 'f', 1),
        QStringLiteral("without it %1 MB").arg(peak, 0, 'f', 1), QString::number(peakWithTrack / theirs, 'f', 2),
        QStringLiteral("SDL and its audio stack: +%1 MB%2")
            .arg(peakWithTrack - peak, 0, 'f', 1)
            .arg(QString(trackOpened ? QString() : QStringLiteral("; TRACK NOT OPENED"))
                 + (doneWithTrack ? QString()
                                  : QStringLiteral("; %1 changes in 20 s").arg(changesWithTrack))));
    row("  floor: empty full-screen Qt window", QStringLiteral("%1 MB").arg(qtOnly, 0, 'f', 1),
        QStringLiteral("feh -F, one picture %1 MB").arg(theirs, 0, 'f', 1), QString::number(qtOnly / theirs, 'f', 2),
        QStringLiteral("ours against it: %1").arg(peak / qtOnly, 0, 'f', 2));
}

/** Steps and milliseconds of each reveal, in the order they ran. */
using Reveals = std::vector<std::pair<int, double>>;

// Runs two measurements on one display: the real show until eight reveals have ended, for their
// steps and durations, and then the effects benchmark for the CPU per step. Formatted rows are
// appended to the caller's lists, so that main() can print the tables of several screens together.
// Without a display the result is empty.
Reveals reveals(const Screen &screen, std::vector<QString> &lines, std::vector<QString> &cpuLines)
{
    Reveals all;
    const QString size = QString::fromLatin1(screen.size);
    Display display(size + QStringLiteral("x24"));
    if (!display.ok()) {
        return all;
    }
    Home home(2, "STYLE=0\r\nSPEED=1\r\n" + screen.settings, screen.copies);
    QProcess saver;
    saver.setProcessEnvironment(home.environment(display, true));
    saver.start(program(), {});
    // Should the 90 seconds run out first, the reveals traced so far are still reported.
    waitFor([&] { return home.events(QStringLiteral("transition")).size() >= 8; }, 90000);
    stop(saver);

    QProcess effects;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display.name());
    // The home's runtime folder is used here too, so the home must stay alive until this process
    // has finished.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.dir.filePath(QStringLiteral("run")));
    effects.setProcessEnvironment(env);
    effects.start(QCoreApplication::applicationDirPath() + QStringLiteral("/solvenna_effects_bench"), {});
    effects.waitForFinished(120000);
    const QString table = QString::fromLocal8Bit(effects.readAllStandardOutput()).trimmed();
    for (const QString &line : table.split(u'\n', Qt::SkipEmptyParts)) {
        cpuLines.push_back(line);
    }
    // The empty table covers a benchmark that could not be started at all, which leaves the exit
    // code at 0.
    if (effects.exitCode() != 0 || table.isEmpty()) {
        cpuLines.push_back(QStringLiteral("| %1 | effects benchmark FAILED | | | |").arg(size));
    }
    for (const QJsonObject &e : home.events(QStringLiteral("transition"))) {
        const int steps = e[QStringLiteral("steps")].toInt();
        const double t = e[QStringLiteral("ms")].toDouble();
        all.emplace_back(steps, t);
        lines.push_back(QStringLiteral("| %1 | %2 | %3 | %4 ms | %5 ms |")
                            .arg(size + QString::fromLatin1(screen.copies ? " filled" : ""))
                            .arg(e[QStringLiteral("style")].toInt())
                            .arg(steps)
                            .arg(t, 0, 'f', 0)
                            .arg(steps ? t / steps : 0, 0, 'f', 2));
    }
    return all;
}

/**
 * Detail kept on the screen: a photo imported by the viewer (with its copy)
 * and shown filling the screen, as the variance of the Laplacian of the
 * shown photo against the photo resized straight to the same size with
 * libvips' Lanczos 3 (1.0: as sharp). The photos: Debian's Blinds.jpg
 * (1920 x 1200, mate-backgrounds) where it is installed, and generated ones
 * of 1920 x 1200 and 1200 x 1920; reduced on 1920 x 1080, enlarged on
 * 3840 x 2160.
 */
void detailOnScreen()
{
    const QString viewer = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/viewer/solvenna-viewer");
    struct Photo {
        QString name;
        QImage image;
    };
    std::vector<Photo> photos;
    const QImage blinds(QStringLiteral("/usr/share/backgrounds/mate/nature/Blinds.jpg"));
    if (!blinds.isNull()) {
        photos.push_back({QStringLiteral("Blinds.jpg %1x%2").arg(blinds.width()).arg(blinds.height()),
                          blinds.convertToFormat(QImage::Format_RGB32)});
    }
    photos.push_back({QStringLiteral("generated 1920x1200"), detailedPhoto({1920, 1200})});
    photos.push_back({QStringLiteral("generated 1200x1920"), detailedPhoto({1200, 1920})});
    for (const QSize screen : {QSize(1920, 1080), QSize(3840, 2160)}) {
        Display display(QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()));
        for (const Photo &photo : photos) {
            const QString what = QStringLiteral("on-screen detail, filled %1x%2, %3")
                                     .arg(screen.width())
                                     .arg(screen.height())
                                     .arg(photo.name);
            const bool enlarged = screen.width() > 1920;
            const QString target = enlarged ? QStringLiteral("target >= 0.85 (enlarged)")
                                            : QStringLiteral("target >= 0.95 (reduced)");
            // The home starts without pictures, so the imported photo is the only one the show can
            // put up.
            Home home(0, "FILL_SCREEN=1\r\nSTYLE=1\r\nSPEED=65\r\n");
            const QString file = home.dir.filePath(QStringLiteral("photo.jpg"));
            // The import and the reference below both read this file, so the loss of the JPEG
            // coding falls on both sides of the ratio.
            photo.image.save(file, "jpeg", 95);
            QProcess import;
            import.setProcessEnvironment(home.environment(display, false));
            import.start(viewer, {QStringLiteral("--add-to-show"), file});
            if (!display.ok() || !import.waitForFinished(60000) || import.exitCode() != 0) {
                row(qPrintable(what), QStringLiteral("FAILED"), {}, {}, target);
                continue;
            }
            QProcess saver;
            saver.setProcessEnvironment(home.environment(display, true));
            saver.start(program(), {});
            waitFor([&home] { return !home.events(QStringLiteral("transition")).isEmpty(); }, 20000);
            // With no event after 20 seconds, value(0) gives an empty object, the area is empty,
            // nothing is grabbed, and the test ends in the FAILED row below.
            const QJsonObject placed = home.events(QStringLiteral("picture")).value(0);
            const QRect area(placed.value(QStringLiteral("left")).toInt(), placed.value(QStringLiteral("top")).toInt(),
                             placed.value(QStringLiteral("width")).toInt(),
                             placed.value(QStringLiteral("height")).toInt());
            // The grab has to come before stop(), while the picture is still on the screen.
            const QImage shown = area.isEmpty() ? QImage() : display.grab(area);
            stop(saver);
            // The photo lies on black inside the display: its bounds are what is not black.
            QRect photoArea;
            for (int y = 0; y < shown.height(); ++y) {
                for (int x = 0; x < shown.width(); ++x) {
                    const QRgb p = shown.pixel(x, y);
                    // A pixel counts as photo when its brightest channel exceeds 24, which leaves
                    // out black and faint noise at the border. The rectangle grows to the bounds
                    // of those pixels, so dark spots inside the photo do no harm.
                    if (qMax(qRed(p), qMax(qGreen(p), qBlue(p))) > 24) {
                        photoArea |= QRect(x, y, 1, 1);
                    }
                }
            }
            // The comparison cuts 4 pixels from each side, so a photo of 16 x 16 still leaves 8 x
            // 8; a smaller area means that no usable photo was found.
            if (photoArea.width() < 16 || photoArea.height() < 16) {
                row(qPrintable(what), QStringLiteral("FAILED"), {}, {}, target);
                continue;
            }
            const QImage straight = imageman::resampled(QImage(file), photoArea.size());
            // The step from the photo to black at its edge would count as sharp detail, so a
            // margin of 4 pixels is left out: 100 x 80 becomes 92 x 72. The same rectangle is used
            // for both images, moved to the photo's place in the grabbed one.
            const QRect inside = QRect(QPoint(0, 0), photoArea.size()).adjusted(4, 4, -4, -4);
            const double kept = laplacianVariance(shown.copy(inside.translated(photoArea.topLeft())))
                                / laplacianVariance(straight.copy(inside));
            row(qPrintable(what), QStringLiteral("%1x%2").arg(photoArea.width()).arg(photoArea.height()),
                QStringLiteral("Lanczos 3 straight to that size 1.00"), QString::number(kept, 'f', 2), target);
        }
    }
}

} // namespace

// Prints its results as table rows on standard output as the parts finish; figures that miss their
// target do not change the exit code. Only a program that has not been built ends the run with 1.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!QFileInfo::exists(program())) {
        std::fprintf(stderr, "the program is not built: %s\n", qPrintable(program()));
        return 1;
    }
    std::printf("| %-44s | %12s | %-34s | %7s | %s |\n", "saver on Xvfb (median)", "ours", "reference", "ratio",
                "note");
    std::printf(
        "|----------------------------------------------|--------------|------------------------------------|--------"
        "-|------|\n");
    // Names given on the command line run only those parts: first, detail, standing, memory, reveals.
    const QStringList parts = app.arguments().mid(1);
    // Without arguments every part runs. A name that matches none selects nothing, so just the
    // heading is printed.
    const auto wanted = [&parts](const char *part) { return parts.isEmpty() || parts.contains(QLatin1String(part)); };
    if (wanted("first")) {
        firstPicture();
        firstPictureFilled();
    }
    if (wanted("detail")) {
        detailOnScreen();
    }
    if (wanted("standing")) {
        standing(DesignScreen);
        standing(FilledUhd);
    }
    if (wanted("memory")) {
        memory(DesignScreen, 60);
        memory(FilledUhd, 100);
    }
    // The reveals print tables of their own with other columns, so they come last, after the rows
    // that belong under the heading above.
    if (!wanted("reveals")) {
        return 0;
    }

    std::vector<QString> lines;
    std::vector<QString> cpuLines;
    const Reveals design = reveals(DesignScreen, lines, cpuLines);
    // The small screen adds its rows to the two lists, but its reveals take no part in the
    // comparison below.
    reveals(Screen{"640x480", "", {}, false}, lines, cpuLines);
    const Reveals filled = reveals(FilledUhd, lines, cpuLines);
    std::printf("\n| screen | style index | steps | reveal | per step |\n|---|---|---|---|---|\n");
    for (const QString &l : lines) {
        std::printf("%s\n", qPrintable(l));
    }
    std::printf("\nEvery wipe filling 3840x2160 against 800x600 (target: the same steps, duration within 5 %%)\n"
                "| style index | steps 800x600 | steps 3840x2160 | duration ratio |\n|---|---|---|---|\n");
    // Reveals are paired by their position in the two runs, not by the style in the trace, so both
    // shows must go through the effects in the same order. A shorter run limits the table, and a
    // duration of 0 gives the ratio 0 instead of a division by zero.
    for (size_t i = 0; i < std::min(design.size(), filled.size()); ++i) {
        std::printf("| %zu | %d | %d | %.3f |\n", i % 8, design[i].first, filled[i].first,
                    design[i].second > 0 ? filled[i].second / design[i].second : 0.0);
    }
    std::printf("\nCPU per step of each effect, frame clock off, scaled as the show fills larger screens\n"
                "(median of 9 wipes; target < 0.3 ms at 800x600)\n"
                "| screen | effect | steps | region calls + image control | plain repaint + drawImage |\n"
                "|---|---|---|---|---|\n");
    for (const QString &l : cpuLines) {
        std::printf("%s\n", qPrintable(l));
    }
    return 0;
}
