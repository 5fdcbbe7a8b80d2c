/*
 * Puts an idle runner's state on D-Bus and announces its changes. Constructing the object
 * registers the list types, publish() exports it and then claims the name, and the setters store a
 * value and emit Changed. That signal carries no data, so readers fetch the state again. Values
 * set before publish() are kept and served once it succeeds.
 */
#include "statusexport.h"

#include <QDBusConnectionInterface>
#include <QDBusMetaType>

namespace idle::status {

void registerTypes()
{
    qDBusRegisterMetaType<Inhibitor>();
    qDBusRegisterMetaType<Inhibitors>();
}

} // namespace idle::status

QDBusArgument &operator<<(QDBusArgument &argument, const idle::status::Inhibitor &inhibitor)
{
    argument.beginStructure();
    argument << inhibitor.application << inhibitor.reason;
    argument.endStructure();
    return argument;
}

// Must read the fields in the order operator<< writes them: both are strings, so the signature
// (ss) would not reveal a swap.
const QDBusArgument &operator>>(const QDBusArgument &argument, idle::status::Inhibitor &inhibitor)
{
    argument.beginStructure();
    argument >> inhibitor.application >> inhibitor.reason;
    argument.endStructure();
    return argument;
}

StatusExport::StatusExport(QObject *parent)
    : QObject(parent)
{
    idle::status::registerTypes();
}

StatusExport::~StatusExport()
{
    if (m_published) {
        m_bus.unregisterObject(idle::status::Path);
        m_bus.unregisterService(idle::status::Service);
    }
}

bool StatusExport::publish(const QDBusConnection &bus)
{
    // A repeated call after success just returns true; without a connection nothing is stored, and
    // a later call can still succeed.
    if (m_published || !bus.isConnected()) {
        return m_published;
    }
    m_bus = bus;
    // The object first, so that a reader who sees the name appear finds it there.
    if (!m_bus.registerObject(idle::status::Path, this,
                              QDBusConnection::ExportAllProperties | QDBusConnection::ExportScriptableSlots
                                  | QDBusConnection::ExportScriptableSignals)) {
        return false;
    }
    // No queueing and no replacing: a second runner stays off the bus.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply
        = m_bus.interface()->registerService(idle::status::Service, QDBusConnectionInterface::DontQueueService,
                                             QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        // Withdraws the object again, so that a failed call leaves nothing exported.
        m_bus.unregisterObject(idle::status::Path);
        return false;
    }
    m_published = true;
    return true;
}

void StatusExport::setRunning(bool running)
{
    if (running != m_running) {
        m_running = running;
        emit Changed();
    }
}

void StatusExport::setInhibitors(const idle::status::Inhibitors &inhibitors)
{
    // List equality includes order: the same inhibitors rearranged count as a change.
    if (inhibitors != m_inhibitors) {
        m_inhibitors = inhibitors;
        emit Changed();
    }
}
