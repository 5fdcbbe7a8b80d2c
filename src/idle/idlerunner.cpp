#include "idlerunner.h"

#include "saverentry.h"

#include "platform/inputidle.h"
#include "platform/trace.h"

#include <QProcess>

#include <cstdio>

namespace {

void say(const QString &text)
{
    std::fprintf(stderr, "solvenna-idle: %s\n", qPrintable(text));
}

} // namespace

IdleRunner::IdleRunner(platform::InputIdle &input, QObject *parent)
    : QObject(parent)
    , m_input(input)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &IdleRunner::sample);
}

IdleRunner::~IdleRunner()
{
    stop();
}

void IdleRunner::start()
{
    m_clock.start();
    sample();
}

void IdleRunner::stop()
{
    m_timer.stop();
    if (!m_saver) {
        return;
    }
    QProcess *saver = m_saver;
    m_saver = nullptr;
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
    const qint64 idleMs = m_input.idleMs();
    if (idleMs < 0) {
        say(QStringLiteral("the X server no longer answers"));
        emit displayLost();
        return;
    }
    const qint64 timeoutMs = idle::saverTimeoutMs();
    const IdleWatch::Step step = m_watch.sample(idleMs, m_clock.elapsed(), timeoutMs, m_saver != nullptr);
    if (step.due) {
        idlePeriodDue(idleMs, timeoutMs);
    }
    m_timer.start(static_cast<int>(step.nextPollMs));
}

void IdleRunner::idlePeriodDue(qint64 idleMs, qint64 timeoutMs)
{
    const bool active = idle::saverActive();
    const idle::SaverProgram program = idle::saverProgram();
    const bool start = active && !program.hostPath.isEmpty();
    platform::trace::event("idle", {{QStringLiteral("idle"), idleMs},
                                    {QStringLiteral("timeout"), timeoutMs},
                                    {QStringLiteral("active"), active ? 1 : 0},
                                    {QStringLiteral("entry"), program.entry},
                                    {QStringLiteral("program"), program.hostPath},
                                    {QStringLiteral("started"), start}});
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
        m_saver->deleteLater();
        m_saver = nullptr;
    });
    connect(m_saver, &QProcess::errorOccurred, this, [this, program](QProcess::ProcessError error) {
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
