#include "frmshow.h"

#include "components/imageman/imageman.h"
#include "components/mmcontrol/mmcontrol.h"
#include "components/utillib/utillib.h"
#include "pictures/pictures.h"
#include "platform/dialogs.h"
#include "platform/dospath.h"
#include "platform/grab.h"
#include "platform/managerwindow.h"
#include "platform/profile.h"
#include "platform/region.h"
#include "platform/screen.h"
#include "platform/termination.h"
#include "platform/trace.h"
#include "start/globals.h"
#include "start/pause.h"
#include "start/settings.h"
#include "transitions.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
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

struct Placement {
    int width;
    int height;
    int scale;
};

/** Display size and scale by the picture's shape and the screen class. */
Placement placementFor(bool portrait, int screenClass)
{
    if (portrait) {
        return screenClass == 0 ? Placement{320, 480, 62} : Placement{400, 600, 78};
    }
    return screenClass == 0 ? Placement{637, 426, 83} : Placement{768, 512, 100};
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
    lbl24msg->resize(3885 / platform::screen::twipsPerPixelX(), 525 / platform::screen::twipsPerPixelY());

    tmrShow = new QTimer(this);
    connect(tmrShow, &QTimer::timeout, this, &frmShow::tmrShowTimer);

    // A termination signal ends the event loops; the show stops where it is
    // and gives the keyboard and pointer back.
    platform::app::onTerminate(
        [this] {
            m_ended = true;
            tmrShow->stop();
            platform::ReleaseInput();
        },
        this);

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
    const auto counted = [this] { CheckExit(true); };
    connect(ImageMan1, &ImageMan::MouseDown, this, counted);
    connect(ImageMan1, &ImageMan::MouseUp, this, counted);
    connect(ImageMan1, &ImageMan::MouseMove, this, [this](int, int, int x, int y) {
        if (x != 0 && y != 0) {
            CheckExit(true);
        }
    });
    connect(picShow, &ImageMan::Progress, this, &frmShow::imageProgress);
    connect(ImageMan1, &ImageMan::Progress, this, &frmShow::imageProgress);
}

frmShow::~frmShow()
{
    // The covers are windows of their own, not children of the show.
    qDeleteAll(m_covers);
}

void frmShow::formLoad()
{
    Globals &g = globals();
    FirstActivation = true;
    g.SoundOpen = g.Sound;
    if (g.Style > 0) {
        StyleIndex = g.Style == 1 ? StyleNone : g.Style - 2;
    }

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
    const int tppX = platform::screen::twipsPerPixelX();
    const int tppY = platform::screen::twipsPerPixelY();
    setGeometry(origin.x(), origin.y(), platform::screen::width() / tppX, platform::screen::height() / tppY);
    lbl24msg->move((width() - lbl24msg->width()) / 2, height() - 35);
    picShow->setGeometry(0, 0, width(), height());
    // The loader decodes each picture straight for the zoom it will be shown at.
    picShow->setLoadZoom(placementFor(false, g.ScreenClass).scale, placementFor(true, g.ScreenClass).scale);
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
            resize(platform::screen::width() / platform::screen::twipsPerPixelX(),
                   platform::screen::height() / platform::screen::twipsPerPixelY());
            lbl24msg->move((width() - lbl24msg->width()) / 2, height() - 35);
            picShow->setGeometry(0, 0, width(), height());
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

    yield();
    LoadPictureList();
    if (m_ended) {
        return;
    }

    // The setting's range; with a soundtrack each picture stays at least 7 seconds.
    const SettingKey &speed = SettingKeys[SpeedKey];
    const int least = g.SoundOpen ? qMax<int>(speed.low, 7) : speed.low;
    const int seconds = std::clamp<int>(g.Speed, least, speed.high);
    int interval = seconds * 1000;
    // For the soak benchmark only: a thousand picture changes at the real
    // pace would take hours.
    bool soak = false;
    const int soakInterval = qEnvironmentVariableIntValue("SOLVENNA_SOAK_INTERVAL_MS", &soak);
    if (soak && soakInterval > 0) {
        interval = soakInterval;
    }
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
    if (utillib::fcount(catalogue) == 0) {
        pictures::writeCatalogue(catalogue, pictures::listPictures(g.ImageDir, pictures::Scan::Numbered));
    }

    PictureNames = pictures::readCatalogueHead(catalogue, MaxPictures, MaxLineLength);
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
    if (PictureCount > 1) {
        setTimerEnabled(true);
    }
}

int frmShow::ShowNextPicture()
{
    const Globals &g = globals();
    const QString name = PictureNames.value(PictureIndex);
    const QString path = g.ImageDir + name + QStringLiteral(".SVB");
    if (utillib::fcount(path) == 0) {
        return missingPicture();
    }

    yield();
    picShow->setVisible(false);
    picShow->setImageFile(QString());
    picShow->redraw();
    yield();

    ImageMan1->setVisible(false);
    ImageMan1->redraw();
    ImageMan1->setImageFile(QString());
    ImageMan1->redraw();
    yield();

    if (g.SoundOpen) {
        Pause(10);
    }
    picShow->setImageFile(path);
    Pause(5);
    // A file that holds no readable picture is passed over like a missing one.
    if (!picShow->ImageHandle()) {
        return missingPicture();
    }

    const bool portrait = picShow->ImageWidth() < picShow->ImageHeight();
    const Placement place = placementFor(portrait, g.ScreenClass);

    picShow->setProgressEvents(false);
    Pause(5);

    const double tppX = platform::screen::twipsPerPixelX();
    const double tppY = platform::screen::twipsPerPixelY();
    int left = roundEven((platform::screen::width() - place.width * tppX) / 2 / tppX);
    const int top = roundEven((platform::screen::height() - place.height * tppY) / 2 / tppY);
    left -= 14;

    CheckExit(false);
    playCheck();

    if (g.LowColorDisplay && picShow->ImageColors() > 256) {
        QString shown = name.toUpper();
        while (shown.endsWith(u' ')) {
            shown.chop(1);
        }
        lbl24msg->setText(
            shown + QStringLiteral(" was saved in 16.7 Million colors. Now Translating for 256 color display..."));
        setNoticeVisible(true);
        yield();
        picShow->setPaletteMode(3);
        picShow->setReduceMode(4);
    }

    left += 12;
    ImageMan1->setHeight(place.height);
    ImageMan1->setWidth(place.width);
    ImageMan1->setTop(top);
    ImageMan1->setLeft(left);
    yield();

    if (lbl24msg->isVisible()) {
        setNoticeVisible(false);
        yield();
    }
    ImageMan1->setVisible(true);
    if (g.SoundOpen) {
        Pause(500);
    }
    Pause(5);

    ImageMan1->setImageHandle(picShow->ImageHandle());
    ImageMan1->setZoomPercent(place.scale);
    platform::trace::event("picture", {{QStringLiteral("name"), name},
                                       {QStringLiteral("left"), left},
                                       {QStringLiteral("top"), top},
                                       {QStringLiteral("width"), place.width},
                                       {QStringLiteral("height"), place.height},
                                       {QStringLiteral("zoom"), place.scale}});
    Pause(5);

    picShow->setImageFile(QString());
    yield();

    playCheck();
    ShowTransition(StyleIndex, place.width, place.height, left, top);
    playCheck();
    return 0;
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
    platform::WritePrivateProfileString(QStringLiteral("boot"), QStringLiteral("scrnsave.exe"), QString(),
                                        QStringLiteral("system.ini"));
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
    const int bandSize = g.ScreenClass == 0 ? 1 : 2;
    const int yieldPeriod = g.SoundOpen ? 3 : 20;
    if (g.SoundOpen) {
        Pause(250);
    }

    invalidate(0, 0, 1, 1);
    updateDisplay();
    Pause(5);

    QElapsedTimer clock;
    clock.start();
    int steps = 0;
    if (style >= 0 && style < wipe::EffectCount) {
        DisplaySink sink([this](const wipe::Rect &r) { invalidate(r.left, r.top, r.right, r.bottom); },
                         [this] { updateDisplay(); }, yieldPeriod, m_ended);
        steps = wipe::runEffect(style, W, H, bandSize, sink);
    } else if (style == StyleNone) {
        ImageMan1->redraw();
        Pause(5);
    }
    platform::trace::event("transition", {{QStringLiteral("style"), style},
                                          {QStringLiteral("steps"), steps},
                                          {QStringLiteral("ms"), clock.elapsed()},
                                          {QStringLiteral("regions"), platform::liveRegionCount()}});

    if (g.Style == 0) {
        ++StyleIndex;
        if (StyleIndex > 7) {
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

void frmShow::invalidate(int left, int top, int right, int bottom)
{
    if (platform::trace::enabled()) {
        platform::trace::event("invalidate", {{QStringLiteral("left"), left},
                                              {QStringLiteral("top"), top},
                                              {QStringLiteral("right"), right},
                                              {QStringLiteral("bottom"), bottom}});
    }
    const platform::HRGN region = platform::CreateRectRgn(left, top, right, bottom);
    platform::InvalidateRgn(ImageMan1->hWnd(), region, false);
    platform::DeleteObject(region);
}

void frmShow::updateDisplay()
{
    platform::UpdateWindow(ImageMan1->hWnd());
    platform::trace::event("update");
}

void frmShow::setTimerEnabled(bool on)
{
    if (tmrShow->isActive() == on) {
        return;
    }
    if (on) {
        tmrShow->start();
    } else {
        tmrShow->stop();
    }
    platform::trace::event("timer",
                           {{QStringLiteral("enabled"), on}, {QStringLiteral("interval"), tmrShow->interval()}});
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
    mmSndTrack->setNotify(false);
    mmSndTrack->setWait(true);
    mmSndTrack->setShareable(false);
    mmSndTrack->setDeviceType(QStringLiteral("WaveAudio"));
    mmSndTrack->setFileName(pictures::soundtrackPath(globals().ImageDir));
    mmSndTrack->setCommand(QStringLiteral("Open"));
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
        setTimerEnabled(false);
        mmSndTrack->setWait(true);
        mmSndTrack->setCommand(QStringLiteral("Stop"));
        mmSndTrack->setWait(true);
        mmSndTrack->setCommand(QStringLiteral("Prev"));
        mmSndTrack->setWait(false);
        mmSndTrack->setCommand(QStringLiteral("Play"));
        Pause(10);
        // A single picture stands without the timer; starting it here would
        // take that picture off the screen at the next tick.
        if (PictureCount > 1) {
            setTimerEnabled(true);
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
