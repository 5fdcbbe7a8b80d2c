/*
 * Keeps a local copy of the idle runner's published state and reports when it differs. The
 * constructor, a change of the name's owner and the runner's Changed signal all lead to refresh(),
 * which fetches the whole state anew with blocking calls. describe() turns such a copy into the
 * line the panel shows.
 */
#include "idlestate.h"

#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusServiceWatcher>

namespace {

/** A runner that does not answer within this long counts as not running; the panel must not hang on it. */
constexpr int CallTimeoutMs = 1000;

} // namespace

IdleState::IdleState(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
    idle::status::registerTypes();
    if (!m_bus.isConnected()) {
        // Without a bus the snapshot keeps its defaults, which describe() reports as not running.
        return;
    }
    m_watcher = new QDBusServiceWatcher(idle::status::Service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &IdleState::refresh);
    // Whoever owns the name: the signal is matched by service, so a new owner is followed too.
    m_bus.connect(idle::status::Service, idle::status::Path, idle::status::Interface, QStringLiteral("Changed"), this,
                  SLOT(refresh()));
    // Nobody can be connected to changed() yet, so the creator has to read snapshot() itself for
    // the first state.
    refresh();
}

void IdleState::refresh()
{
    Snapshot now;
    if (m_bus.isConnected() && m_bus.interface()->isServiceRegistered(idle::status::Service).value()) {
        QDBusInterface runner(idle::status::Service, idle::status::Path, idle::status::Interface, m_bus);
        runner.setTimeout(CallTimeoutMs);
        const QVariant running = runner.property("Running");
        const QDBusReply<idle::status::Inhibitors> inhibitors = runner.call(QStringLiteral("Inhibitors"));
        now.present = running.isValid();
        now.running = running.toBool();
        // If only this call fails, the runner still counts as present, with an empty list.
        if (inhibitors.isValid()) {
            now.inhibitors = inhibitors.value();
        }
    }
    const bool differs = now.present != m_snapshot.present || now.running != m_snapshot.running
                         || now.inhibitors != m_snapshot.inhibitors;
    // Stored before the signal, since slots read the new state through snapshot().
    m_snapshot = now;
    if (differs) {
        emit changed();
    }
}

QString IdleState::describe(const Snapshot &snapshot)
{
    if (!snapshot.present || !snapshot.running) {
        return tr("Idle runner: not running");
    }
    if (snapshot.inhibitors.isEmpty()) {
        return tr("Idle runner: running");
    }
    QStringList holders;
    for (const idle::status::Inhibitor &i : snapshot.inhibitors) {
        const QString application = i.application.isEmpty() ? tr("a program") : i.application;
        // Both values go into one arg() call, so a "%2" within an application's name is not
        // replaced. An unnamed program with reason "Film" gives "a program (Film)".
        holders.append(i.reason.isEmpty() ? application : tr("%1 (%2)").arg(application, i.reason));
    }
    return tr("Idle runner: running, held off by %1").arg(holders.join(QStringLiteral(", ")));
}
