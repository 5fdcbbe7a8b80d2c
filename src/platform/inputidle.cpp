/*
 * Holds an X connection of its own from construction to destruction and asks the screen saver
 * extension over it at each idleMs() call. A constructor that fails leaves m_display null and the
 * reason in m_error; idleMs() then answers -1.
 */
#include "inputidle.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace platform {

InputIdle::InputIdle()
{
    const QByteArray name = qgetenv("DISPLAY");
    if (name.isEmpty()) {
        m_error = QStringLiteral("no X display: DISPLAY is not set");
        return;
    }
    Display *display = XOpenDisplay(name.constData());
    if (!display) {
        m_error = QStringLiteral("cannot open the X display %1").arg(QString::fromLocal8Bit(name));
        return;
    }
    int eventBase = 0;
    int errorBase = 0;
    if (!XScreenSaverQueryExtension(display, &eventBase, &errorBase)) {
        m_error = QStringLiteral("the X display %1 has no screen saver extension").arg(QString::fromLocal8Bit(name));
        XCloseDisplay(display);
        return;
    }
    // Stored only once the extension is known to be there, so ok() never reports a display that
    // idleMs() cannot query.
    m_display = display;
}

InputIdle::~InputIdle()
{
    if (m_display) {
        XCloseDisplay(m_display);
    }
}

qint64 InputIdle::idleMs()
{
    if (!m_display) {
        return -1;
    }
    XScreenSaverInfo info{};
    if (!XScreenSaverQueryInfo(m_display, DefaultRootWindow(m_display), &info)) {
        return -1;
    }
    return static_cast<qint64>(info.idle);
}

} // namespace platform
