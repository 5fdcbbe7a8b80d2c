#pragma once

#include <QtGlobal>

#include <optional>

/**
 * When to start the saver, from samples of the input idle time: once the user
 * has been idle for the timeout, once per idle period. A period ends with new
 * input; while a saver runs no new one is due, and a saver that ends without
 * input (it had nothing to show, or failed) is not started again until the
 * user has touched the keyboard or mouse and left them alone once more.
 */
class IdleWatch {
public:
    struct Step {
        bool due = false;      ///< start the saver now; this idle period is then used up
        qint64 nextPollMs = 0; ///< when to sample again
    };

    /** The longest wait between samples, so that a changed timeout takes effect soon. */
    static constexpr qint64 maxPollMs = 1000;
    /** The shortest wait between samples. */
    static constexpr qint64 minPollMs = 50;

    /**
     * One sample. idleMs: time since the last input; nowMs: a monotonic clock;
     * timeoutMs: the idle time after which the saver starts, 0 or less for never;
     * saverRunning: a saver started earlier still runs.
     */
    Step sample(qint64 idleMs, qint64 nowMs, qint64 timeoutMs, bool saverRunning);

private:
    /** When the input that began the used-up idle period came, on the monotonic clock. */
    std::optional<qint64> m_usedPeriodStart;
};
