// Input idleness on a Wayland compositor. Its protocols tell when the seat has
// been idle for a timeout asked in advance, not how long it has been idle: a
// short base timeout is asked once, and the idle time counts on from its
// "idled" event until "resumed". The saver's timeout is whole seconds, so a
// base of one second never makes a start late.
#include "platform/host/inputidlesources.h"

#include "ext-idle-notify-v1-client-protocol.h"
#include "kde-idle-client-protocol.h"

#include <QElapsedTimer>
#include <QSocketNotifier>

#include <wayland-client.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <poll.h>

namespace platform::idlesource {
namespace {

// idleMs() adds this back, since the seat has already been idle this long when "idled" comes.
constexpr quint32 baseTimeoutMs = 1000;

// The listeners: each hands the event to the WaylandIdle that its data names.
void global(void *data, wl_registry *registry, quint32 id, const char *interface, quint32 version);
// Does nothing but must exist: libwayland aborts on an event whose handler is null.
void globalRemove(void *, wl_registry *, quint32) { }
void idled(void *data);
void resumed(void *data);

// The listeners live at namespace scope because libwayland keeps the pointer it is given, not a
// copy.
const wl_registry_listener registryListener{global, globalRemove};
const ext_idle_notification_v1_listener extListener{[](void *data, ext_idle_notification_v1 *) { idled(data); },
                                                    [](void *data, ext_idle_notification_v1 *) { resumed(data); }};
const org_kde_kwin_idle_timeout_listener kdeListener{[](void *data, org_kde_kwin_idle_timeout *) { idled(data); },
                                                     [](void *data, org_kde_kwin_idle_timeout *) { resumed(data); }};

class WaylandIdle : public InputIdle {
public:
    // The clock starts once and is not restarted; idle time is the difference of two readings.
    WaylandIdle() { m_clock.start(); }

    // Also cleans up after an open() that stopped halfway, hence the checks. Objects go before
    // what they were made from, and the display last, because destroying a proxy still uses the
    // connection.
    ~WaylandIdle() override
    {
        if (m_extNotification) {
            ext_idle_notification_v1_destroy(m_extNotification);
        }
        if (m_kdeTimeout) {
            org_kde_kwin_idle_timeout_release(m_kdeTimeout);
        }
        if (m_extNotifier) {
            ext_idle_notifier_v1_destroy(m_extNotifier);
        }
        if (m_kdeIdle) {
            org_kde_kwin_idle_destroy(m_kdeIdle);
        }
        if (m_seat) {
            wl_seat_destroy(m_seat);
        }
        if (m_registry) {
            wl_registry_destroy(m_registry);
        }
        if (m_display) {
            wl_display_disconnect(m_display);
        }
    }

    /** Connects, finds the seat and a protocol, asks for the base timeout. */
    bool open(QString *error)
    {
        m_display = wl_display_connect(nullptr);
        if (!m_display) {
            *error = QStringLiteral("cannot connect to the Wayland compositor %1")
                         .arg(QString::fromLocal8Bit(qgetenv("WAYLAND_DISPLAY")));
            return false;
        }
        m_registry = wl_display_get_registry(m_display);
        wl_registry_add_listener(m_registry, &registryListener, this);
        // The globals are announced during this round trip, so global() has filled in the seat and
        // the protocol objects by the time it returns.
        if (wl_display_roundtrip(m_display) < 0) {
            *error = QStringLiteral("the Wayland compositor does not answer");
            return false;
        }
        if (!m_seat) {
            *error = QStringLiteral("the Wayland compositor offers no seat");
            return false;
        }
        // With both protocols on offer only this one is asked; name() tells them apart by which
        // notification object exists.
        if (m_extNotifier) {
            m_extNotification = ext_idle_notifier_v1_get_idle_notification(m_extNotifier, baseTimeoutMs, m_seat);
            ext_idle_notification_v1_add_listener(m_extNotification, &extListener, this);
        } else if (m_kdeIdle) {
            m_kdeTimeout = org_kde_kwin_idle_get_idle_timeout(m_kdeIdle, m_seat, baseTimeoutMs);
            org_kde_kwin_idle_timeout_add_listener(m_kdeTimeout, &kdeListener, this);
        } else {
            *error = QStringLiteral("the Wayland compositor offers neither ext-idle-notify-v1 nor org_kde_kwin_idle");
            return false;
        }
        // Sends the request and brings back a protocol error, if it caused one. An "idled" event
        // may already be handled here, before anyone can connect to changed(); m_idledAt keeps it
        // for idleMs().
        if (wl_display_roundtrip(m_display) < 0) {
            *error = QStringLiteral("the Wayland compositor refused the idle notification");
            return false;
        }
        // Made last, so the round trips above read the socket without it. lose() uses it
        // unchecked, which holds because readEvents() runs only after open() has succeeded.
        m_notifier = new QSocketNotifier(wl_display_get_fd(m_display), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &WaylandIdle::readEvents);
        return true;
    }

    QString name() const override
    {
        return m_extNotification ? QStringLiteral("ext-idle-notify-v1") : QStringLiteral("org_kde_kwin_idle");
    }

    qint64 idleMs() override
    {
        if (m_lost) {
            return -1;
        }
        // Events that came while nobody read the socket (the notifier fires only in the event loop).
        readEvents();
        // Asked again because readEvents() may just have found the connection closed.
        if (m_lost) {
            return -1;
        }
        // With "idled" handled at clock 5000 and the clock now at 8000, this gives 8000 - 5000 +
        // 1000 = 4000 ms. Without a stamp the seat counts as in use.
        return m_idledAt ? m_clock.elapsed() - *m_idledAt + baseTimeoutMs : 0;
    }

private:
    void readEvents()
    {
        if (m_lost) {
            return;
        }
        // Reads what the socket holds without blocking, then runs the listeners.
        if (wl_display_prepare_read(m_display) == 0) {
            pollfd ready{wl_display_get_fd(m_display), POLLIN, 0};
            // The zero timeout makes poll answer at once. A closed socket counts as ready too, so
            // the read then reports the loss.
            if (::poll(&ready, 1, 0) > 0) {
                if (wl_display_read_events(m_display) < 0) {
                    lose();
                    return;
                }
            } else {
                // A successful prepare_read must end in a read or a cancel, or another reader of
                // this display could wait for it forever.
                wl_display_cancel_read(m_display);
            }
        }
        // Also reached when prepare_read refused because events were already queued; they are
        // handled here. EAGAIN from the flush only means the socket is full, and the rest goes out
        // with a later flush.
        if (wl_display_dispatch_pending(m_display) < 0 || (wl_display_flush(m_display) < 0 && errno != EAGAIN)) {
            lose();
        }
    }

    // Final: nothing clears m_lost. The state is set before changed() goes out, so a slot that
    // calls idleMs() gets -1 and finds the reason. The notifier is switched off because a closed
    // socket stays readable and would fire without end.
    void lose()
    {
        m_lost = true;
        m_lostReason = QStringLiteral("the Wayland compositor closed the connection");
        m_notifier->setEnabled(false);
        emit changed();
    }

public:
    void idled()
    {
        m_idledAt = m_clock.elapsed();
        emit changed();
    }

    void resumed()
    {
        // From here idleMs() says 0 until the next "idled", so pauses shorter than the base
        // timeout do not show.
        m_idledAt.reset();
        emit changed();
    }

    // Runs once for each global the compositor announces and binds the ones needed. Version 1 is
    // asked for because any compositor that offers an interface has it, while asking for more than
    // is offered is a protocol error.
    void global(wl_registry *registry, quint32 id, const char *interface)
    {
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && !m_seat) {
            // The first seat: a desktop session has one.
            m_seat = static_cast<wl_seat *>(wl_registry_bind(registry, id, &wl_seat_interface, 1));
        } else if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0) {
            m_extNotifier = static_cast<ext_idle_notifier_v1 *>(
                wl_registry_bind(registry, id, &ext_idle_notifier_v1_interface, 1));
        } else if (std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0) {
            m_kdeIdle
                = static_cast<org_kde_kwin_idle *>(wl_registry_bind(registry, id, &org_kde_kwin_idle_interface, 1));
        }
    }

private:
    wl_display *m_display = nullptr;
    wl_registry *m_registry = nullptr;
    wl_seat *m_seat = nullptr;
    ext_idle_notifier_v1 *m_extNotifier = nullptr;
    ext_idle_notification_v1 *m_extNotification = nullptr;
    org_kde_kwin_idle *m_kdeIdle = nullptr;
    org_kde_kwin_idle_timeout *m_kdeTimeout = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    QElapsedTimer m_clock;
    // Clock reading at the last "idled", empty while the seat is in use. Zero could be a real
    // reading, so it cannot mark that state.
    std::optional<qint64> m_idledAt;
    bool m_lost = false;
};

// Defined below the class because the cast and the call need the complete type; data is the this
// pointer that open() gave to add_listener.
void global(void *data, wl_registry *registry, quint32 id, const char *interface, quint32)
{
    static_cast<WaylandIdle *>(data)->global(registry, id, interface);
}

void idled(void *data)
{
    static_cast<WaylandIdle *>(data)->idled();
}

void resumed(void *data)
{
    static_cast<WaylandIdle *>(data)->resumed();
}

} // namespace

std::unique_ptr<InputIdle> openWayland(QString *error)
{
    // Checked first because wl_display_connect(nullptr) falls back to a default socket name when
    // the variable is unset.
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        *error = QStringLiteral("no Wayland display: WAYLAND_DISPLAY is not set");
        return nullptr;
    }
    auto source = std::make_unique<WaylandIdle>();
    if (!source->open(error)) {
        return nullptr;
    }
    return source;
}

} // namespace platform::idlesource
