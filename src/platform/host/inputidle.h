#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace platform {

/**
 * How long the user has left keyboard and mouse alone in the session, from
 * whatever the session offers: the X server's screen saver extension, the
 * Wayland compositor's idle notifications (ext-idle-notify-v1 or KDE's
 * org_kde_kwin_idle) or GNOME's idle monitor on the session bus.
 */
class InputIdle : public QObject {
    Q_OBJECT
public:
    ~InputIdle() override = default;

    /** The source in traces and messages: "x11", "ext-idle-notify-v1", "org_kde_kwin_idle" or "gnome". */
    virtual QString name() const = 0;

    /**
     * Milliseconds since the last input, or -1 when the source no longer
     * answers (the session is over; lostReason() says how). Sources that are
     * told of idleness rather than asked for it count from their notification
     * and say 0 before it comes.
     */
    virtual qint64 idleMs() = 0;

    /** Whether the session itself has switched its screen saver off for now (X: "xset s off"). */
    virtual bool suspended() { return false; }

    QString lostReason() const { return m_lostReason; }

signals:
    /** Something new is known at once (a notification came): sample now rather than at the next poll. */
    void changed();

protected:
    explicit InputIdle(QObject *parent = nullptr)
        : QObject(parent)
    {
    }
    QString m_lostReason;
};

/**
 * Opens the source that fits the session. On Wayland (WAYLAND_DISPLAY) the
 * compositor's protocols, else GNOME's idle monitor; then the X display
 * (DISPLAY); then GNOME's idle monitor. An X display inside a Wayland session
 * (Xwayland) sees only input to X programs, so it comes after both.
 * @return nullptr when none works; error then says why each failed.
 */
std::unique_ptr<InputIdle> openInputIdle(QString *error);

} // namespace platform
