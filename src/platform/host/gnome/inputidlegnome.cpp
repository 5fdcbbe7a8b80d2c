// Input idleness from GNOME's idle monitor (Mutter) on the session bus: GNOME
// on Wayland offers no idle protocol to other programs.
#include "platform/host/inputidlesources.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>

#include <limits>

namespace platform::idlesource {
namespace {

const QString service = QStringLiteral("org.gnome.Mutter.IdleMonitor");
const QString path = QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core");
const QString interfaceName = QStringLiteral("org.gnome.Mutter.IdleMonitor");
constexpr int callTimeoutMs = 2000;

// Asks the monitor anew on each call and stores no idle time. openGnome runs probe before handing
// the object out, so a failure in idleMs means that a monitor which did answer has stopped.
class GnomeIdle : public InputIdle {
public:
    explicit GnomeIdle(const QDBusConnection &bus)
        : m_bus(bus)
    {
    }

    QString name() const override { return QStringLiteral("gnome"); }

    qint64 idleMs() override
    {
        const QDBusReply<quint64> reply = getIdletime();
        if (!reply.isValid()) {
            m_lostReason = QStringLiteral("GNOME's idle monitor no longer answers: %1").arg(reply.error().message());
            return -1;
        }
        // A value past the signed range would turn negative in the cast: 2^64 - 1 would become -1,
        // the failure result.
        return static_cast<qint64>(qMin<quint64>(reply.value(), std::numeric_limits<qint64>::max()));
    }

    /** @return false, with the bus's error in *error, when the monitor does not answer. */
    bool probe(QString *error)
    {
        const QDBusReply<quint64> reply = getIdletime();
        if (!reply.isValid()) {
            *error = QStringLiteral("GNOME's idle monitor is not on the session bus (%1)").arg(reply.error().name());
            return false;
        }
        return true;
    }

private:
    // The calling thread waits for the answer, up to callTimeoutMs. An error, a timeout or an
    // answer of another type gives an invalid reply, which both callers test for.
    QDBusReply<quint64> getIdletime()
    {
        return m_bus.call(QDBusMessage::createMethodCall(service, path, interfaceName, QStringLiteral("GetIdletime")),
                          QDBus::Block, callTimeoutMs);
    }

    QDBusConnection m_bus;
};

} // namespace

// error must not be null, as both failure paths write to it. A connected bus is not enough, since
// a session without this monitor can have one too; hence the trial call.
std::unique_ptr<InputIdle> openGnome(QString *error)
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        *error = QStringLiteral("no session bus");
        return nullptr;
    }
    auto source = std::make_unique<GnomeIdle>(bus);
    if (!source->probe(error)) {
        return nullptr;
    }
    return source;
}

} // namespace platform::idlesource
