#pragma once

#include "idlewatch.h"
#include "inhibitions.h"

#include "idlestatus/statusexport.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <optional>

class QProcess;

namespace platform {
class InputIdle;
}

/**
 * Plays the desktop's part of the screen-saver convention: samples the input
 * idle time and, once it reaches win.ini's ScreenSaveTimeOut while the
 * desktop's saver is active, starts the program that system.ini's
 * [boot] scrnsave.exe names (with "/s"), one at a time and once per idle
 * period. The settings are read afresh at every sample, so changes made by
 * the setup dialog take effect without a restart.
 *
 * Programs that ask the session not to start a saver (Inhibitions, logind's
 * and GNOME's session manager's "idle" inhibitors, the X server's saver
 * switched off) hold it off; the end
 * of such a request counts as input, so the idle time starts again from there.
 *
 * Its state is on the session bus for the screen-saver panel (StatusExport):
 * running from start() to stop(), and what holds the saver off, its own
 * inhibitions and logind's idle blockers as last asked for.
 *
 * Traces "idle_runner" (source, service, status) once started, "idle" when an idle
 * period reaches the timeout (idle, timeout, active, entry, program, started,
 * inhibited, by) and "saver_exit" (code) when the started saver ends.
 */
class IdleRunner : public QObject {
    Q_OBJECT
public:
    explicit IdleRunner(platform::InputIdle &input, QObject *parent = nullptr);
    ~IdleRunner() override;

    /** Starts sampling; the first sample is taken at once. */
    void start();
    /** Stops sampling and ends a running saver (SIGTERM, then SIGKILL after a while). */
    void stop();

signals:
    /** The idle source stopped answering (X server, compositor): the session is over. */
    void displayLost();

private:
    void sample();
    /** Samples at once, from an event rather than the poll timer. */
    void sampleSoon();
    /** Counts as input: the idle time starts again now. */
    void noteActivity();
    /** What holds the saver off now; checks logind only when a start would otherwise come. */
    QStringList inhibitors(bool wouldStart);
    void idlePeriodDue(qint64 idleMs, qint64 timeoutMs, const QStringList &inhibitedBy);
    void launch(const QString &program);
    /** Tells the bus what holds the saver off now. */
    void publishInhibitors();

    platform::InputIdle &m_input;
    IdleWatch m_watch;
    QElapsedTimer m_clock;
    QTimer m_timer;
    Inhibitions m_inhibitions;
    /** The last activity that was no input (an inhibition, SimulateUserActivity), on m_clock. */
    std::optional<qint64> m_activityAt;
    /** An idle period that reached the timeout while inhibited has been traced. */
    bool m_inhibitedTraced = false;
    /** logind's idle blockers at the last time it was asked; none when it was not asked. */
    idle::status::Inhibitors m_logindBlocks;
    StatusExport m_status;
    QProcess *m_saver = nullptr;
};
