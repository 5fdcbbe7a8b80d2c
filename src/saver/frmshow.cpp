#include "frmshow.h"

#include "components/imageman/imageman.h"
#include "components/imageman/resample.h"
#include "components/mmcontrol/mmcontrol.h"
#include "components/utillib/utillib.h"
#include "design/fill.h"
#include "design/geometry.h"
#include "design/transitions.h"
#include "design/uncovered.h"
#include "pictures/pictures.h"
#include "platform/host/grab.h"
#include "platform/host/x11/managerwindow.h"
#include "platform/process/termination.h"
#include "platform/process/trace.h"
#include "platform/win16/dialogs.h"
#include "platform/win16/dospath.h"
#include "platform/win16/profile.h"
#include "platform/win16/region.h"
#include "platform/win16/saverentry.h"
#include "platform/win16/screen.h"
#include "start/globals.h"
#include "start/pause.h"
#include "start/settings.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <malloc.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

void yield()
{
    platform::DoEvents();
}

/** A value with fractions, rounded to whole pixels with a half going to the even neighbour. */
int roundEven(double value)
{
    return static_cast<int>(std::nearbyint(value));
}

void endAtOnce()
{
    platform::ReleaseInput();
    // Ended by a signal (while a message box was open, say): the exit code tells the signal.
    const int code = platform::app::terminationExitCode();
    platform::app::recordExit(code);
    std::fflush(nullptr);
    // Nothing may run after the show has ended: no event, no destructor.
    ::_exit(code);
}

std::function<void()> &endProgram()
{
    static std::function<void()> end = endAtOnce;
    return end;
}

/**
 * The Style setting, as the setup dialog lists it: 0 "Random" runs the
 * effects in turn from the first, 1 "None" draws each picture whole, and
 * StyleFirstEffect + n runs effect n alone.
 */
constexpr int StyleRandom = 0;
constexpr int StyleWhole = 1;
constexpr int StyleFirstEffect = 2;

/** The StyleIndex of the first reveal for the Style setting. */
int firstStyleIndex(int style)
{
    if (style <= StyleRandom) {
        return 0;
    }
    return style == StyleWhole ? frmShow::StyleNone : style - StyleFirstEffect;
}

/** Seconds a picture stays at the least with the soundtrack on. */
constexpr int MinSpeedWithSound = 7;

// The show paces itself by letting pending events run (the pause routine runs
// them count + 1 times), never by a clock: each pause lets the screen show
// what was just changed and lets input end the show right there. With the
// soundtrack on it pauses longer around each change, so that the track's
// completion, served by this same event loop, is not held up behind the
// loading and placing of a picture.
constexpr int SettlePause = 5;            ///< after each step of loading, placing and preparing a reveal
constexpr int SoundLoadPause = 10;        ///< with the soundtrack: before a picture is loaded
constexpr int SoundShowPause = 500;       ///< with the soundtrack: once the display is visible
constexpr int SoundTransitionPause = 250; ///< with the soundtrack: before a reveal
constexpr int SoundRestartPause = 10;     ///< after the track has been started again

/** A wipe lets pending events run at every (period + 1)-th step, more often with the soundtrack on. */
constexpr int YieldPeriod = 20;
constexpr int SoundYieldPeriod = 3;

/** Allocations from this size on are mapped on their own (see formLoad). */
constexpr int MmapThresholdBytes = 1 << 20;

/** The 256-colour notice, in twips, and the gap from its top to the window's bottom edge. */
constexpr int NoticeWidthTwips = 3885;
constexpr int NoticeHeightTwips = 525;
constexpr int NoticeBottomGap = 35;

const QString PictureExtension = QStringLiteral(".SVB");
/** The high-resolution copy beside a picture, drawn from when the show scales the picture up. */
const QString SharpExtension = QStringLiteral(".SVH");

/** Display size and zoom by the picture's shape and the screen class; left and top still 0. */
frmShow::Placement placementFor(bool portrait, int screenClass)
{
    const design::Display display = design::displayFor(portrait, screenClass);
    return frmShow::Placement{0, 0, display.width, display.height, display.zoom};
}

/** The screen (or a manager's window standing for it) in pixels. */
QSize screenPixels()
{
    return {platform::screen::width() / platform::screen::twipsPerPixelX(),
            platform::screen::height() / platform::screen::twipsPerPixelY()};
}

} // namespace

frmShow *frmShow::load()
{
    auto *window = new frmShow;
    window->formLoad();
    return window;
}

void frmShow::setEndProgram(std::function<void()> end)
{
    endProgram() = end ? std::move(end) : std::function<void()>(endAtOnce);
}

frmShow::frmShow()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("Solvenna"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setCursor(platform::screen::hourglassCursor());

    picShow = new ImageMan(this);
    ImageMan1 = new ImageMan(this);
    ImageMan1->setVisible(false);

    lbl24msg = new QLabel(this);
    lbl24msg->setVisible(false);
    lbl24msg->setAlignment(Qt::AlignCenter);
    lbl24msg->setWordWrap(true);
    lbl24msg->setAutoFillBackground(true);
    QPalette notice = lbl24msg->palette();
    notice.setColor(QPalette::Window, Qt::black);
    notice.setColor(QPalette::WindowText, QColor(128, 0, 0));
    lbl24msg->setPalette(notice);
    lbl24msg->resize(NoticeWidthTwips / platform::screen::twipsPerPixelX(),
                     NoticeHeightTwips / platform::screen::twipsPerPixelY());

    tmrShow = new QTimer(this);
    // A coarse timer may fire up to 5 % early, as its wake-ups are gathered onto whole seconds.
    tmrShow->setTimerType(Qt::PreciseTimer);
    connect(tmrShow, &QTimer::timeout, this, &frmShow::tmrShowTimer);

    // A termination signal ends the event loops; the show stops where it is
    // and gives the keyboard and pointer back.
    platform::app::onTerminate(
        [this] {
            m_ended = true;
            tmrShow->stop();
            // A read the preparing thread is stalled in is left to the process's end.
            platform::ReleaseInput();
        },
        this);

    m_ahead = std::make_unique<PictureAhead>();

    mmSndTrack = new MMControl(this);
    connect(mmSndTrack, &MMControl::Done, this, &frmShow::mmSndTrackDone);

    // The window keeps the keyboard focus for the whole show: every key event
    // counts the same wherever it lands, and an image control taking the focus
    // would repaint itself whole, showing a picture before its reveal.
    setFocusPolicy(Qt::StrongFocus);
    picShow->setFocusPolicy(Qt::NoFocus);
    ImageMan1->setFocusPolicy(Qt::NoFocus);

    // Every button event over the picture counts; so do movements away from
    // its leftmost column and top row. The loader takes mouse actions and
    // does nothing with them: covering the window before the first picture,
    // it keeps early mouse actions from counting at all.
    countInputOver(ImageMan1);
    connect(picShow, &ImageMan::Progress, this, &frmShow::imageProgress);
    connect(ImageMan1, &ImageMan::Progress, this, &frmShow::imageProgress);
}

void frmShow::countInputOver(ImageMan *display)
{
    const auto counted = [this] { CheckExit(true); };
    connect(display, &ImageMan::MouseDown, this, counted);
    connect(display, &ImageMan::MouseUp, this, counted);
    connect(display, &ImageMan::MouseMove, this, [this](int, int, int x, int y) {
        if (x != 0 && y != 0) {
            CheckExit(true);
        }
    });
}

frmShow::~frmShow()
{
    // The covers are windows of their own, not children of the show.
    qDeleteAll(m_covers);
}

void frmShow::formLoad()
{
    Globals &g = globals();
    // A filled screen's pictures are tens of megabytes each, made and freed at
    // every change. Past its first free, glibc would keep blocks that large on
    // its heap, where a freed picture stays resident; mapped on their own, they
    // go back to the system as soon as they are freed.
    mallopt(M_MMAP_THRESHOLD, MmapThresholdBytes);
    FirstActivation = true;
    g.SoundOpen = g.Sound;
    StyleIndex = firstStyleIndex(g.Style);

    // Run by a screen-saver manager, the show draws inside the manager's
    // window, which then stands for the screen.
    m_managed = platform::manager::embed(this);
    QPoint origin;
    QScreen *primary = QGuiApplication::primaryScreen();
    if (!m_managed && primary) {
        // The show belongs on the primary monitor, wherever that lies on the desktop.
        setScreen(primary);
        origin = primary->geometry().topLeft();
    }
    setGeometry(QRect(origin, screenPixels()));
    layOutControls();
    // The loader decodes each picture straight for the zoom it will be shown at.
    picShow->setLoadZoom(placementFor(false, g.ScreenClass).zoom, placementFor(true, g.ScreenClass).zoom);
    // One picture is resampled at a time, and the first is waited for: on every core there is, up to 8.
    imageman::setResampleThreads(qBound(1, QThread::idealThreadCount(), 8));
    // The show resamples with libvips and reads no file through it: given no home of its own,
    // libvips loads none of its loader modules (ImageMagick, poppler and the like, some 20 ms).
    if (qEnvironmentVariableIsEmpty("VIPSHOME")) {
        qputenv("VIPSHOME", "/nonexistent");
    }
    prepareFirstPicture();
    platform::trace::event("window", {{QStringLiteral("name"), QStringLiteral("frmShow")},
                                      {QStringLiteral("event"), QStringLiteral("load")},
                                      {QStringLiteral("left"), x()},
                                      {QStringLiteral("top"), y()},
                                      {QStringLiteral("width"), width()},
                                      {QStringLiteral("height"), height()}});
    if (m_managed) {
        // The manager's window stands for the screen: the show follows its size,
        // and the next picture is placed in the new one.
        platform::manager::onResize(this, [this] {
            resize(screenPixels());
            layOutControls();
        });
        show();
        // The manager's window is never activated for this program: start now.
        QMetaObject::invokeMethod(this, &frmShow::formActivate, Qt::QueuedConnection);
        return;
    }
    // Full screen: a window manager then keeps it above its panels as well.
    showFullScreen();
    setFocus();
    coverOtherScreens();
}

void frmShow::prepareFirstPicture()
{
    // A missing catalogue is written at the first activation; its first picture is not known before.
    const QString dir = globals().ImageDir;
    const PictureAhead::Request request = requestFor(QString());
    m_ahead->prepare([dir, request]() -> std::optional<PictureAhead::Request> {
        const QStringList head = pictures::readCatalogueHead(pictures::cataloguePath(dir), 1, MaxLineLength);
        if (head.isEmpty()) {
            return std::nullopt;
        }
        PictureAhead::Request first = request;
        first.picture = dir + head.first() + PictureExtension;
        if (!first.copy.isEmpty()) {
            first.copy = dir + head.first() + SharpExtension;
        }
        return first;
    });
}

PictureAhead::Request frmShow::requestFor(const QString &name, const QWidget *cover) const
{
    const Globals &g = globals();
    PictureAhead::Request request;
    request.picture = g.ImageDir + name + PictureExtension;
    request.landscapeZoom = placementFor(false, g.ScreenClass).zoom;
    request.portraitZoom = placementFor(true, g.ScreenClass).zoom;
    // A 256-colour display draws from the picture's reduced colours, never from the copy: the
    // picture is fitted once it is reduced.
    if (g.LowColorDisplay || platform::GetDeviceCaps(const_cast<frmShow *>(this), platform::BITSPIXEL) <= 9) {
        return request;
    }
    for (const bool portrait : {false, true}) {
        Placement place = placementFor(portrait, g.ScreenClass);
        const Fit fit = cover ? centredOn(cover, place) : centred(place);
        if (!fit.scaling()) {
            return request;
        }
        (portrait ? request.portraitFit : request.landscapeFit) = QSize(place.width, place.height);
        request.ratio = fit.ratio;
    }
    request.copy = g.ImageDir + name + SharpExtension;
    return request;
}

frmShow::Fit frmShow::centredOn(const QWidget *cover, Placement &place)
{
    // The design's sizes are the primary's (its width sets them), centred on this monitor.
    const QSize screen = cover->size();
    place.left = roundEven((screen.width() - place.width) / 2.0) - design::DisplayShiftLeft;
    place.top = roundEven((screen.height() - place.height) / 2.0);
    return fillPlacement(place, screen, cover->devicePixelRatioF());
}

void frmShow::prepareNextPictures()
{
    if (PictureCount < 2 || m_ended) {
        return;
    }
    m_ahead->prepare(requestFor(PictureNames.value(PictureIndex)));
    if (!showsEveryMonitor()) {
        return;
    }
    int number = 0;
    const auto screens = QGuiApplication::screens();
    for (QScreen *s : screens) {
        const QWidget *cover = m_covers.value(s);
        if (cover && cover->findChild<ImageMan *>()) {
            ++number;
            m_ahead->prepare(requestFor(PictureNames.value((PictureIndex + number) % PictureCount), cover));
        }
    }
}

void frmShow::loadResamplerAhead()
{
    // Filling the screen, the first picture is resampled for certain: the resampler's library
    // loads beside the first decode, not after it. Not before the window is up: loading it would
    // hold up the libraries Qt loads as the window is shown. Otherwise it loads when a picture
    // first needs it.
    if (!requestFor(QString()).fitted()) {
        return;
    }
    try {
        std::thread(imageman::loadResampler).detach();
    } catch (const std::system_error &) {
        // Loaded at the first resampling instead.
    }
}

void frmShow::layOutControls()
{
    lbl24msg->move((width() - lbl24msg->width()) / 2, height() - NoticeBottomGap);
    picShow->setGeometry(0, 0, width(), height());
}

void frmShow::coverOtherScreens()
{
    const auto screens = QGuiApplication::screens();
    for (QScreen *s : screens) {
        coverScreen(s);
    }
    // Monitors come and go during a show (a sleeping monitor may be reported
    // as unplugged): a screen that goes away takes its cover with it, as Qt
    // would otherwise move the cover onto a remaining screen, over the show.
    // A screen that becomes the primary one (its predecessor gone) is where
    // the show goes: its cover must not hide it.
    const auto uncover = [this](QScreen *s) {
        if (QWidget *cover = m_covers.take(s)) {
            cover->hide();
            cover->deleteLater();
        }
    };
    connect(qApp, &QGuiApplication::screenAdded, this, &frmShow::coverScreen);
    connect(qApp, &QGuiApplication::screenRemoved, this, uncover);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, uncover);
}

void frmShow::coverScreen(QScreen *s)
{
    if (s == QGuiApplication::primaryScreen() || m_covers.contains(s) || m_ended) {
        return;
    }
    auto *cover = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                           | Qt::WindowDoesNotAcceptFocus);
    cover->setAutoFillBackground(true);
    QPalette black = cover->palette();
    black.setColor(QPalette::Window, Qt::black);
    cover->setPalette(black);
    cover->setFocusPolicy(Qt::NoFocus);
    cover->setMouseTracking(true);
    cover->setScreen(s);
    cover->setGeometry(s->geometry());
    if (showsEveryMonitor()) {
        // This monitor shows pictures of its own; input over them counts as over the show's.
        auto *display = new ImageMan(cover);
        display->setVisible(false);
        display->setFocusPolicy(Qt::NoFocus);
        countInputOver(display);
    }
    connect(s, &QScreen::geometryChanged, cover, [cover](const QRect &r) { cover->setGeometry(r); });
    // Input over a cover counts as input over the show.
    cover->installEventFilter(this);
    // Not showFullScreen(): that would activate the cover, taking the focus from the show.
    cover->setWindowState(Qt::WindowFullScreen);
    cover->show();
    m_covers.insert(s, cover);
    platform::trace::event("cover", {{QStringLiteral("left"), s->geometry().x()},
                                     {QStringLiteral("top"), s->geometry().y()},
                                     {QStringLiteral("width"), s->geometry().width()},
                                     {QStringLiteral("height"), s->geometry().height()}});
}

bool frmShow::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || std::find(m_covers.cbegin(), m_covers.cend(), widget) == m_covers.cend()) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::KeyPress:
        keyPressEvent(static_cast<QKeyEvent *>(event));
        return true;
    case QEvent::KeyRelease:
        keyReleaseEvent(static_cast<QKeyEvent *>(event));
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        CheckExit(true);
        return true;
    case QEvent::MouseMove: {
        const QPointF p = mapFromGlobal(static_cast<QMouseEvent *>(event)->globalPosition());
        formMouseMove(static_cast<float>(p.x()), static_cast<float>(p.y()));
        return true;
    }
    case QEvent::WindowActivate:
        // A compositor focuses the new window on the output that had the focus,
        // which may be a cover's: the show then begins as when it is activated
        // itself (its keys reach the cover and count there). Queued, so that
        // the cover's activation is done before the first picture is shown.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_ended) {
                    formActivate();
                }
            },
            Qt::QueuedConnection);
        return false;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

bool frmShow::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::WindowActivate) {
        formActivate();
    }
    return handled;
}

void frmShow::focusInEvent(QFocusEvent *)
{
    // No repaint: the window looks the same with and without the focus.
}

void frmShow::focusOutEvent(QFocusEvent *) { }

void frmShow::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::black);
}

void frmShow::formActivate()
{
    yield();
    if (!FirstActivation) {
        return;
    }
    FirstActivation = false;
    Globals &g = globals();

    platform::ShowCursor(false);
    // Inside a manager's window the manager keeps the stacking and the input.
    if (!m_managed) {
        platform::SetWindowPos(this, platform::HWND_TOPMOST, 0, 0, 0, 0, platform::SWP_NOMOVE | platform::SWP_NOSIZE);
        platform::GrabInput(this);
    }
    g.LowColorDisplay = platform::GetDeviceCaps(this, platform::BITSPIXEL) <= 9;
    loadResamplerAhead();

    yield();
    LoadPictureList();
    if (m_ended) {
        return;
    }

    // The setting's range; with a soundtrack each picture stays longer.
    const SettingKey &speed = SettingKeys[SpeedKey];
    const int least = g.SoundOpen ? qMax<int>(speed.low, MinSpeedWithSound) : speed.low;
    const int seconds = std::clamp<int>(g.Speed, least, speed.high);
    int interval = seconds * 1000;
    // For the soak benchmark only: a thousand picture changes at the real
    // pace would take hours.
    bool soak = false;
    const int soakInterval = qEnvironmentVariableIntValue("SOLVENNA_SOAK_INTERVAL_MS", &soak);
    if (soak && soakInterval > 0) {
        interval = soakInterval;
    }
    m_interval = interval;
    tmrShow->setInterval(interval);
    platform::trace::event("timer",
                           {{QStringLiteral("enabled"), tmrShow->isActive()}, {QStringLiteral("interval"), interval}});

    tmrShowTimer();

    yield();
    if (g.SoundOpen) {
        yield();
        OpenSound();
        PlaySound();
        yield();
    }
    if (PictureCount > 1) {
        setTimerEnabled(true);
    }
}

void frmShow::LoadPictureList()
{
    const Globals &g = globals();
    const QString catalogue = pictures::cataloguePath(g.ImageDir);
    const QString dir = g.ImageDir;
    // Read where the pictures are read: the folder may be on a share that stops answering.
    const auto names = std::make_shared<QStringList>();
    const bool read = m_ahead->run(
        [catalogue, dir, names] {
            // What an import killed while storing left is never a picture; it goes before the list is read.
            pictures::removeCutStores(dir);
            if (utillib::fcount(catalogue) == 0) {
                pictures::writeCatalogue(catalogue, pictures::listPictures(dir, pictures::Scan::Numbered));
            }
            *names = pictures::readCatalogueHead(catalogue, MaxPictures, MaxLineLength);
        },
        [this] { return ended(); });
    if (!read) {
        return;
    }
    PictureNames = *names;
    PictureCount = static_cast<int>(PictureNames.size());
    yield();
    if (PictureCount == 0) {
        nothingSelected();
    }
}

void frmShow::tmrShowTimer()
{
    setTimerEnabled(false);
    // Another client may have held a grab at the first activation (a window
    // manager's key binding, say): take the input as soon as it is free.
    if (!m_managed && !platform::InputGrabbed()) {
        platform::GrabInput(this);
    }
    while (!m_ended && PictureCount > 0 && ShowNextPicture() > 0) { }
    if (PictureCount > 1 && !m_ended) {
        setTimerEnabled(true);
    }
}

int frmShow::ShowNextPicture()
{
    const QString name = PictureNames.value(PictureIndex);
    const QString path = globals().ImageDir + name + PictureExtension;
    const PictureAhead::Result ready = m_ahead->take(requestFor(name), [this] { return ended(); });
    if (!ready) {
        return 0;
    }
    if (!ready->found) {
        return missingPicture();
    }
    clearScreen();
    // A file that holds no readable picture is passed over like a missing one.
    if (!loadPicture(path, *ready)) {
        return missingPicture();
    }
    const Placement design = placementFor(picShow->ImageWidth() < picShow->ImageHeight(), globals().ScreenClass);
    picShow->setProgressEvents(false);
    Pause(SettlePause);
    Placement place = design;
    centre(place);

    CheckExit(false);
    playCheck();
    reduceForLowColour(name);
    placeDisplay(place);
    handOver(name, place, *ready);

    playCheck();
    // The wipe runs on the design's display size; its bands are scaled as they are invalidated.
    ShowTransition(StyleIndex, design.width, design.height, place.left, place.top);
    // While this picture stands, the next one is made ready.
    prepareNextPictures();
    playCheck();
    return 0;
}

void frmShow::clearScreen()
{
    yield();
    picShow->setVisible(false);
    picShow->setImageFile(QString());
    picShow->redraw();
    yield();

    ImageMan1->setVisible(false);
    ImageMan1->redraw();
    ImageMan1->setImageFile(QString());
    ImageMan1->redraw();
    // The previous picture has now left the screen: the black window shows.
    yield();
}

bool frmShow::loadPicture(const QString &path, const PictureAhead::Picture &ready)
{
    if (globals().SoundOpen) {
        Pause(SoundLoadPause);
    }
    picShow->takePrepared(path, ready.loaded);
    Pause(SettlePause);
    return picShow->ImageHandle() != nullptr;
}

frmShow::Fit frmShow::fillPlacement(Placement &place, QSize windowPixels, double ratio, QSize standsFor)
{
    // A manager's preview window is scaled as the screen it stands for, FILL_SCREEN or not:
    // at the design's own size a small window would show only the middle of the picture.
    const bool preview = !standsFor.isEmpty();
    const double k = preview ? fill::previewFactor(windowPixels, standsFor, globals().FillScreen != 0)
                             : fill::screenFactor(windowPixels);
    if ((!preview && globals().FillScreen == 0) || (k == 1 && ratio == 1)) {
        return {};
    }
    // Scaled up, the design's own placement on its 800 x 600 screen is scaled and centred; at the
    // window's own size (a high-density screen alone) the placement on the window itself.
    const Fit fit{k * ratio, ratio};
    const QSize designScreen = k == 1 ? windowPixels : design::DesignScreen;
    const QPoint designTopLeft = k == 1
                                     ? QPoint(place.left, place.top)
                                     : QPoint(roundEven((designScreen.width() - place.width) / 2.0) - design::DisplayShiftLeft,
                                              roundEven((designScreen.height() - place.height) / 2.0));
    const QSize windowDevice(roundEven(windowPixels.width() * ratio), roundEven(windowPixels.height() * ratio));
    const QRect device = fill::placed(designTopLeft, QSize(place.width, place.height), designScreen, windowDevice,
                                      fit.scale, fit.ratio);
    place.left = device.left();
    place.top = device.top();
    place.width = device.width();
    place.height = device.height();
    place.zoom = roundEven(place.zoom * fit.scale);
    return fit;
}

void frmShow::centre(Placement &place)
{
    m_fit = centred(place);
}

frmShow::Fit frmShow::centred(Placement &place) const
{
    // Worked out with fractions in twips, as the screen's size is given.
    const double tppX = platform::screen::twipsPerPixelX();
    const double tppY = platform::screen::twipsPerPixelY();
    place.left = roundEven((platform::screen::width() - place.width * tppX) / 2 / tppX) - design::DisplayShiftLeft;
    place.top = roundEven((platform::screen::height() - place.height * tppY) / 2 / tppY);

    QSize standsFor;
    if (m_managed) {
        QScreen *screen = QGuiApplication::primaryScreen();
        standsFor = screen ? screen->size() : QSize();
    }
    return fillPlacement(place, screenPixels(), devicePixelRatioF(), standsFor);
}

bool frmShow::Fit::scaling() const
{
    return scale != 1 || ratio != 1;
}

void frmShow::reduceForLowColour(const QString &name)
{
    if (!globals().LowColorDisplay || picShow->ImageColors() <= 256) {
        return;
    }
    QString shown = name.toUpper();
    while (shown.endsWith(u' ')) {
        shown.chop(1);
    }
    lbl24msg->setText(shown
                      + QStringLiteral(" was saved in 16.7 Million colors. Now Translating for 256 color display..."));
    setNoticeVisible(true);
    yield();
    picShow->setPaletteMode(ImageMan::PaletteOptimised);
    picShow->setReduceMode(ImageMan::ReduceDithered);
}

ImageMan::Handle frmShow::drawnPicture(const QString &name, const PictureAhead::Picture &ready,
                                       const ImageMan::Handle &loaded, const Placement &place, const Fit &fit,
                                       QString *source)
{
    // Scaled up, the picture is drawn from its high-resolution copy where there is one, as made
    // ready. A picture reduced for a 256-colour display is drawn from its reduced colours.
    const QSize size(place.width, place.height);
    if (!globals().LowColorDisplay && ready.drawn && ready.drawnFit == size && ready.drawnRatio == fit.ratio) {
        *source = ready.source;
        return ready.drawn;
    }
    *source = globals().ImageDir + name + PictureExtension;
    return ImageMan::fitted(QString(), loaded, size, fit.ratio);
}

void frmShow::placeDisplay(const Placement &place)
{
    const QRect shown = displayRect(place, m_fit);
    ImageMan1->setHeight(shown.height());
    ImageMan1->setWidth(shown.width());
    ImageMan1->setTop(shown.top());
    ImageMan1->setLeft(shown.left());
    yield();

    if (lbl24msg->isVisible()) {
        setNoticeVisible(false);
        yield();
    }
    // Visible without a picture yet: the reveal paints it band by band.
    ImageMan1->setVisible(true);
    if (globals().SoundOpen) {
        Pause(SoundShowPause);
    }
    Pause(SettlePause);
}

void frmShow::handOver(const QString &name, const Placement &place, const PictureAhead::Picture &ready)
{
    // Handing over does not repaint the display: nothing of the picture shows before its reveal.
    QJsonObject placed{{QStringLiteral("name"), name},           {QStringLiteral("left"), place.left},
                       {QStringLiteral("top"), place.top},       {QStringLiteral("width"), place.width},
                       {QStringLiteral("height"), place.height}, {QStringLiteral("zoom"), place.zoom}};
    if (m_fit.scaling()) {
        QString source;
        ImageMan1->setImageHandle(drawnPicture(name, ready, picShow->ImageHandle(), place, m_fit, &source));
        placed.insert(QStringLiteral("scale"), m_fit.scale);
        placed.insert(QStringLiteral("source"), source);
    } else {
        ImageMan1->setImageHandle(picShow->ImageHandle());
    }
    ImageMan1->setZoomPercent(place.zoom);
    platform::trace::event("picture", placed);
    Pause(SettlePause);

    // The display holds the picture now: the loader lets its copy go.
    picShow->setImageFile(QString());
    yield();
}

int frmShow::missingPicture()
{
    ++MissingCount;
    if (MissingCount >= PictureCount) {
        notFound();
        return 1;
    }
    ++PictureIndex;
    if (PictureIndex >= PictureCount) {
        PictureIndex = 0;
        MissingCount = 0;
    }
    return 1;
}

void frmShow::nothingSelected()
{
    platform::Beep();
    yield();
    platform::screen::setMousePointer(platform::screen::PointerDefault);
    platform::ShowCursor(true);
    platform::MsgBox(
        QStringLiteral("No Solvenna Screen Saver images have been selected.  Run the Solvenna Screen Saver "
                       "to choose your images.  The Screen Saver has be turned off."),
        platform::MB_ICONEXCLAMATION, QStringLiteral("No Solvenna Screen Saver Images Selected"));
    closeAfterEnding();
}

void frmShow::notFound()
{
    platform::screen::setMousePointer(platform::screen::PointerDefault);
    unsetCursor();
    platform::ShowCursor(true);
    platform::Beep();
    yield();
    const QString dir = globals().ImageDir.chopped(qMin<qsizetype>(1, globals().ImageDir.size()));
    platform::MsgBox(QStringLiteral("No Solvenna Screen Saver images (*.svb) were found in the ") + dir
                         + QStringLiteral(" directory.  The Solvenna Screen Saver has been turned OFF.  Run Solvenna "
                                          "to recreate the images."),
                     platform::MB_ICONEXCLAMATION, QStringLiteral("Solvenna Screen Saver Images Not Found"));
    closeAfterEnding();
}

void frmShow::closeAfterEnding()
{
    yield();
    picShow->redraw();
    yield();
    // Nothing to show: this saver is no longer the desktop's saver.
    platform::WritePrivateProfileString(platform::saverentry::Section, platform::saverentry::Key, QString(),
                                        platform::saverentry::File);
    platform::ShowCursor(false);
    QuitSaver();
}

void frmShow::QuitSaver()
{
    // Every region of the reveals was freed within its step: nothing to free here.
    platform::ShowCursor(true);
    platform::SetWindowPos(this, platform::HWND_NOTOPMOST, 0, 0, 0, 0, platform::SWP_NOMOVE | platform::SWP_NOSIZE);
    tmrShow->stop();
    m_ended = true;
    endProgram()();
}

namespace {

/** Runs a wipe on the display control, yielding at every (period + 1)-th step. */
class DisplaySink : public wipe::Sink {
public:
    DisplaySink(std::function<void(const wipe::Rect &)> invalidate, std::function<void()> update, int yieldPeriod,
                const bool &ended)
        : m_invalidate(std::move(invalidate))
        , m_update(std::move(update))
        , m_yieldPeriod(yieldPeriod)
        , m_ended(ended)
    {
    }
    bool stopped() const override { return m_ended; }
    void step(int) override
    {
        if (++m_counter > m_yieldPeriod) {
            m_counter = 0;
            yield();
        }
    }
    void invalidate(const wipe::Rect &r) override { m_invalidate(r); }
    void update() override { m_update(); }

private:
    std::function<void(const wipe::Rect &)> m_invalidate;
    std::function<void()> m_update;
    int m_yieldPeriod;
    const bool &m_ended;
    int m_counter = 0;
};

} // namespace

void frmShow::ShowTransition(int style, int W, int H, int left, int top)
{
    Q_UNUSED(left);
    Q_UNUSED(top);
    if (TransitionBusy) {
        return;
    }
    TransitionBusy = true;
    setTimerEnabled(false);

    const Globals &g = globals();
    const int bandSize = design::bandSizeFor(g.ScreenClass);
    const int yieldPeriod = g.SoundOpen ? SoundYieldPeriod : YieldPeriod;
    if (g.SoundOpen) {
        Pause(SoundTransitionPause);
    }

    invalidate(0, 0, 1, 1);
    updateDisplay();
    Pause(SettlePause);

    QElapsedTimer clock;
    clock.start();
    int steps = 0;
    if (style >= 0 && style < wipe::EffectCount) {
        DisplaySink sink([this](const wipe::Rect &r) { invalidate(r.left, r.top, r.right, r.bottom); },
                         [this] { updateDisplay(); }, yieldPeriod, m_ended);
        steps = wipe::runEffect(style, W, H, bandSize, sink);
    } else if (style == StyleNone) {
        ImageMan1->redraw();
        Pause(SettlePause);
    }
    platform::trace::event("transition", {{QStringLiteral("style"), style},
                                          {QStringLiteral("steps"), steps},
                                          {QStringLiteral("ms"), clock.elapsed()},
                                          {QStringLiteral("regions"), platform::liveRegionCount()}});
    // Still inside the reveal, with the timer off: no tick comes between the monitors.
    revealOnOtherMonitors(style);

    if (g.Style == StyleRandom) {
        ++StyleIndex;
        if (StyleIndex >= wipe::EffectCount) {
            StyleIndex = 0;
        }
    }
    // With a single picture nothing moves on: the flag stays set and the timer off.
    if (PictureCount != 1) {
        ++PictureIndex;
        if (PictureIndex >= PictureCount) {
            PictureIndex = 0;
            MissingCount = 0;
        }
        TransitionBusy = false;
        setTimerEnabled(true);
    }
}

void frmShow::revealOnOtherMonitors(int style)
{
    if (!showsEveryMonitor() || PictureCount == 0) {
        return;
    }
    // In the order Qt lists the screens, each the next picture on: no two show the same one.
    int number = 0;
    const auto screens = QGuiApplication::screens();
    for (QScreen *s : screens) {
        QWidget *cover = m_covers.value(s);
        auto *display = cover ? cover->findChild<ImageMan *>() : nullptr;
        if (!display) {
            continue;
        }
        ++number;
        if (m_ended) {
            return;
        }
        revealOnMonitor(cover, display, number, (PictureIndex + number) % PictureCount, style);
    }
}

void frmShow::revealOnMonitor(QWidget *cover, ImageMan *display, int number, int index, int style)
{
    const Globals &g = globals();
    display->setVisible(false);
    display->setImageHandle({});
    const QString name = PictureNames.value(index);
    const QString path = g.ImageDir + name + PictureExtension;
    const PictureAhead::Result ready = m_ahead->take(requestFor(name, cover), [this] { return ended(); });
    // A missing or unreadable picture leaves this monitor black until the next change.
    if (!ready || !ready->found) {
        return;
    }
    ImageMan loader;
    loader.setLoadZoom(placementFor(false, g.ScreenClass).zoom, placementFor(true, g.ScreenClass).zoom);
    loader.setProgressEvents(false);
    loader.takePrepared(path, ready->loaded);
    if (!loader.ImageHandle()) {
        return;
    }
    const int screenClass = g.ScreenClass;
    const Placement design = placementFor(loader.ImageWidth() < loader.ImageHeight(), screenClass);
    Placement place = design;
    const Fit fit = centredOn(cover, place);

    QJsonObject placed{{QStringLiteral("name"), name},           {QStringLiteral("left"), place.left},
                       {QStringLiteral("top"), place.top},       {QStringLiteral("width"), place.width},
                       {QStringLiteral("height"), place.height}, {QStringLiteral("zoom"), place.zoom},
                       {QStringLiteral("monitor"), number}};
    if (fit.scaling()) {
        QString source;
        display->setImageHandle(drawnPicture(name, *ready, loader.ImageHandle(), place, fit, &source));
        placed.insert(QStringLiteral("scale"), fit.scale);
        placed.insert(QStringLiteral("source"), source);
    } else {
        display->setImageHandle(loader.ImageHandle());
    }
    display->setZoomPercent(place.zoom);
    display->setGeometry(displayRect(place, fit));
    display->setVisible(true);
    platform::trace::event("picture", placed);
    yield();

    QElapsedTimer clock;
    clock.start();
    int steps = 0;
    if (style >= 0 && style < wipe::EffectCount) {
        // A monitor unplugged during the wipe takes its window and display with it.
        const QPointer<ImageMan> shown(display);
        DisplaySink sink(
            [&](const wipe::Rect &r) {
                if (shown) {
                    invalidateOn(shown, fit, r, number);
                }
            },
            [&shown] {
                if (shown) {
                    platform::UpdateWindow(shown->hWnd());
                }
            },
            g.SoundOpen ? SoundYieldPeriod : YieldPeriod, m_ended);
        steps = wipe::runEffect(style, design.width, design.height, design::bandSizeFor(screenClass), sink);
    } else if (style == StyleNone) {
        display->redraw();
    }
    platform::trace::event("transition", {{QStringLiteral("style"), style},
                                          {QStringLiteral("steps"), steps},
                                          {QStringLiteral("ms"), clock.elapsed()},
                                          {QStringLiteral("regions"), platform::liveRegionCount()},
                                          {QStringLiteral("monitor"), number}});
}

bool frmShow::showsEveryMonitor() const
{
    // Inside a manager's window the manager decides what each monitor shows.
    return globals().AllMonitors != 0 && !m_managed;
}

void frmShow::invalidate(int left, int top, int right, int bottom)
{
    invalidateOn(ImageMan1, m_fit, {left, top, right, bottom}, 0);
}

void frmShow::invalidateOn(ImageMan *display, const Fit &fit, const wipe::Rect &design, int monitor)
{
    // The effects work in the design's pixels; the screen is filled in device pixels.
    const wipe::Rect device = fill::scaled(design, fit.scale);
    if (platform::trace::enabled()) {
        QJsonObject fields{{QStringLiteral("left"), device.left},
                           {QStringLiteral("top"), device.top},
                           {QStringLiteral("right"), device.right},
                           {QStringLiteral("bottom"), device.bottom}};
        if (monitor > 0) {
            fields.insert(QStringLiteral("monitor"), monitor);
        }
        platform::trace::event("invalidate", fields);
    }
    const QRect shown = fill::covering(device, fit.ratio);
    const platform::HRGN region
        = platform::CreateRectRgn(shown.left(), shown.top(), shown.right() + 1, shown.bottom() + 1);
    platform::InvalidateRgn(display->hWnd(), region, false);
    platform::DeleteObject(region);
}

QRect frmShow::displayRect(const Placement &place, const Fit &fit)
{
    return fill::covering({place.left, place.top, place.left + place.width, place.top + place.height}, fit.ratio);
}

void frmShow::updateDisplay()
{
    platform::UpdateWindow(ImageMan1->hWnd());
    platform::trace::event("update");
}

void frmShow::setTimerEnabled(bool on, int dueMs)
{
    if (tmrShow->isActive() == on) {
        return;
    }
    QJsonObject fields{{QStringLiteral("enabled"), on}, {QStringLiteral("interval"), m_interval}};
    if (!on) {
        tmrShow->stop();
    } else if (dueMs >= 0) {
        // Only the rest of a held count; the tick's own restart counts whole intervals again.
        tmrShow->start(qMin(dueMs, m_interval));
        fields.insert(QStringLiteral("due"), tmrShow->interval());
    } else {
        tmrShow->start(m_interval);
    }
    platform::trace::event("timer", fields);
}

int frmShow::holdTimer()
{
    if (!tmrShow->isActive()) {
        return -1;
    }
    const int left = qMax(0, tmrShow->remainingTime());
    setTimerEnabled(false);
    return left;
}

void frmShow::setNoticeVisible(bool on)
{
    lbl24msg->setVisible(on);
    platform::trace::event("notice", {{QStringLiteral("visible"), on}, {QStringLiteral("text"), lbl24msg->text()}});
}

// --- soundtrack ----------------------------------------------------------------

void frmShow::OpenSound()
{
    if (!globals().SoundOpen) {
        return;
    }
    mmSndTrack->openWaveFile(pictures::soundtrackPath(globals().ImageDir));
}

void frmShow::PlaySound()
{
    if (!globals().SoundOpen || mmSndTrack->Mode() == MMControl::ModePlay) {
        return;
    }
    mmSndTrack->setNotify(false);
    mmSndTrack->setCommand(QStringLiteral("Play"));
}

void frmShow::playCheck()
{
    if (globals().SoundOpen && mmSndTrack->Mode() != MMControl::ModePlay) {
        mmSndTrack->setCommand(QStringLiteral("Play"));
    }
}

void frmShow::mmSndTrackDone()
{
    if (SoundBusy) {
        return;
    }
    SoundBusy = true;
    if (mmSndTrack->Position() >= mmSndTrack->Length()) {
        // Held, not stopped: a track shorter than a picture's time would
        // otherwise start the count afresh at each of its ends, and the
        // picture would never change.
        const int due = holdTimer();
        mmSndTrack->playFromTheStart();
        Pause(SoundRestartPause);
        // A single picture stands without the timer; starting it here would
        // take that picture off the screen at the next tick.
        // A picture change under way had the timer off: it counts afresh from here.
        if (PictureCount > 1) {
            setTimerEnabled(true, due);
        }
    }
    SoundBusy = false;
}

void frmShow::closeSound()
{
    if (!globals().SoundOpen) {
        return;
    }
    mmSndTrack->setNotify(false);
    mmSndTrack->setWait(true);
    mmSndTrack->setCommand(QStringLiteral("Close"));
}

void frmShow::imageProgress()
{
    if (globals().SoundOpen) {
        yield();
    }
}

// --- input -----------------------------------------------------------------

void frmShow::CheckExit(bool inputSeen)
{
    if (inputSeen) {
        if (InputCount > 2) {
            picShow->setVisible(false);
            ImageMan1->setVisible(false);
            lbl24msg->setVisible(false);
            closeSound();
            QuitSaver();
            return;
        }
        ++InputCount;
    } else if (InputCount > 1) {
        --InputCount;
    }
}

void frmShow::keyPressEvent(QKeyEvent *event)
{
    CheckExit(true); // key down
    if (!event->text().isEmpty()) {
        CheckExit(true); // the character typed
    }
}

void frmShow::keyReleaseEvent(QKeyEvent *event)
{
    if (!event->isAutoRepeat()) {
        CheckExit(true);
    }
}

void frmShow::mousePressEvent(QMouseEvent *)
{
    m_pressed = true;
    CheckExit(true);
}

void frmShow::mouseReleaseEvent(QMouseEvent *event)
{
    CheckExit(true);
    if (m_pressed && rect().contains(event->position().toPoint())) {
        m_pressed = false;
        formClick();
    }
    m_pressed = false;
}

void frmShow::mouseMoveEvent(QMouseEvent *event)
{
    formMouseMove(static_cast<float>(event->position().x()), static_cast<float>(event->position().y()));
}

void frmShow::formMouseMove(float x, float y)
{
    if (StartX == 0 && StartY == 0) {
        StartX = x;
        StartY = y;
    } else if (x != StartX || y != StartY) {
        CheckExit(true);
    }
}

void frmShow::formClick()
{
    QuitSaver();
}
