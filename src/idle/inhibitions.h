#pragma once

#include "idlestatus/statusexport.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

class QDBusServiceWatcher;

/**
 * Requests not to start a screen saver, as programs make them on the session
 * bus: org.freedesktop.ScreenSaver's Inhibit(application, reason) -> cookie
 * and UnInhibit(cookie), at /org/freedesktop/ScreenSaver and /ScreenSaver.
 * Offered only where no other program owns the name; an inhibition ends with
 * UnInhibit or when its holder leaves the bus.
 *
 * A request whose application or reason is longer than 256 characters, or
 * one beyond the 16 a holder (a sender on the bus) already has, is refused
 * with org.freedesktop.DBus.Error.LimitsExceeded and traced as
 * "inhibit_refused" (holder, application, why).
 *
 * Tells each change of what is held (changed), and traces "inhibit"
 * (cookie, application, reason, holder, held) and "uninhibit"
 * (cookie, application, cause: "request" or "holder left", held).
 */
class Inhibitions : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    explicit Inhibitions(QObject *parent = nullptr);
    ~Inhibitions() override;

    /**
     * Takes the name on the session bus and serves it, unless there is no
     * session bus or another program owns the name.
     * @return whether this object now serves it.
     */
    bool offer(const QDBusConnection &bus);

    /** Whether any program holds an inhibition here. */
    bool held() const { return !m_held.isEmpty(); }

    /** The inhibitions held here, the oldest first: (application, reason) as they were asked for. */
    idle::status::Inhibitors list() const;

    /** What GetActive answers: whether a saver runs. */
    void setActiveQuery(std::function<bool()> active) { m_active = std::move(active); }

    /**
     * Block-mode "idle" inhibitors that logind holds (systemd-inhibit
     * --what=idle), each as ("logind: WHO", WHY); none without a system bus.
     */
    static idle::status::Inhibitors logindIdleBlocks(const QDBusConnection &systemBus);

    /**
     * Whether GNOME's session manager holds an inhibitor of idleness: GNOME
     * serves org.freedesktop.ScreenSaver itself and hands its requests there,
     * as GTK programs do theirs. False where there is no GNOME session.
     */
    static bool gnomeSessionIdleInhibited(const QDBusConnection &sessionBus);

signals:
    /** An inhibition began or ended: list() changed. */
    void changed();
    /** The last inhibition ended. */
    void released();
    /** A program said the user is active (SimulateUserActivity). */
    void userActivity();

public slots:
    Q_SCRIPTABLE uint Inhibit(const QString &application, const QString &reason);
    Q_SCRIPTABLE void UnInhibit(uint cookie);
    Q_SCRIPTABLE bool GetActive();
    Q_SCRIPTABLE void SimulateUserActivity();

private:
    struct Inhibition {
        QString application;
        QString reason;
        QString holder; ///< the holder's unique name on the bus
    };
    void release(uint cookie, const QString &cause);
    void holderLeft(const QString &holder);

    QDBusConnection m_bus{QString()};
    QDBusServiceWatcher *m_holders = nullptr;
    QHash<uint, Inhibition> m_held;
    uint m_lastCookie = 0;
    std::function<bool()> m_active;
};
