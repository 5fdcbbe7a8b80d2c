// Input idleness on an X display, as the X server's screen saver extension counts it.
#include "platform/host/inputidlesources.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace platform::idlesource {
namespace {

class X11Idle : public InputIdle {
public:
    explicit X11Idle(Display *display)
        : m_display(display)
    {
    }
    ~X11Idle() override { XCloseDisplay(m_display); }

    QString name() const override { return QStringLiteral("x11"); }

    qint64 idleMs() override
    {
        XScreenSaverInfo info{};
        if (!XScreenSaverQueryInfo(m_display, DefaultRootWindow(m_display), &info)) {
            m_lostReason = QStringLiteral("the X server no longer answers");
            return -1;
        }
        return static_cast<qint64>(info.idle);
    }

    // "xset s off" sets the server's own saver timeout to 0; xdg-screensaver's
    // suspend does just that on desktops without a saver service. A session
    // that had it off from the start says nothing by it, so only a change
    // from a timeout to none counts.
    bool suspended() override
    {
        int timeout = 0;
        int interval = 0;
        int blanking = 0;
        int exposures = 0;
        XGetScreenSaver(m_display, &timeout, &interval, &blanking, &exposures);
        if (timeout > 0) {
            m_hadTimeout = true;
        }
        return m_hadTimeout && timeout == 0;
    }

private:
    Display *m_display;
    bool m_hadTimeout = false;
};

} // namespace

std::unique_ptr<InputIdle> openX11(QString *error)
{
    const QByteArray name = qgetenv("DISPLAY");
    if (name.isEmpty()) {
        *error = QStringLiteral("no X display: DISPLAY is not set");
        return nullptr;
    }
    Display *display = XOpenDisplay(name.constData());
    if (!display) {
        *error = QStringLiteral("cannot open the X display %1").arg(QString::fromLocal8Bit(name));
        return nullptr;
    }
    int eventBase = 0;
    int errorBase = 0;
    if (!XScreenSaverQueryExtension(display, &eventBase, &errorBase)) {
        *error = QStringLiteral("the X display %1 has no screen saver extension").arg(QString::fromLocal8Bit(name));
        XCloseDisplay(display);
        return nullptr;
    }
    return std::make_unique<X11Idle>(display);
}

} // namespace platform::idlesource
