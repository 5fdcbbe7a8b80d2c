// The show window's other monitors: a black cover on each, input over the
// covers, and with ALL_MONITORS a picture of their own on each, revealed in
// turn after the primary's.

#include "frmshow.h"

#include "components/imageman/imageman.h"
#include "frmshow_p.h"
#include "platform/process/trace.h"

#include <QGuiApplication>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>

#include <algorithm>

using namespace showwin;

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

bool frmShow::showsEveryMonitor() const
{
    // Inside a manager's window the manager decides what each monitor shows.
    return m_settings.AllMonitors != 0 && !m_managed;
}

void frmShow::revealOnOtherMonitors(int style, const showreveal::Pace &pace)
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
        revealOnMonitor(cover, display, number, (PictureIndex + number) % PictureCount, style, pace);
    }
}

void frmShow::revealOnMonitor(QWidget *cover, ImageMan *display, int number, int index, int style,
                              const showreveal::Pace &pace)
{
    display->setVisible(false);
    display->setImageHandle({});
    const QString name = PictureNames.value(index);
    const QString path = m_settings.ImageDir + name + PictureExtension;
    const PictureAhead::Result ready = m_ahead->take(requestFor(name, cover), [this] { return ended(); });
    // A missing or unreadable picture leaves this monitor black until the next change.
    if (!ready || !ready->found) {
        return;
    }
    ImageMan loader;
    loader.setLoadZoom(showplace::placementFor(false, m_settings.ScreenClass).zoom,
                       showplace::placementFor(true, m_settings.ScreenClass).zoom);
    loader.setProgressEvents(false);
    loader.takePrepared(path, ready->loaded);
    if (!loader.ImageHandle()) {
        return;
    }
    const Placement design
        = showplace::placementFor(loader.ImageWidth() < loader.ImageHeight(), m_settings.ScreenClass);
    Placement place = design;
    const Fit fit = centredOn(cover, place);

    QJsonObject placed = showOn(display, name, *ready, loader.ImageHandle(), place, fit);
    placed.insert(QStringLiteral("monitor"), number);
    display->setGeometry(showplace::displayRect(place, fit));
    display->setVisible(true);
    platform::trace::event("picture", placed);
    yield();

    // A monitor unplugged during the wipe takes its window and display with it.
    showreveal::reveal(display, fit, style, QSize(design.width, design.height), pace, number, m_ended);
}
