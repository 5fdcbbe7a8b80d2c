#include "platform/host/x11/managerwindow.h"

#include "platform/host/x11/xconnection.h"
#include "platform/process/trace.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <utility>

namespace platform::manager {
namespace {

struct Found {
    quint32 id = 0;
    QSize size;
};

/** A size in the server's device pixels in the toolkit's scaled pixels. */
QSize toolkitSize(int width, int height)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    return {qRound(width / ratio), qRound(height / ratio)};
}

Found lookUp()
{
    const quint32 id = parseWindowId(qEnvironmentVariable("XSCREENSAVER_WINDOW"));
    xcb_connection_t *c = x11::connection();
    if (!id || !c) {
        return {};
    }
    // A stale or mistyped id must not leave the show without a window or
    // with one nobody sees: only a window that exists now, can be drawn in
    // and is on the screen is taken. A pixmap has no window attributes; an
    // InputOnly window takes no drawing; an unmapped one shows nothing.
    const xcb_get_window_attributes_cookie_t attributesCookie = xcb_get_window_attributes(c, id);
    const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(c, id);
    xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(c, attributesCookie, nullptr);
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c, geometryCookie, nullptr);
    const bool usable = attributes && geometry && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT
                        && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    if (!usable) {
        std::free(geometry);
        return {};
    }
    // The server counts device pixels; the program's windows and screens are
    // measured in Qt's scaled pixels.
    Found found{id, toolkitSize(geometry->width, geometry->height)};
    std::free(geometry);
    return found;
}

Found &found()
{
    static Found f = lookUp();
    return f;
}

/** Sees the manager's window change its size, among the X events the toolkit reads. */
class SizeWatch : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t") {
            return false;
        }
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_CONFIGURE_NOTIFY) {
            return false;
        }
        const auto *configure = static_cast<const xcb_configure_notify_event_t *>(message);
        Found &f = found();
        const QSize size = toolkitSize(configure->width, configure->height);
        if (configure->window != f.id || size == f.size) {
            return false;
        }
        f.size = size;
        trace::event("embed", {{QStringLiteral("window"), static_cast<qint64>(f.id)},
                               {QStringLiteral("width"), size.width()},
                               {QStringLiteral("height"), size.height()}});
        for (const auto &[context, changed] : watchers) {
            if (context) {
                changed();
            }
        }
        return false; // the toolkit goes on with the event as usual
    }

    QList<std::pair<QPointer<QObject>, std::function<void()>>> watchers;
};

} // namespace

quint32 parseWindowId(const QString &value)
{
    const QString text = value.trimmed();
    bool ok = false;
    qulonglong id = 0;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const QStringView digits = QStringView(text).mid(2);
        id = digits.isEmpty() || digits.startsWith(u'+') || digits.startsWith(u'-') ? 0 : digits.toULongLong(&ok, 16);
    } else if (!text.isEmpty() && text.front().isDigit()) {
        id = text.toULongLong(&ok, 10);
    }
    // X ids are 29 bits; anything wider is not a window.
    if (!ok || id == 0 || id > 0x1fffffffULL) {
        return 0;
    }
    return static_cast<quint32>(id);
}

quint32 window()
{
    return found().id;
}

QSize size()
{
    return found().size;
}

void onResize(QObject *context, std::function<void()> changed)
{
    xcb_connection_t *c = x11::connection();
    const quint32 id = found().id;
    if (!c || !id || !context || !qApp) {
        return;
    }
    static SizeWatch *watch = nullptr;
    if (!watch) {
        watch = new SizeWatch;
        qApp->installNativeEventFilter(watch);
        // Structure events of the manager's window come to this client too,
        // next to whatever it already asked for there.
        xcb_get_window_attributes_reply_t *attributes
            = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
        const uint32_t mask = (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        std::free(attributes);
        xcb_change_window_attributes(c, id, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
    }
    watch->watchers.append({QPointer<QObject>(context), std::move(changed)});
}

bool embed(QWidget *widget)
{
    const Found &f = found();
    if (!f.id || !widget) {
        return false;
    }
    QWindow *host = QWindow::fromWinId(f.id);
    if (!host) {
        return false;
    }
    widget->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus
                           | Qt::WindowTransparentForInput);
    widget->winId();
    widget->windowHandle()->setParent(host);
    trace::event("embed", {{QStringLiteral("window"), static_cast<qint64>(f.id)},
                           {QStringLiteral("width"), f.size.width()},
                           {QStringLiteral("height"), f.size.height()}});
    return true;
}

} // namespace platform::manager
