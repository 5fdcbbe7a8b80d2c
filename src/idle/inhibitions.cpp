#include "inhibitions.h"

#include "platform/process/trace.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>

#include <algorithm>
#include <utility>

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.ScreenSaver");
// Programs call either path: the freedesktop.org one and the one KDE has always served.
const QStringList servicePaths = {QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("/ScreenSaver")};

// logind and the session manager answer at once; a bus that takes longer must not hold up the runner for long.
constexpr int logindTimeoutMs = 1000;

// What one program may hold here. Players and browsers name themselves and
// their reason in a few words and hold one or two requests at a time; the
// bounds keep a careless or hostile one from filling the runner's memory and
// the panel's list.
constexpr qsizetype maxTextLength = 256;
constexpr qsizetype maxPerHolder = 16;

} // namespace

Inhibitions::Inhibitions(QObject *parent)
    : QObject(parent)
{
}

Inhibitions::~Inhibitions()
{
    if (!m_bus.isConnected()) {
        return;
    }
    for (const QString &path : servicePaths) {
        m_bus.unregisterObject(path);
    }
    m_bus.unregisterService(serviceName);
}

bool Inhibitions::offer(const QDBusConnection &bus)
{
    if (!bus.isConnected() || !bus.interface()) {
        return false;
    }
    // Another program serving the name (the desktop's own screen saver or
    // power manager) keeps it: it decides on its inhibitions, and asking it
    // for them is beyond the interface.
    if (bus.interface()->isServiceRegistered(serviceName)) {
        return false;
    }
    m_bus = bus;
    for (const QString &path : servicePaths) {
        m_bus.registerObject(path, this, QDBusConnection::ExportScriptableSlots);
    }
    // The desktop's own service may take the name over when it starts later.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = m_bus.interface()->registerService(
        serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::AllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        for (const QString &path : servicePaths) {
            m_bus.unregisterObject(path);
        }
        m_bus = QDBusConnection(QString());
        return false;
    }
    m_holders = new QDBusServiceWatcher(this);
    m_holders->setConnection(m_bus);
    m_holders->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(m_holders, &QDBusServiceWatcher::serviceUnregistered, this, &Inhibitions::holderLeft);
    return true;
}

uint Inhibitions::Inhibit(const QString &application, const QString &reason)
{
    const QString holder = calledFromDBus() ? message().service() : QString();
    QString refused;
    if (application.size() > maxTextLength || reason.size() > maxTextLength) {
        refused = QStringLiteral("application and reason are limited to %1 characters each").arg(maxTextLength);
    } else if (std::count_if(m_held.cbegin(), m_held.cend(),
                             [&holder](const Inhibition &i) { return i.holder == holder; })
               >= maxPerHolder) {
        refused = QStringLiteral("at most %1 inhibitions are held for one program").arg(maxPerHolder);
    }
    if (!refused.isEmpty()) {
        platform::trace::event("inhibit_refused", {{QStringLiteral("holder"), holder},
                                                   {QStringLiteral("application"), application.left(maxTextLength)},
                                                   {QStringLiteral("why"), refused}});
        if (calledFromDBus()) {
            sendErrorReply(QDBusError::LimitsExceeded, refused);
        }
        return 0;
    }
    do {
        ++m_lastCookie;
    } while (m_lastCookie == 0 || m_held.contains(m_lastCookie));
    const uint cookie = m_lastCookie;
    m_held.insert(cookie, {application, reason, holder});
    platform::trace::event("inhibit", {{QStringLiteral("cookie"), qint64(cookie)},
                                       {QStringLiteral("application"), application},
                                       {QStringLiteral("reason"), reason},
                                       {QStringLiteral("holder"), holder},
                                       {QStringLiteral("held"), m_held.size()}});
    emit changed();
    if (!holder.isEmpty() && !m_holders->watchedServices().contains(holder)) {
        m_holders->addWatchedService(holder);
        // The holder may have left before the watch was in place.
        if (!m_bus.interface()->isServiceRegistered(holder)) {
            holderLeft(holder);
        }
    }
    return cookie;
}

void Inhibitions::UnInhibit(uint cookie)
{
    // Any program may end an inhibition by its cookie: xdg-screensaver's
    // resume runs in another process than its suspend.
    if (m_held.contains(cookie)) {
        release(cookie, QStringLiteral("request"));
    }
}

bool Inhibitions::GetActive()
{
    return m_active && m_active();
}

void Inhibitions::SimulateUserActivity()
{
    emit userActivity();
}

idle::status::Inhibitors Inhibitions::list() const
{
    // Cookies count up (until they wrap after four thousand million requests): their order is the requests' order.
    QList<std::pair<uint, idle::status::Inhibitor>> byCookie;
    byCookie.reserve(m_held.size());
    for (auto it = m_held.cbegin(); it != m_held.cend(); ++it) {
        byCookie.append({it.key(), {it->application, it->reason}});
    }
    std::sort(byCookie.begin(), byCookie.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    idle::status::Inhibitors held;
    held.reserve(byCookie.size());
    for (const auto &[cookie, inhibitor] : std::as_const(byCookie)) {
        held.append(inhibitor);
    }
    return held;
}

void Inhibitions::release(uint cookie, const QString &cause)
{
    const Inhibition gone = m_held.take(cookie);
    const bool holderHoldsMore
        = std::any_of(m_held.cbegin(), m_held.cend(), [&gone](const Inhibition &i) { return i.holder == gone.holder; });
    if (!holderHoldsMore && !gone.holder.isEmpty()) {
        m_holders->removeWatchedService(gone.holder);
    }
    platform::trace::event("uninhibit", {{QStringLiteral("cookie"), qint64(cookie)},
                                         {QStringLiteral("application"), gone.application},
                                         {QStringLiteral("cause"), cause},
                                         {QStringLiteral("held"), m_held.size()}});
    emit changed();
    if (m_held.isEmpty()) {
        emit released();
    }
}

void Inhibitions::holderLeft(const QString &holder)
{
    QList<uint> cookies;
    for (auto it = m_held.cbegin(); it != m_held.cend(); ++it) {
        if (it->holder == holder) {
            cookies << it.key();
        }
    }
    std::sort(cookies.begin(), cookies.end());
    for (const uint cookie : std::as_const(cookies)) {
        release(cookie, QStringLiteral("holder left"));
    }
}

idle::status::Inhibitors Inhibitions::logindIdleBlocks(const QDBusConnection &systemBus)
{
    if (!systemBus.isConnected()) {
        return {};
    }
    const QDBusMessage reply
        = systemBus.call(QDBusMessage::createMethodCall(
                             QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                             QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("ListInhibitors")),
                         QDBus::Block, logindTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1
        || reply.signature() != QStringLiteral("a(ssssuu)")) {
        return {};
    }
    // Each inhibitor: what (colon-separated), who, why, mode, uid, pid.
    const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
    idle::status::Inhibitors blocks;
    list.beginArray();
    while (!list.atEnd()) {
        QString what;
        QString who;
        QString why;
        QString mode;
        uint uid = 0;
        uint pid = 0;
        list.beginStructure();
        list >> what >> who >> why >> mode >> uid >> pid;
        list.endStructure();
        if (mode == QStringLiteral("block") && what.split(u':').contains(QStringLiteral("idle"))) {
            blocks.append({QStringLiteral("logind: ") + who, why});
        }
    }
    list.endArray();
    return blocks;
}

bool Inhibitions::gnomeSessionIdleInhibited(const QDBusConnection &sessionBus)
{
    if (!sessionBus.isConnected()) {
        return false;
    }
    // GsmInhibitorFlag: 8 inhibits the session being marked idle.
    constexpr uint inhibitIdle = 8;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.SessionManager"), QStringLiteral("/org/gnome/SessionManager"),
        QStringLiteral("org.gnome.SessionManager"), QStringLiteral("IsInhibited"));
    call << inhibitIdle;
    call.setAutoStartService(false);
    const QDBusMessage reply = sessionBus.call(call, QDBus::Block, logindTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1
           && reply.arguments().first().toBool();
}
