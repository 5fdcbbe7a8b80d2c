#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

/**
 * The idle runner's state for other programs (the screen-saver panel), read
 * only, on the session bus:
 *
 *   service   org.solvenna.Idle
 *   path      /org/solvenna/Idle
 *   interface org.solvenna.Idle
 *     property Running   b       the runner watches for idleness
 *     method   Inhibitors -> a(ss) who holds the saver off: (application, reason)
 *     signal   Changed()         Running or the inhibitors changed
 *
 * The service exists only while an idle runner serves it; its absence means
 * no runner runs.
 */
namespace idle::status {

inline const QString Service = QStringLiteral("org.solvenna.Idle");
inline const QString Path = QStringLiteral("/org/solvenna/Idle");
inline const QString Interface = QStringLiteral("org.solvenna.Idle");

/** One program that holds the saver off. */
struct Inhibitor {
    QString application;
    QString reason;
    friend bool operator==(const Inhibitor &, const Inhibitor &) = default;
};
using Inhibitors = QList<Inhibitor>;

/** Registers Inhibitor and Inhibitors with Qt D-Bus (a(ss)); both sides call it before use. */
void registerTypes();

} // namespace idle::status

Q_DECLARE_METATYPE(idle::status::Inhibitor)

QDBusArgument &operator<<(QDBusArgument &argument, const idle::status::Inhibitor &inhibitor);
const QDBusArgument &operator>>(const QDBusArgument &argument, idle::status::Inhibitor &inhibitor);

/**
 * Serves the idle runner's state under idle::status's names. The runner
 * makes one, calls publish() once and then tells every change with
 * setRunning() and setInhibitors(); the object leaves the bus when destroyed.
 */
class StatusExport : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.solvenna.Idle")
    Q_PROPERTY(bool Running READ running)
public:
    explicit StatusExport(QObject *parent = nullptr);
    ~StatusExport() override;

    /**
     * Takes the service name on bus and serves the object there. Fails when
     * there is no bus or another program owns the name (another runner).
     * @return whether this object now serves the name.
     */
    bool publish(const QDBusConnection &bus);

    bool running() const { return m_running; }
    void setRunning(bool running);
    void setInhibitors(const idle::status::Inhibitors &inhibitors);

public slots:
    Q_SCRIPTABLE idle::status::Inhibitors Inhibitors() const { return m_inhibitors; }

signals:
    Q_SCRIPTABLE void Changed();

private:
    QDBusConnection m_bus{QString()};
    bool m_published = false;
    bool m_running = false;
    idle::status::Inhibitors m_inhibitors;
};
