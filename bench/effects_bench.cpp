// CPU time of every step of the eight wipe effects, on the window system the
// program is started on (the saver benchmark starts it on Xvfb at 800 x 600 and
// 640 x 480): a 768 x 512 picture (or 637 x 426 on the small screen) in an image
// control on a black full-screen window, each step's bands through the region
// calls as the show window makes them, with the frame clock off so that only
// the work of a step is counted. On a screen larger than 800 x 600 the
// picture and every band are scaled as the show scales them when it fills the
// screen. Prints one table row per effect: the median CPU per step of several
// wipes, its steps, and a plain repaint + drawImage of the same bands as the
// reference.
#include "components/imageman/imageman.h"
#include "design/fill.h"
#include "design/transitions.h"
#include "platform/win16/region.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

QImage photo(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            line[x] = qRgb(x * 200 / w + (x ^ y) % 24, y * 220 / h, 160 - x * 100 / w);
        }
    }
    return image;
}

/** The plain way to show rectangles of a picture: repaint(rect) and one drawImage for each. */
class Blit : public QWidget {
public:
    Blit(QImage image, QWidget *parent)
        : QWidget(parent)
        , m_image(std::move(image))
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(m_image.size());
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        for (const QRect &r : event->region()) {
            painter.drawImage(r.topLeft(), m_image, r);
        }
    }

private:
    QImage m_image;
};

class RegionSink : public wipe::Sink {
public:
    RegionSink(QWidget *window, double scale)
        : m_window(window)
        , m_scale(scale)
    {
    }
    void step(int) override { }
    void invalidate(const wipe::Rect &design) override
    {
        const wipe::Rect r = fill::scaled(design, m_scale);
        const platform::HRGN region = platform::CreateRectRgn(r.left, r.top, r.right, r.bottom);
        platform::InvalidateRgn(m_window, region, false);
        platform::DeleteObject(region);
    }
    void update() override { platform::UpdateWindow(m_window); }

private:
    QWidget *m_window;
    double m_scale;
};

/** The same rectangles, each repainted by itself with a plain repaint. */
class BlitSink : public wipe::Sink {
public:
    BlitSink(QWidget *widget, double scale)
        : m_widget(widget)
        , m_scale(scale)
    {
    }
    void step(int) override { }
    void invalidate(const wipe::Rect &design) override
    {
        const wipe::Rect r = fill::scaled(design, m_scale);
        m_pending.push_back(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)));
    }
    void update() override
    {
        for (const QRect &r : m_pending) {
            m_widget->repaint(r);
        }
        m_pending.clear();
    }

private:
    QWidget *m_widget;
    double m_scale;
    std::vector<QRect> m_pending;
};

double medianCpuPerStep(int runs, int style, QSize size, int bandSize, wipe::Sink &sink)
{
    std::vector<double> perStep;
    for (int i = 0; i < runs; ++i) {
        const double before = cpuMs();
        const int steps = wipe::runEffect(style, size.width(), size.height(), bandSize, sink);
        perStep.push_back((cpuMs() - before) / std::max(steps, 1));
        QApplication::processEvents();
    }
    std::sort(perStep.begin(), perStep.end());
    return perStep[perStep.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const bool small = screen.width() <= 640;
    const QSize size = small ? QSize(637, 426) : QSize(768, 512);
    const int bandSize = small ? 1 : 2;
    const double scale = fill::screenFactor(screen);
    const QSize shown(fill::scaled(size.width(), scale), fill::scaled(size.height(), scale));
    const QImage picture = photo(shown.width(), shown.height());

    QWidget window;
    window.setAttribute(Qt::WA_OpaquePaintEvent);
    window.setStyleSheet(QStringLiteral("background: black"));
    window.setGeometry(QRect(QPoint(0, 0), screen));
    const QPoint at((screen.width() - shown.width()) / 2, (screen.height() - shown.height()) / 2);
    ImageMan display(&window);
    display.setGeometry(QRect(at, shown));
    ImageMan::Picture held;
    held.image = picture;
    held.colors = 16777216;
    display.setImageHandle(std::make_shared<const ImageMan::Picture>(held));
    display.setZoomPercent(100);
    QWidget plainWindow;
    plainWindow.setGeometry(QRect(QPoint(0, 0), screen));
    Blit blit(picture, &plainWindow);
    blit.move(at);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "window not exposed\n");
        return 1;
    }
    plainWindow.show();
    (void)QTest::qWaitForWindowExposed(&plainWindow);
    QApplication::processEvents();
    platform::setFramePeriodUs(0);

    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    for (int style = 0; style < wipe::EffectCount; ++style) {
        RegionSink regions(display.hWnd(), scale);
        BlitSink plain(&blit, scale);
        window.raise();
        QApplication::processEvents();
        const double ours = medianCpuPerStep(runs, style, size, bandSize, regions);
        plainWindow.raise();
        QApplication::processEvents();
        const double theirs = medianCpuPerStep(runs, style, size, bandSize, plain);
        std::printf("| %dx%d | %d %-26s | %4d | %.3f ms | %.3f ms |\n", screen.width(), screen.height(), style,
                    wipe::effectName(style), wipe::effectLoop(style, size.width(), size.height(), bandSize).count(),
                    ours, theirs);
        std::fflush(stdout);
    }
    return 0;
}
