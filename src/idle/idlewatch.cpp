#include "idlewatch.h"

#include <algorithm>

namespace {

// The start of an idle period is worked out from two clocks sampled at slightly
// different moments; two estimates of the same period differ by the sampling
// delay only. New input comes at least a whole timeout after the period's start.
constexpr qint64 samePeriodSlackMs = 500;

} // namespace

IdleWatch::Step IdleWatch::sample(qint64 idleMs, qint64 nowMs, qint64 timeoutMs, bool saverRunning)
{
    const qint64 periodStart = nowMs - idleMs;
    if (m_usedPeriodStart && periodStart > *m_usedPeriodStart + samePeriodSlackMs) {
        m_usedPeriodStart.reset();
    }

    Step step;
    step.nextPollMs = maxPollMs;
    if (timeoutMs <= 0 || saverRunning || m_usedPeriodStart) {
        return step;
    }
    if (idleMs >= timeoutMs) {
        m_usedPeriodStart = periodStart;
        step.due = true;
        return step;
    }
    step.nextPollMs = std::clamp(timeoutMs - idleMs, minPollMs, maxPollMs);
    return step;
}
