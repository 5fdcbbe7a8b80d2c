// Speed of the picture path and of the file copy, each against the tool or the
// plain Qt call that bounds it from below. Every figure is a median of several runs.
#include "components/imageman/imageman.h"
#include "jpeg/jpegprogressive.h"
#include "jpeg/jpegrows.h"
#include "jpeg/jpegstrips.h"
#include "jpeg/jpegwrite.h"
#include "components/utillib/utillib.h"
#include "platform/win16/region.h"
#include "start/settings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QPaintEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

// Times parts of the program against plain Qt calls, library calls and command line tools, and
// prints the results as one table. Each part builds its own input in a temporary directory, hands
// closures for our code and its references to interleavedMedianMs, and appends Row entries, some
// also free-text notes, that main prints at the end. External tools go through run, so their
// figures include starting a process. main sets the environment and creates the home folder before
// any part runs, since both our code and the child processes depend on them.
extern char **environ;

namespace {

/**
 * Runs every piece of work once per round, in turn, for `runs` rounds, so that
 * whatever else the machine does falls on all of them alike. @return the
 * median milliseconds of each, in the order given.
 */
std::vector<double> interleavedMedianMs(int runs, const std::vector<std::function<void()>> &work,
                                        const std::function<void()> &untimedBeforeEach = {})
{
    std::vector<std::vector<double>> times(work.size());
    for (int i = 0; i < runs; ++i) {
        for (size_t w = 0; w < work.size(); ++w) {
            if (untimedBeforeEach) {
                untimedBeforeEach();
            }
            QElapsedTimer timer;
            timer.start();
            work[w]();
            times[w].push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
    }
    std::vector<double> medians;
    for (std::vector<double> &t : times) {
        std::sort(t.begin(), t.end());
        medians.push_back(t[t.size() / 2]);
    }
    return medians;
}

/** Runs a program to its end, without a shell; @return false when it failed. */
bool run(const QStringList &command)
{
    // These byte arrays own the argument text and argv only points into them, so the list is
    // filled completely before the first pointer is taken and must live until the spawn is done.
    // The command needs at least the program name, as argv[0] is what gets looked up.
    std::vector<QByteArray> args;
    for (const QString &a : command) {
        args.push_back(a.toLocal8Bit());
    }
    std::vector<char *> argv;
    for (QByteArray &a : args) {
        argv.push_back(a.data());
    }
    // The argument list of a spawned program ends at a null pointer; without it the call would
    // read past the vector.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The program is searched for in PATH, and failure is reported by a nonzero error number as
    // the return value. Passing environ gives the child the variables that main has set. With no
    // file actions the child shares our output, so its error messages appear on the same terminal.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    // Waiting here makes the measured time cover the whole life of the child and leaves no zombie
    // behind. A child ended by a signal has no exit code, so WIFEXITED has to be tested before the
    // code is compared with 0.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/** Something like a photograph: smooth shading, edges and grain, so JPEG has real work. */
QImage photo(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    // The fixed seed makes the grain the same in every run, so two calls with equal sizes give
    // equal pictures and figures can be compared between runs.
    QRandomGenerator random(1994);
    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int grain = static_cast<int>(random.bounded(24));
            // Tiles of 48 x 32 pixels alternate between 0 and 40 like a chessboard: x = 48, y = 0
            // gives 40, while x = 48, y = 32 gives 0. The steps between tiles are the edges in the
            // picture.
            const int band = ((x / 48 + y / 32) % 2) * 40;
            // The sums can leave the range of a byte, hence qBound. At x = 767 of 768 in the top
            // row, red is 199 from the slope plus 40 from the band, and with a grain of 23 that is
            // 262, cut to 255. The same grain goes into all three channels, so the noise is in
            // brightness, not in colour.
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
        // Tells Qt that paintEvent covers every pixel it is asked for, so no background is filled
        // first. This holds because the widget is given the size of the picture in the next line;
        // a larger widget would show unpainted areas.
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(m_image.size());
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        // Widget and picture share one coordinate system, so the exposed rectangle serves as both
        // target and source, and a band of 740 x 2 costs a copy of just that band.
        const QRect r = event->rect();
        painter.drawImage(r.topLeft(), m_image, r);
    }

private:
    QImage m_image;
};

// One line of the printed table. The ratio column is ours divided by theirs, so a value below 1
// means that ours took less time.
struct Row {
    QString name;
    double ours = 0; ///< milliseconds
    QString reference;
    double theirs = 0; ///< milliseconds
    QString note;
};

QString duration(double ms)
{
    // Below 0.1 ms the figure is shown in microseconds, so that short steps keep their digits:
    // 0.0523 becomes "52.30 us", while 12.3456 becomes "12.346 ms".
    return ms < 0.1 ? QStringLiteral("%1 us").arg(ms * 1000, 0, 'f', 2) : QStringLiteral("%1 ms").arg(ms, 0, 'f', 3);
}

void print(const std::vector<Row> &rows)
{
    // The widths here, in the rule below and in the row format belong together: each dash run is
    // the column width plus the two spaces around it, as 38 + 2 = 40. A width is a minimum, so a
    // longer text pushes its row out of line but is not cut.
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

/**
 * The least a program can do to get a JPEG file's pixels: read the file and
 * decode it with libjpeg into 32-bit pixels in memory, in this process.
 * @return false when the file could not be read or decoded.
 */
bool libjpegDecode(const QString &path, int scaleDenom = 1)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    // jpeg_mem_src keeps a pointer to this buffer and copies nothing, so the bytes must stay alive
    // and unchanged until the decoder is destroyed.
    const QByteArray bytes = file.readAll();
    // libjpeg only knows the address of the manager. It has to be the first member, so that the
    // error handler can cast that address back to the whole Failure and find the jump buffer.
    struct Failure {
        jpeg_error_mgr manager;
        std::jmp_buf jump;
    } failure{};
    jpeg_decompress_struct info{};
    info.err = jpeg_std_error(&failure.manager);
    // The library's default error_exit ends the process, and a replacement must not return to the
    // library either. Jumping back to the setjmp below satisfies both.
    failure.manager.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<Failure *>(c->err)->jump, 1); };
    // setjmp yields 0 on the direct call and 1 when the error handler jumps here. It has to be
    // armed before the first decoder call that can fail. As info starts zeroed, destroying it also
    // works if creation itself failed.
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // Output settings belong between reading the header, which fills in defaults, and starting the
    // decoder, which fixes the output size. This libjpeg-turbo colour space gives four bytes per
    // pixel, which is where the factor 4 in the buffer size and row offset comes from.
    info.out_color_space = JCS_EXT_BGRX;
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned>(scaleDenom);
    jpeg_start_decompress(&info);
    // output_width and output_height are valid only after jpeg_start_decompress and already
    // include the scale. 768 x 512 at full size needs 1,572,864 bytes.
    std::vector<unsigned char> pixels(size_t(info.output_width) * info.output_height * 4);
    while (info.output_scanline < info.output_height) {
        // output_scanline counts the rows delivered so far and is advanced by jpeg_read_scanlines,
        // so it gives both the place of the next row and the end of the loop.
        JSAMPROW row = pixels.data() + size_t(info.output_scanline) * info.output_width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

/** The fastest of several peers of one measurement. */
struct Peer {
    QString name;
    double ms = 0;
};

/** A row against the best (fastest) peer, naming the others in the note. */
Row againstBest(const QString &name, double ours, const std::vector<Peer> &peers, const QString &note)
{
    // peers must not be empty, because the result is dereferenced. Of several with the same time
    // the first one wins.
    const auto best
        = std::min_element(peers.begin(), peers.end(), [](const Peer &a, const Peer &b) { return a.ms < b.ms; });
    QStringList others;
    for (const Peer &p : peers) {
        // Compares addresses, not times, so exactly one entry is left out even when two peers are
        // equally fast. Each of the others is shown with its own ratio: ours at 5 ms against a
        // peer at 10 ms gives 0.50x.
        if (&p != &*best) {
            others.append(QStringLiteral("%1 %2 (%3x)").arg(p.name, duration(p.ms)).arg(ours / p.ms, 0, 'f', 2));
        }
    }
    QString text = note;
    if (!others.isEmpty()) {
        text += (text.isEmpty() ? QString() : QStringLiteral("; ")) + QStringLiteral("also: ")
                + others.join(QStringLiteral(", "));
    }
    return {name, ours, QStringLiteral("best: ") + best->name, best->ms, text};
}

// Measures loading and scaling a picture through ImageMan, whole and at a reduced size, against
// other decoders. The work list is timed first; the images it leaves in shown83 and shown62 are
// compared with whole decodes afterwards, outside the timed runs.
void loading(const QTemporaryDir &dir, std::vector<Row> &rows)
{
    const QString path = dir.filePath(QStringLiteral("SLV0001.SVB"));
    // The format is named explicitly because the suffix .SVB tells Qt nothing about how to encode
    // the picture.
    photo(768, 512).save(path, "jpeg", 90);
    // For a 640 x 480 screen: landscape at 83 %, portrait (512 x 768) at 62 %.
    const QString portraitPath = dir.filePath(QStringLiteral("SLV0002.SVB"));
    photo(512, 768).save(portraitPath, "jpeg", 90);
    const int runs = 31;

    // setLoadZoom is called on the reducing control alone, so loads through loader stay whole
    // decodes however the pieces of work are interleaved. display takes the finished picture from
    // either of them.
    ImageMan loader;
    ImageMan display;
    ImageMan reducing;
    QImage shown83;
    QImage shown62;
    // Follows a picture from file to screen image: load, hand over, set the zoom, ask for the
    // result. Both controls are then set back to no picture, inside the timed work, so every round
    // starts from the same state.
    const auto ours = [&](int zoom) {
        loader.setImageFile(path);
        display.setImageHandle(loader.ImageHandle());
        display.setZoomPercent(zoom);
        (void)display.displayImage();
        loader.setImageFile(QString());
        display.setImageHandle({});
    };
    // Decoded at a reduced size while loading, against the whole decode and
    // smooth scale; the look is compared pixel by pixel.
    const auto reducedLoad = [&](const QString &file, int zoom, QImage *shown) {
        // The zoom is set before the file, as it has to be known when the loading begins, and the
        // same value goes to display below so that both agree on the final size.
        reducing.setLoadZoom(zoom, zoom);
        reducing.setImageFile(file);
        display.setImageHandle(reducing.ImageHandle());
        display.setZoomPercent(zoom);
        *shown = display.displayImage();
        reducing.setImageFile(QString());
        display.setImageHandle({});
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
    bool referencesRan = true;
    const auto djpeg = [&](const QString &file) {
        // The call stands to the left of &&, so the program is still started in later rounds after
        // one failure; the other way round, those rounds would time nothing. One failure is enough
        // to mark the references invalid.
        referencesRan = run({QStringLiteral("djpeg"), QStringLiteral("-outfile"), QStringLiteral("/dev/null"), file})
                        && referencesRan;
    };
    const auto libjpeg
        = [&](const QString &file, int denom) { referencesRan = libjpegDecode(file, denom) && referencesRan; };
    // The numbers beside the entries are the indices into m used below, so an entry inserted in
    // the middle shifts all that follow. Entry 10 starts a program that does nothing, which gives
    // the share of process start in the djpeg figures.
    const std::vector<double> m
        = interleavedMedianMs(runs, {
                                        [&] { ours(100); },                                                      // 0
                                        [&] { ours(83); },                                                       // 1
                                        [&] { reducedLoad(path, 83, &shown83); },                                // 2
                                        [&] { reducedLoad(portraitPath, 62, &shown62); },                        // 3
                                        [&] { (void)wholeLoad(portraitPath, 62); },                              // 4
                                        [&] { QImageReader(path).read(); },                                      // 5
                                        [&] { djpeg(path); },                                                    // 6
                                        [&] { djpeg(portraitPath); },                                            // 7
                                        [&] { libjpeg(path, 1); },                                               // 8
                                        [&] { libjpeg(portraitPath, 1); },                                       // 9
                                        [&] { referencesRan = run({QStringLiteral("true")}) && referencesRan; }, // 10
                                    });
    const double spawn = m[10];

    QString size = QStringLiteral("768x512 JPEG, %1 KB").arg(QFileInfo(path).size() / 1024);
    if (!referencesRan) {
        size += QStringLiteral("; a peer FAILED, reference invalid");
    }
    const std::vector<Peer> landscape{{QStringLiteral("libjpeg in process"), m[8]},
                                      {QStringLiteral("djpeg process"), m[6]},
                                      {QStringLiteral("QImageReader::read"), m[5]}};
    // QImageReader is timed on the landscape file only, so it cannot be a peer here.
    const std::vector<Peer> portrait{{QStringLiteral("libjpeg in process"), m[9]},
                                     {QStringLiteral("djpeg process"), m[7]}};
    // Takes the largest channel difference of each pixel and averages it over the picture. (10,
    // 20, 30) against (12, 19, 35) counts as 5, from blue. Pictures of different sizes are
    // reported as such, since their pixels have no common positions.
    const auto difference = [](const QImage &a, const QImage &b) {
        if (a.size() != b.size()) {
            return QStringLiteral("SIZES DIFFER");
        }
        qint64 sum = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y);
                const QRgb q = b.pixel(x, y);
                sum += qMax(qAbs(qRed(p) - qRed(q)), qMax(qAbs(qGreen(p) - qGreen(q)), qAbs(qBlue(p) - qBlue(q))));
            }
        }
        return QStringLiteral("%1x%2, differs from the whole decode by %3 on average (of 255)")
            .arg(a.width())
            .arg(a.height())
            .arg(static_cast<double>(sum) / (qint64(a.width()) * a.height()), 0, 'f', 2);
    };
    rows.push_back(againstBest(QStringLiteral("load + hand over, zoom 100"), m[0], landscape,
                               size + QStringLiteral("; starting `true` costs %1 ms").arg(spawn, 0, 'f', 2)));
    // 768 x 512 at 83 % is 637.44 x 424.96, rounded to 637 x 425.
    rows.push_back(againstBest(QStringLiteral("load + hand over + scale, zoom 83"), m[1], landscape,
                               QStringLiteral("smooth scale to 637x425 once")));
    rows.push_back(againstBest(QStringLiteral("load for zoom 83, reduced decode"), m[2], landscape,
                               difference(shown83, wholeLoad(path, 83))));
    rows.push_back(againstBest(QStringLiteral("load for zoom 62, reduced decode"), m[3], portrait,
                               QStringLiteral("512x768; ") + difference(shown62, wholeLoad(portraitPath, 62))));
    rows.push_back(againstBest(QStringLiteral("load + scale, zoom 62, whole decode"), m[4], portrait,
                               QStringLiteral("512x768, without the reduced decode")));
    // Subtracting the start of an empty process from the djpeg figure estimates its decoding
    // alone. It is a difference of two medians, so it is an estimate and not a measured time.
    rows.push_back(
        {QStringLiteral("QImageReader::read alone"), m[5], QStringLiteral("libjpeg in process"), m[8],
         QStringLiteral("decoder against decoder; djpeg minus process start %1").arg(duration(m[6] - spawn))});
    // The variable names an existing folder for the compared images, so they can be judged by eye.
    // PNG keeps the pixels exactly, so what is seen comes from the decoding and not from the
    // saving.
    if (qEnvironmentVariableIsSet("SOLVENNA_BENCH_SHOTS")) {
        const QString shots = qEnvironmentVariable("SOLVENNA_BENCH_SHOTS");
        shown83.save(shots + QStringLiteral("/reduced83.png"));
        wholeLoad(path, 83).save(shots + QStringLiteral("/whole83.png"));
        shown62.save(shots + QStringLiteral("/reduced62.png"));
        wholeLoad(portraitPath, 62).save(shots + QStringLiteral("/whole62.png"));
    }
}

// --- the high-resolution copy ---------------------------------------------------

/**
 * The show's copy of a picture decoded for a display larger than the design's:
 * in strips on several threads against one, and against djpeg at the same
 * scale (its whole decode, written to nowhere), for each copy, display size
 * and scale the show might take.
 */
void copyDecoding(const QTemporaryDir &dir, std::vector<Row> &rows)
{
    // Each case gives the stored size, the size wanted on screen, the decoding scale in eighths
    // and a remark. 3840 x 2560 at 6/8 decodes to 2880 x 1920, still enough for 2765 x 1843. 3000
    // x 2000 at 7/8 gives only 2625 x 1750, so that case asks for exactly this size.
    const struct {
        QSize copy;
        QSize display;
        int eighths;
        const char *why;
    } cases[] = {
        {{3840, 2560}, {2765, 1843}, 8, "3840x2160 screen"},
        {{3840, 2560}, {2765, 1843}, 7, "3840x2160, 7/8 decode"},
        {{3840, 2560}, {2765, 1843}, 6, "3840x2160, 6/8 decode"},
        {{3000, 2000}, {2765, 1843}, 8, "3840x2160, smaller copy"},
        {{3000, 2000}, {2625, 1750}, 7, "7/8 falls short of 2765x1843"},
        {{3840, 2560}, {1382, 922}, 4, "1920x1080 screen"},
        {{3000, 2000}, {1382, 922}, 4, "1920x1080, smaller copy"},
    };
    const int runs = 15;
    // Encoded files by picture width, so each large picture is made once and shared by its cases.
    // Width alone is the key: two cases with the same width and different heights would get the
    // same file.
    QHash<int, QString> files;
    for (const auto &c : cases) {
        const int key = c.copy.width();
        if (!files.contains(key)) {
            const QString path = dir.filePath(QStringLiteral("copy%1.SVH").arg(key));
            QFile f(path);
            // Restart markers are points where a JPEG decoder can begin without the data before
            // them, which is what decoding in strips builds on. A result of 0 or less covers both
            // an empty encoding and a failed write. The file object ends with this block, so its
            // buffer is flushed before the file is read below.
            if (!f.open(QIODevice::WriteOnly) || f.write(imageman::encodeJpeg(photo(c.copy.width(), c.copy.height()), 90, imageman::JpegRestarts::EveryRow)) <= 0) {
                return;
            }
            files.insert(key, path);
        }
        const QString path = files.value(key);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            return;
        }
        // Read once, outside the timing: our decodes start from memory, while djpeg also reads the
        // file and starts a process.
        const QByteArray bytes = f.readAll();
        bool ok = true;
        int strips = 0;
        QImage parallel;
        QImage single;
        // One lambda for both ways, so they differ only in the number of strips allowed. The strip
        // count is requested for the parallel decode alone; otherwise the single decode would
        // overwrite it.
        const auto decode = [&](int maxStrips, QImage *into) {
            QString error;
            *into = imageman::decodeJpegStrips(bytes, c.eighths, &error, imageman::JpegWarnings::DamageFails,
                                               c.display, maxStrips, maxStrips > 1 ? &strips : nullptr);
            ok = !into->isNull() && ok;
        };
        const QString scale = QStringLiteral("%1/8").arg(c.eighths);
        const std::vector<double> m = interleavedMedianMs(
            runs, {[&] { decode(8, &parallel); }, [&] { decode(1, &single); },
                   [&] {
                       ok = run({QStringLiteral("djpeg"), QStringLiteral("-scale"), scale, QStringLiteral("-outfile"),
                                 QStringLiteral("/dev/null"), path})
                            && ok;
                   }});
        const QString name = QStringLiteral("copy %1x%2 -> %3x%4 at %5")
                                 .arg(c.copy.width())
                                 .arg(c.copy.height())
                                 .arg(c.display.width())
                                 .arg(c.display.height())
                                 .arg(scale);
        // ok is tested first because two null images compare equal, so two failed decodes would
        // otherwise be reported as the same pixels.
        const QString check = ok ? (parallel == single ? QStringLiteral("same pixels") : QStringLiteral("PIXELS DIFFER"))
                                 : QStringLiteral("A RUN FAILED");
        rows.push_back({name, m[0], QStringLiteral("one thread"), m[1],
                        QStringLiteral("%1 strips, %2; %3, %4 KB").arg(strips).arg(check, QString::fromLatin1(c.why))
                            .arg(bytes.size() / 1024)});
        rows.push_back({name, m[0], QStringLiteral("djpeg -scale %1 process").arg(scale), m[2],
                        QStringLiteral("djpeg decodes whole, one thread, no shrink")});
    }
}

// --- band repaint ------------------------------------------------------------

void bands(std::vector<Row> &rows, int zoom)
{
    const QImage picture = photo(768, 512);
    ImageMan display;
    display.resize(768, 512);
    ImageMan::Picture shown;
    shown.image = picture;
    shown.colors = 16777216;
    display.setImageHandle(std::make_shared<const ImageMan::Picture>(shown));
    display.setZoomPercent(zoom);
    display.show();
    Blit blit(picture);
    blit.show();
    // Painting into a window that is not yet exposed may be skipped, which would give figures far
    // too low. If either window does not appear in time, the part ends without adding a row.
    if (!QTest::qWaitForWindowExposed(&display) || !QTest::qWaitForWindowExposed(&blit)) {
        std::fprintf(stderr, "windows not exposed\n");
        return;
    }
    // Pending paint events are worked off and the picture is drawn once before the scale count is
    // taken, so scaling done for this first display is not mistaken for scaling during the bands.
    QApplication::processEvents();
    display.redraw();
    const int scalesBefore = display.scaleCount();
    // The cost of painting a band, without the frame clock that paces a wipe for the eye.
    const int framePeriod = platform::setFramePeriodUs(0);

    // One "From Top" wipe of the 768 x 512 display: 243 bands of 740 x 2.
    const auto wipeRegions = [&] {
        // Tops run from 14 to 498 in steps of 2, so there are (498 - 14) / 2 + 1 = 243 bands, each
        // from x = 14 to 754, that is 740 wide. UpdateWindow follows every single invalidation so
        // that bands are painted one at a time instead of being joined into one large area.
        for (int p = 14; p <= 498; p += 2) {
            const platform::HRGN rgn = platform::CreateRectRgn(14, p, 754, p + 2);
            platform::InvalidateRgn(display.hWnd(), rgn, false);
            platform::DeleteObject(rgn);
            platform::UpdateWindow(display.hWnd());
        }
    };
    const auto wipeBlit = [&] {
        for (int p = 14; p <= 498; p += 2) {
            // repaint paints before it returns. update would only queue the rectangle, and the
            // queued bands would be merged into one paint event.
            blit.repaint(QRect(14, p, 740, 2));
        }
    };
    QImage memory(768, 512, QImage::Format_RGB32);
    // Source and target share one format, so drawImage copies pixels without converting them.
    const QImage source = picture.convertToFormat(QImage::Format_RGB32);
    const auto wipeMemory = [&] {
        QPainter painter(&memory);
        for (int p = 14; p <= 498; p += 2) {
            painter.drawImage(QPoint(14, p), source, QRect(14, p, 740, 2));
        }
    };
    // Must match the number of passes in the three loops above, as the times per band are found by
    // dividing by it.
    constexpr int steps = 243;
    const int runs = 25;
    // One untimed pass over each window, so that costs of first use do not fall into the measured
    // rounds.
    wipeRegions();
    wipeBlit();
    const std::vector<double> m = interleavedMedianMs(runs, {wipeRegions, wipeBlit, wipeMemory});
    const double regions = m[0] / steps;
    const double plain = m[1] / steps;
    const double inMemory = m[2] / steps;
    // Covers the warm-up passes as well as the timed ones; a single new scaling anywhere in them
    // shows as YES.
    const bool rescaled = display.scaleCount() != scalesBefore;
    platform::setFramePeriodUs(framePeriod);

    const QString name = QStringLiteral("740x2 band via region calls, zoom %1").arg(zoom);
    rows.push_back({name, regions, QStringLiteral("repaint + drawImage"), plain,
                    QStringLiteral("per band, wipe of %1 bands; rescaled during bands: %2")
                        .arg(steps)
                        .arg(rescaled ? QStringLiteral("YES") : QStringLiteral("no"))});
    // The copy in memory is the same whatever the zoom, so its row is given once.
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
    bool same = true;
    bool referencesRan = true;
    // Each copy is timed from a folder without the target. Removing the one
    // before is left out of the times: interleaved, each way would otherwise
    // pay for what the way before it left, and those differ. A synced 50 MB
    // file has blocks to free, in the unlink and in the next sync's journal
    // commit; the copy plain cp leaves has mostly pages not yet given blocks.
    const std::vector<double> m = interleavedMedianMs(
        runs,
        {[&] {
             utillib::FCopy(source, target, error);
             same = QFileInfo(target).size() == QFileInfo(source).size() && same;
         },
         [&] { referencesRan = run({QStringLiteral("cp"), source, target}) && referencesRan; },
         // FCopy syncs its copy to disk before it replaces the old file; so does this reference.
         [&] {
             referencesRan = run({QStringLiteral("cp"), source, target}) && referencesRan;
             referencesRan = run({QStringLiteral("sync"), target}) && referencesRan;
         }},
        [&] { QFile::remove(target); });
    const double fcopy = m[0];
    const double cp = m[1];
    const double cpSync = m[2];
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
            // The kernel writes such a line as "VmHWM:", blanks, "12345 kB". Cutting 6 characters
            // removes the label, trimming removes the blanks, and the first word left is the
            // number, 12345.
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
        // Writing 5 to this file is the Linux kernel's command for resetting the peak. If the file
        // cannot be opened, nothing is reported and the next peak still includes everything the
        // process did earlier.
        clear.write("5");
    }
}

// Resident memory of this process at the moment of the call in KiB, or -1 when it cannot be read.
// Taken right after a reset, it is the base from which the growth of the peak is counted.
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
    bool referenceRan = true;
    const std::vector<double> m = interleavedMedianMs(
        7, {[&] {
                 Settings settings;
                 ok = LoadSettings(settings) && ok;
             },
            [&] {
                // Splits every line at "=" and counts those with one, printing nothing.
                referenceRan
                    = run({QStringLiteral("awk"), QStringLiteral("-F="), QStringLiteral("NF > 1 { n++ }"), ini})
                      && referenceRan;
            }});
    const long peak = peakResidentKiB();
    const double ours = m[0];
    const double awk = m[1];
    rows.push_back({QStringLiteral("LoadSettings of %1 MB").arg(sizeMb, 0, 'f', 0), ours,
                    QStringLiteral("awk line split process"), awk,
                    ok && referenceRan ? QStringLiteral("line by line, both") : QStringLiteral("A RUN FAILED")});
    notes.append(QStringLiteral("LoadSettings of a %1 MB file: peak resident memory %2 KiB above the %3 KiB before it")
                     .arg(sizeMb, 0, 'f', 0)
                     .arg(peak >= 0 && before >= 0 ? peak - before : -1)
                     .arg(before));
}

// --- progressive photos -------------------------------------------------------

/**
 * A camera's progressive photo (6000 x 4000, cjpeg -quality 92 -progressive
 * of a detailed picture, as bench/viewer.sh makes them) read row by row at
 * 4/8 and 1/8: JpegRows with the image control's own decoder against
 * JpegRows on libjpeg (warnings that all fail keep it there) and djpeg
 * -scale; the bytes each decoder holds, and the peak memory of one decode.
 */
void progressive(const QTemporaryDir &dir, std::vector<Row> &rows, QStringList &notes)
{
    const QString ppm = dir.filePath(QStringLiteral("camera.ppm"));
    const QString path = dir.filePath(QStringLiteral("camera.jpg"));
    if (!photo(6000, 4000).convertToFormat(QImage::Format_RGB888).save(ppm, "PPM")
        || !run({QStringLiteral("cjpeg"), QStringLiteral("-quality"), QStringLiteral("92"),
                 QStringLiteral("-progressive"), QStringLiteral("-outfile"), path, ppm})) {
        std::fprintf(stderr, "progressive: cannot make the photo\n");
        return;
    }
    // The uncompressed picture takes 6000 x 4000 x 3 bytes, about 72 MB, and is of no use once the
    // JPEG exists.
    QFile::remove(ppm);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return;
    }
    const QByteArray bytes = f.readAll();
    // Used only to read the header: it supplies the sampling factors for the memory figures and
    // shows whether our decoder accepts the photo at all, without which the comparison would be
    // pointless.
    imageman::ProgressiveJpeg header(bytes, 4);
    if (!header.readHeader()) {
        std::fprintf(stderr, "progressive: the decoder does not take the photo\n");
        return;
    }
    // libjpeg's whole coefficient buffer: 64 coefficients of two bytes for every block, padded to whole MCUs.
    const imageman::JpegFrameInfo frame = header.frame();
    const int hMax = std::max({frame.h[0], frame.h[1], frame.h[2]});
    const int vMax = std::max({frame.v[0], frame.v[1], frame.v[2]});
    qint64 libjpegBytes = 0;
    for (int c = 0; c < 3; ++c) {
        // Both divisions round up to whole MCUs. With sampling 2x2, 1x1, 1x1 an MCU is 16 x 16
        // pixels, so there are 375 x 250 = 93,750 of them with 6 blocks each, and at 128 bytes a
        // block that makes 72,000,000 bytes. The leading qint64 keeps the product in 64 bits.
        libjpegBytes += qint64((frame.width + 8 * hMax - 1) / (8 * hMax)) * frame.h[c]
                        * ((frame.height + 8 * vMax - 1) / (8 * vMax)) * frame.v[c] * 128;
    }
    for (const int eighths : {4, 1}) {
        bool ok = true;
        QImage own;
        QImage libjpeg;
        // Builds a new decoder every time, so its setup counts too, and reads the rows straight
        // into the image. The loop stops at the first row that fails. ok is shared by all runs of
        // this scale, so after a failure later decodes read no rows and the row is marked as
        // failed.
        const auto decode = [&](imageman::JpegWarnings warnings, QImage *into) {
            imageman::JpegRows decoder(bytes, eighths, warnings);
            *into = QImage(decoder.size(), QImage::Format_RGB888);
            for (int y = 0; y < into->height() && ok; ++y) {
                ok = decoder.readRow(into->scanLine(y));
            }
            ok = ok && !into->isNull();
        };
        // The base is taken before the decode allocates anything, so the result includes the
        // output image, at 4/8 some 3000 x 2000 x 3 bytes. That part is the same for both decoders
        // and does not affect which one needs more.
        const auto peakOf = [&](imageman::JpegWarnings warnings) {
            QImage scratch;
            resetPeakResident();
            const long before = residentKiB();
            decode(warnings, &scratch);
            return peakResidentKiB() - before;
        };
        // Taken before the timed rounds: memory that those have freed may stay with the process
        // and be used again, and the peak would then rise by less than a decode needs.
        const long ownPeak = peakOf(imageman::JpegWarnings::DamageFails);
        const long libjpegPeak = peakOf(imageman::JpegWarnings::AllFail);
        const QString scale = QStringLiteral("%1/8").arg(eighths);
        const std::vector<double> m = interleavedMedianMs(
            7, {[&] { decode(imageman::JpegWarnings::DamageFails, &own); },
                [&] { decode(imageman::JpegWarnings::AllFail, &libjpeg); },
                [&] {
                    ok = run({QStringLiteral("djpeg"), QStringLiteral("-scale"), scale, QStringLiteral("-outfile"),
                              QStringLiteral("/dev/null"), path})
                         && ok;
                }});
        const QString name = QStringLiteral("progressive 6000x4000 at %1").arg(scale);
        const QString check = ok ? QStringLiteral("%1 x %2").arg(own.width()).arg(own.height())
                                 : QStringLiteral("A RUN FAILED");
        // Calculated from the frame and the scale, like the figure for libjpeg beside it. The
        // measured peaks go into the notes instead.
        const qint64 held = imageman::progressiveHeldBytes(frame, eighths);
        rows.push_back({name, m[0], QStringLiteral("JpegRows on libjpeg"), m[1],
                        QStringLiteral("%1; holds %2 MB against %3 MB; %4 KB file")
                            .arg(check)
                            .arg(double(held) / (1 << 20), 0, 'f', 1)
                            .arg(double(libjpegBytes) / (1 << 20), 0, 'f', 1)
                            .arg(bytes.size() / 1024)});
        rows.push_back({name, m[0], QStringLiteral("djpeg -scale %1 process").arg(scale), m[2],
                        QStringLiteral("djpeg writes its rows to nowhere")});
        notes.append(QStringLiteral("Progressive 6000 x 4000 at %1: peak resident memory of one decode %2 MB with the "
                                    "own decoder, %3 MB with libjpeg")
                         .arg(scale)
                         .arg(double(ownPeak) / 1024, 0, 'f', 1)
                         .arg(double(libjpegPeak) / 1024, 0, 'f', 1));
    }
}

// --- hostile scans ----------------------------------------------------------------

/**
 * The JPEG with count scans before its end that each code the last
 * coefficient of its first component again, to zero, over every block in a
 * few bytes: what libjpeg's rules of progression let through, a pass over the
 * component's blocks each.
 */
QByteArray withRecodedScans(const QByteArray &jpeg, int count, int blocks)
{
    const QByteArray table = QByteArray::fromHex("ffc40014" "13" "01000000000000000000000000000000" "e0");
    const QByteArray id = jpeg.mid(jpeg.indexOf("\xFF\xC2") + 10, 1);
    QByteArray scan = QByteArray::fromHex("ffda0008" "01") + id + QByteArray::fromHex("03" "3f3f00");
    // Each run is its code and 14 bits: fifteen bits, whole bytes of them and no more (libjpeg warns of bytes left over).
    const int runs = (blocks + (1 << 14) - 1) >> 14;
    scan += QByteArray((15 * runs + 7) / 8, '\0');
    QByteArray many = jpeg.chopped(2) + table;
    for (int i = 0; i < count; ++i) {
        many += scan;
    }
    return many + QByteArray::fromHex("ffd9");
}

/** libjpeg with no progress monitor, as a reader without a bound decodes: @return false when it failed */
bool unboundedDecode(const QByteArray &bytes, int eighths)
{
    struct Failure {
        jpeg_error_mgr manager;
        std::jmp_buf jump;
    } failure{};
    jpeg_decompress_struct info{};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<Failure *>(c->err)->jump, 1); };
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    info.scale_num = static_cast<unsigned>(eighths);
    info.scale_denom = 8;
    jpeg_start_decompress(&info);
    std::vector<unsigned char> row(size_t(info.output_width) * size_t(info.output_components));
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1]{row.data()};
        jpeg_read_scanlines(&info, rows, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

/** A progressive JPEG of the photo by cjpeg with the given luma sampling; empty when cjpeg fails. */
QByteArray progressiveJpeg(const QTemporaryDir &dir, int w, int h, const QString &sampling)
{
    const QString ppm = dir.filePath(QStringLiteral("hostile.ppm"));
    const QString path = dir.filePath(QStringLiteral("hostile.jpg"));
    if (!photo(w, h).convertToFormat(QImage::Format_RGB888).save(ppm, "PPM")
        || !run({QStringLiteral("cjpeg"), QStringLiteral("-quality"), QStringLiteral("90"),
                 QStringLiteral("-progressive"), QStringLiteral("-sample"), sampling, QStringLiteral("-outfile"), path,
                 ppm})) {
        return {};
    }
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void hostileScans(const QTemporaryDir &dir, std::vector<Row> &rows)
{
    // As a picture of the show: 768 x 512, its frame 4:1:1 (left to libjpeg), 6,144 luma blocks.
    const QByteArray small = progressiveJpeg(dir, 768, 512, QStringLiteral("4x1,1x1,1x1"));
    // A camera's frame for the own decoder: 6000 x 4000, 4:2:0, 375,000 luma blocks.
    const QByteArray large = progressiveJpeg(dir, 6000, 4000, QStringLiteral("2x2,1x1,1x1"));
    if (small.isEmpty() || large.isEmpty()) {
        std::fprintf(stderr, "hostile: cannot make the photos\n");
        return;
    }
    const QString path = dir.filePath(QStringLiteral("SLV0002.SVB"));
    const auto store = [&](const QByteArray &bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    };
    const auto load = [&](bool *refused) {
        const ImageMan::Prepared prepared = ImageMan::prepare(path, 0, 0);
        *refused = !prepared.picture;
    };
    for (const int count : {20000, 100000}) {
        const QByteArray hostile = withRecodedScans(small, count, 6144);
        bool refused = false;
        bool honestRefused = true;
        const std::vector<double> m = interleavedMedianMs(
            7, {[&] { store(hostile), load(&refused); }, [&] { store(small), load(&honestRefused); }});
        rows.push_back({QStringLiteral("4:1:1 + %1 scans (%2 KB) refused").arg(count).arg(hostile.size() / 1024), m[0],
                        QStringLiteral("the picture without them"), m[1],
                        refused && !honestRefused ? QStringLiteral("refused at its first scan coded again")
                                                  : QStringLiteral("NOT REFUSED")});
    }
    // What a scan costs libjpeg without a bound: 2,000 of them over the small picture.
    {
        const QByteArray some = withRecodedScans(small, 2000, 6144);
        bool ok = true;
        const std::vector<double> m
            = interleavedMedianMs(3, {[&] { ok = unboundedDecode(some, 8) && ok; }, [&] { ok = unboundedDecode(small, 8) && ok; }});
        const double perVisit = (m[0] - m[1]) * 1e6 / (2000.0 * 6144);
        rows.push_back({QStringLiteral("unbounded libjpeg, 4:1:1 + 2,000 scans"), m[0],
                        QStringLiteral("the picture without them"), m[1],
                        QStringLiteral("%1%2 ns a block visit: the bound of 4 M + 12 a block is %3 ms here")
                            .arg(ok ? QString() : QStringLiteral("A RUN FAILED; "))
                            .arg(perVisit, 0, 'f', 1)
                            .arg(perVisit * (4e6 + 12 * 9216) / 1e6, 0, 'f', 0)});
    }
    {
        const QByteArray hostile = withRecodedScans(large, 1000, 375000);
        bool refused = false;
        bool honestOk = true;
        const auto rowsOf = [](const QByteArray &bytes) {
            imageman::JpegRows decoder(bytes, 4);
            std::vector<uchar> row(size_t(qMax(0, decoder.size().width())) * 3);
            for (int y = 0; y < decoder.size().height(); ++y) {
                if (!decoder.readRow(row.data())) {
                    return false;
                }
            }
            return !decoder.size().isEmpty();
        };
        const std::vector<double> m = interleavedMedianMs(
            3, {[&] { refused = !rowsOf(hostile); }, [&] { honestOk = rowsOf(large) && honestOk; }});
        rows.push_back({QStringLiteral("own decoder 4/8, + 1,000 scans (%1 KB)").arg(hostile.size() / 1024), m[0],
                        QStringLiteral("the photo without them"), m[1],
                        refused && honestOk ? QStringLiteral("refused at its first scan coded again")
                                            : QStringLiteral("NOT REFUSED")});
        const QByteArray some = withRecodedScans(large, 10, 375000);
        bool ok = true;
        const std::vector<double> u
            = interleavedMedianMs(3, {[&] { ok = unboundedDecode(some, 4) && ok; }, [&] { ok = unboundedDecode(large, 4) && ok; }});
        const double perVisit = (u[0] - u[1]) * 1e6 / (10.0 * 375000);
        const double blocks = 375000 * 1.5;
        rows.push_back({QStringLiteral("unbounded libjpeg 4/8, photo + 10 scans"), u[0],
                        QStringLiteral("the photo without them"), u[1],
                        QStringLiteral("%1%2 ns a block visit: the bound of 4 M + 12 a block is %3 ms here")
                            .arg(ok ? QString() : QStringLiteral("A RUN FAILED; "))
                            .arg(perVisit, 0, 'f', 1)
                            .arg(perVisit * (4e6 + 12 * blocks) / 1e6, 0, 'f', 0)});
    }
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

    // Names given on the command line run only those parts: settings, loading, copy, progressive, hostile, bands, copying.
    const QStringList parts = QApplication::arguments().mid(1);
    const auto wanted = [&parts](const char *part) { return parts.isEmpty() || parts.contains(QLatin1String(part)); };
    std::vector<Row> rows;
    QStringList notes;
    if (wanted("settings")) {
        settings(dir, rows, notes);
    }
    if (wanted("loading")) {
        loading(dir, rows);
    }
    if (wanted("copy")) {
        copyDecoding(dir, rows);
    }
    if (wanted("progressive")) {
        progressive(dir, rows, notes);
    }
    if (wanted("hostile")) {
        hostileScans(dir, rows);
    }
    if (wanted("bands")) {
        bands(rows, 100);
        bands(rows, 83);
    }
    if (wanted("copying")) {
        copying(dir, rows);
    }
    print(rows);
    for (const QString &note : std::as_const(notes)) {
        std::printf("\n%s\n", qPrintable(note));
    }
    return 0;
}
