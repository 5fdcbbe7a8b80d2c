#pragma once

#include "idlewatch.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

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
 * Traces "idle" when an idle period reaches the timeout (idle, timeout,
 * active, entry, program, started) and "saver_exit" (code) when the started
 * saver ends.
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
    /** The X server stopped answering: the session is over. */
    void displayLost();

private:
    void sample();
    void idlePeriodDue(qint64 idleMs, qint64 timeoutMs);
    void launch(const QString &program);

    platform::InputIdle &m_input;
    IdleWatch m_watch;
    QElapsedTimer m_clock;
    QTimer m_timer;
    QProcess *m_saver = nullptr;
};
