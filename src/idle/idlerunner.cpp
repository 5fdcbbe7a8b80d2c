/*
 * Runs the saver's cycle from one single-shot timer: a sample reads the idle time, the timeout and
 * whatever holds the saver off, and IdleWatch answers whether a start is due and how long to wait.
 * Input changes and the inhibitions' signals for release and activity launch nothing themselves;
 * they bring the next sample forward. m_clock also serves as the on switch, valid from start() to
 * stop(), and a non-null m_saver means a saver is under way.
 */
#include "idlerunner.h"

#include "saverentry.h"

#include "platform/host/inputidle.h"
#include "platform/process/trace.h"

#include <QDBusConnection>
#include <QProcess>

#include <algorithm>
#include <cstdio>

namespace {

void say(const QString &text)
{
    std::fprintf(stderr, "solvenna-idle: %s\n", qPrintable(text));
}

} // namespace

// Keeps a reference to input, which must therefore outlive the runner. Events that arrive before
// start() are ignored, because m_clock is not yet valid.
IdleRunner::IdleRunner(platform::InputIdle &input, QObject *parent)
    : QObject(parent)
    , m_input(input)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &IdleRunner::sample);
    connect(&m_input, &platform::InputIdle::changed, this, &IdleRunner::sampleSoon);
    m_inhibitions.setActiveQuery([this] { return m_saver != nullptr; });
    connect(&m_inhibitions, &Inhibitions::released, this, &IdleRunner::noteActivity);
    connect(&m_inhibitions, &Inhibitions::userActivity, this, &IdleRunner::noteActivity);
    connect(&m_inhibitions, &Inhibitions::changed, this, &IdleRunner::publishInhibitors);
}

IdleRunner::~IdleRunner()
{
    stop();
}

void IdleRunner::start()
{
    // Comes first because noteActivity() drops events while the clock is invalid, and sample()
    // reads its elapsed time.
    m_clock.start();
    const bool service = m_inhibitions.offer(QDBusConnection::sessionBus());
    const bool status = m_status.publish(QDBusConnection::sessionBus());
    m_status.setRunning(true);
    platform::trace::event("idle_runner", {{QStringLiteral("source"), m_input.name()},
                                           {QStringLiteral("service"), service ? 1 : 0},
                                           {QStringLiteral("status"), status ? 1 : 0}});
    sample();
}

void IdleRunner::stop()
{
    // No event (a notification, a request ending) samples again.
    m_clock.invalidate();
    m_timer.stop();
    m_status.setRunning(false);
    if (!m_saver) {
        return;
    }
    QProcess *saver = m_saver;
    m_saver = nullptr;
    // Without this, the waits below would run the finished handler, which uses m_saver, already
    // null here.
    saver->disconnect(this);
    if (saver->state() != QProcess::NotRunning) {
        saver->terminate();
        if (!saver->waitForFinished(5000)) {
            saver->kill();
            saver->waitForFinished();
        }
    }
    delete saver;
}

void IdleRunner::sample()
{
    const qint64 inputIdleMs = m_input.idleMs();
    // The timer is not armed again on this path, so polling ends unless an event asks for a
    // sample.
    if (inputIdleMs < 0) {
        say(m_input.lostReason());
        emit displayLost();
        return;
    }
    const qint64 nowMs = m_clock.elapsed();
    const qint64 timeoutMs = idle::saverTimeoutMs();
    const bool running = m_saver != nullptr;
    // Uses the raw input idle time. While something holds the saver off, the shortened time below
    // is 0, so judging by that would stop the logind check during a hold.
    const bool wouldStart = timeoutMs > 0 && !running && inputIdleMs >= timeoutMs;
    const QStringList inhibitedBy = inhibitors(wouldStart);
    if (!inhibitedBy.isEmpty()) {
        // Held off: no idle period under way reaches the timeout, and none after
        // the request ends does before a whole timeout.
        m_activityAt = nowMs;
        if (!m_inhibitedTraced && wouldStart) {
            m_inhibitedTraced = true;
            idlePeriodDue(inputIdleMs, timeoutMs, inhibitedBy);
        }
    } else {
        m_inhibitedTraced = false;
    }
    // The later of real input and noted activity counts. With input 400 s ago, activity 10 s ago
    // and a timeout of 300 s, idle is 10 s and 290 s remain. During a hold it is 0, so no start is
    // due.
    const qint64 idleMs = m_activityAt ? std::min(inputIdleMs, nowMs - *m_activityAt) : inputIdleMs;
    const IdleWatch::Step step = m_watch.sample(idleMs, nowMs, timeoutMs, running);
    if (step.due) {
        idlePeriodDue(idleMs, timeoutMs, {});
    }
    m_timer.start(static_cast<int>(step.nextPollMs));
}

void IdleRunner::sampleSoon()
{
    // Replaces the pending wait, so a burst of events yields one sample, taken from the event
    // loop.
    if (m_clock.isValid()) {
        m_timer.start(0);
    }
}

void IdleRunner::noteActivity()
{
    if (m_clock.isValid()) {
        m_activityAt = m_clock.elapsed();
        sampleSoon();
    }
}

QStringList IdleRunner::inhibitors(bool wouldStart)
{
    QStringList by;
    if (m_inhibitions.held()) {
        by << QStringLiteral("screensaver");
    }
    if (m_input.suspended()) {
        by << QStringLiteral("xset");
    }
    // Calls on the buses: only when they could matter.
    const idle::status::Inhibitors logindBlocks
        = wouldStart ? Inhibitions::logindIdleBlocks(QDBusConnection::systemBus()) : idle::status::Inhibitors();
    if (!logindBlocks.isEmpty()) {
        by << QStringLiteral("logind");
    }
    // When logind is not asked the list is empty, so blockers published earlier are withdrawn once
    // no start is near.
    if (logindBlocks != m_logindBlocks) {
        m_logindBlocks = logindBlocks;
        publishInhibitors();
    }
    if (wouldStart && Inhibitions::gnomeSessionIdleInhibited(QDBusConnection::sessionBus())) {
        by << QStringLiteral("gnome-session");
    }
    return by;
}

void IdleRunner::publishInhibitors()
{
    m_status.setInhibitors(m_inhibitions.list() + m_logindBlocks);
}

void IdleRunner::idlePeriodDue(qint64 idleMs, qint64 timeoutMs, const QStringList &inhibitedBy)
{
    const bool active = idle::saverActive();
    const idle::SaverProgram program = idle::saverProgram();
    const bool inhibited = !inhibitedBy.isEmpty();
    // The period is used up even if nothing starts, so a saver switched on later waits for new
    // input.
    const bool start = active && !program.hostPath.isEmpty() && !inhibited;
    platform::trace::event("idle", {{QStringLiteral("idle"), idleMs},
                                    {QStringLiteral("timeout"), timeoutMs},
                                    {QStringLiteral("active"), active ? 1 : 0},
                                    {QStringLiteral("entry"), program.entry},
                                    {QStringLiteral("program"), program.hostPath},
                                    {QStringLiteral("started"), start},
                                    {QStringLiteral("inhibited"), inhibited ? 1 : 0},
                                    {QStringLiteral("by"), inhibitedBy.join(u',')}});
    if (active && !program.entry.isEmpty() && program.hostPath.isEmpty()) {
        say(QStringLiteral("the saver entry %1 in system.ini names no program").arg(program.entry));
    }
    if (start) {
        launch(program.hostPath);
    }
}

void IdleRunner::launch(const QString &program)
{
    // The program is started directly, never through a shell: the entry names a file, nothing more.
    m_saver = new QProcess(this);
    m_saver->setProcessChannelMode(QProcess::ForwardedChannels);
    m_saver->setStandardInputFile(QProcess::nullDevice());
    connect(m_saver, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        platform::trace::event("saver_exit", {{QStringLiteral("code"), status == QProcess::NormalExit ? code : -1}});
        // Deleted later because the process is still emitting this signal.
        m_saver->deleteLater();
        m_saver = nullptr;
    });
    connect(m_saver, &QProcess::errorOccurred, this, [this, program](QProcess::ProcessError error) {
        // A process that failed to start never emits finished, so cleanup happens here; after a
        // crash finished follows and does it.
        if (error != QProcess::FailedToStart) {
            return;
        }
        say(QStringLiteral("cannot start %1: %2").arg(program, m_saver->errorString()));
        platform::trace::event("saver_exit", {{QStringLiteral("code"), -1}});
        m_saver->deleteLater();
        m_saver = nullptr;
    });
    m_saver->start(program, {QStringLiteral("/s")});
}
