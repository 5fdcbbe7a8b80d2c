// The show window: its building, its load, its activation and its window
// events. The slideshow, the other monitors, the soundtrack and the input
// have files of their own (frmshow*.cpp).

#include "frmshow.h"

#include "components/imageman/imageman.h"
#include "components/imageman/resample.h"
#include "components/mmcontrol/mmcontrol.h"
#include "frmshow_p.h"
#include "platform/host/grab.h"
#include "platform/host/x11/managerwindow.h"
#include "platform/process/trace.h"
#include "platform/win16/dialogs.h"
#include "platform/win16/screen.h"
#include "start/settings.h"

#include <QGuiApplication>
#include <QJsonObject>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <malloc.h>

using namespace showwin;

namespace {

/** The StyleIndex of the first reveal for the Style setting. */
int firstStyleIndex(int style)
{
    if (style <= StyleRandom) {
        return 0;
    }
    return style == StyleWhole ? frmShow::StyleNone : style - StyleFirstEffect;
}

/** Allocations from this size on are mapped on their own (see formLoad). */
constexpr int MmapThresholdBytes = 1 << 20;

/** The 256-colour notice, in twips, and the gap from its top to the window's bottom edge. */
constexpr int NoticeWidthTwips = 3885;
constexpr int NoticeHeightTwips = 525;
constexpr int NoticeBottomGap = 35;

} // namespace

frmShow *frmShow::load(const Settings &settings)
{
    auto *window = new frmShow(settings);
    window->formLoad();
    return window;
}

frmShow::frmShow(const Settings &settings)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_settings(settings)
{
    setupWindow();
    setupControls();
    setupNotice();
    setupTimer();
    watchTermination();
    m_ahead = std::make_unique<PictureAhead>();
    setupSound();
    keepFocus();
    countInput();
}

void frmShow::setupWindow()
{
    setWindowTitle(QStringLiteral("Solvenna"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setCursor(platform::screen::hourglassCursor());
}

void frmShow::setupControls()
{
    picShow = new ImageMan(this);
    ImageMan1 = new ImageMan(this);
    ImageMan1->setVisible(false);
}

void frmShow::setupNotice()
{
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
}

void frmShow::setupTimer()
{
    tmrShow = new QTimer(this);
    // A coarse timer may fire up to 5 % early, as its wake-ups are gathered onto whole seconds.
    tmrShow->setTimerType(Qt::PreciseTimer);
    connect(tmrShow, &QTimer::timeout, this, &frmShow::tmrShowTimer);
}

void frmShow::keepFocus()
{
    // The window keeps the keyboard focus for the whole show: every key event
    // counts the same wherever it lands, and an image control taking the focus
    // would repaint itself whole, showing a picture before its reveal.
    setFocusPolicy(Qt::StrongFocus);
    picShow->setFocusPolicy(Qt::NoFocus);
    ImageMan1->setFocusPolicy(Qt::NoFocus);
}

frmShow::~frmShow()
{
    // The covers are windows of their own, not children of the show.
    qDeleteAll(m_covers);
}

void frmShow::formLoad()
{
    // A filled screen's pictures are tens of megabytes each, made and freed at
    // every change. Past its first free, glibc would keep blocks that large on
    // its heap, where a freed picture stays resident; mapped on their own, they
    // go back to the system as soon as they are freed.
    mallopt(M_MMAP_THRESHOLD, MmapThresholdBytes);
    FirstActivation = true;
    SoundOpen = m_settings.Sound;
    StyleIndex = firstStyleIndex(m_settings.Style);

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
    picShow->setLoadZoom(showplace::placementFor(false, m_settings.ScreenClass).zoom,
                         showplace::placementFor(true, m_settings.ScreenClass).zoom);
    setupResampling();
    prepareFirstPicture();
    platform::trace::event("window", {{QStringLiteral("name"), QStringLiteral("frmShow")},
                                      {QStringLiteral("event"), QStringLiteral("load")},
                                      {QStringLiteral("left"), x()},
                                      {QStringLiteral("top"), y()},
                                      {QStringLiteral("width"), width()},
                                      {QStringLiteral("height"), height()}});
    if (m_managed) {
        showInManagersWindow();
    } else {
        showOverTheScreens();
    }
}

void frmShow::showInManagersWindow()
{
    // The manager's window stands for the screen: the show follows its size,
    // and the next picture is placed in the new one.
    platform::manager::onResize(this, [this] {
        resize(screenPixels());
        layOutControls();
    });
    show();
    // The manager's window is never activated for this program: start now.
    QMetaObject::invokeMethod(this, &frmShow::formActivate, Qt::QueuedConnection);
}

void frmShow::showOverTheScreens()
{
    // Full screen: a window manager then keeps it above its panels as well.
    showFullScreen();
    setFocus();
    coverOtherScreens();
}

void frmShow::setupResampling()
{
    // One picture is resampled at a time, and the first is waited for: on every core there is, up to 8.
    imageman::setResampleThreads(qBound(1, QThread::idealThreadCount(), 8));
}

void frmShow::layOutControls()
{
    lbl24msg->move((width() - lbl24msg->width()) / 2, height() - NoticeBottomGap);
    picShow->setGeometry(0, 0, width(), height());
}

bool frmShow::lowColourScreen() const
{
    return platform::GetDeviceCaps(const_cast<frmShow *>(this), platform::BITSPIXEL) <= LowColourBitsPerPixel;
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

    platform::ShowCursor(false);
    // Inside a manager's window the manager keeps the stacking and the input.
    if (!m_managed) {
        platform::SetWindowPos(this, platform::HWND_TOPMOST, 0, 0, 0, 0, platform::SWP_NOMOVE | platform::SWP_NOSIZE);
        platform::GrabInput(this);
    }
    LowColorDisplay = lowColourScreen();

    yield();
    LoadPictureList();
    if (m_ended) {
        return;
    }

    m_interval = pictureInterval();
    tmrShow->setInterval(m_interval);
    platform::trace::event(
        "timer", {{QStringLiteral("enabled"), tmrShow->isActive()}, {QStringLiteral("interval"), m_interval}});

    tmrShowTimer();

    yield();
    if (SoundOpen) {
        yield();
        OpenSound();
        PlaySound();
        yield();
    }
    if (PictureCount > 1) {
        setTimerEnabled(true);
    }
}

int frmShow::pictureInterval() const
{
    // The setting's range; with a soundtrack each picture stays longer.
    const SettingKey &speed = SettingKeys[SpeedKey];
    const int least = SoundOpen ? qMax<int>(speed.low, MinSpeedWithSound) : speed.low;
    const int seconds = std::clamp<int>(m_settings.Speed, least, speed.high);
    // For the soak benchmark only: a thousand picture changes at the real
    // pace would take hours.
    bool soak = false;
    const int soakInterval = qEnvironmentVariableIntValue("SOLVENNA_SOAK_INTERVAL_MS", &soak);
    if (soak && soakInterval > 0) {
        return soakInterval;
    }
    return seconds * 1000;
}
