#include "managerwindow.h"

#include "trace.h"
#include "xconnection.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

namespace platform::manager {
namespace {

struct Found {
    quint32 id = 0;
    QSize size;
};

Found lookUp()
{
    const quint32 id = parseWindowId(qEnvironmentVariable("XSCREENSAVER_WINDOW"));
    xcb_connection_t *c = x11::connection();
    if (!id || !c) {
        return {};
    }
    // A stale or mistyped id must not leave the show without a window: only
    // a window that exists now is taken.
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
    if (!geometry) {
        return {};
    }
    // The server counts device pixels; the program's windows and screens are
    // measured in Qt's scaled pixels.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    Found found{id, QSize(qRound(geometry->width / ratio), qRound(geometry->height / ratio))};
    std::free(geometry);
    return found;
}

const Found &found()
{
    static const Found f = lookUp();
    return f;
}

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
