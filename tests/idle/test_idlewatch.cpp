/*
 * Feeds an IdleWatch hand-made pairs of idle time and clock reading, and checks when it calls the
 * saver due and how long it waits for the next sample. Nothing here sleeps: time is just the
 * numbers passed in. The watch carries state from one sample to the next, so the samples of a case
 * go to one watch, in order of nowMs.
 */
#include "idle/idlewatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Sample {
    qint64 idleMs;
    qint64 nowMs;
    bool running = false;
    bool due = false; ///< expected
};

struct WatchCase {
    std::string name;
    qint64 timeoutMs;
    std::vector<Sample> samples;
};

class IdleWatchCases : public ::testing::TestWithParam<WatchCase> { };

TEST_P(IdleWatchCases, StartsOncePerIdlePeriod)
{
    const WatchCase &c = GetParam();
    IdleWatch watch;
    for (size_t i = 0; i < c.samples.size(); ++i) {
        const Sample &s = c.samples[i];
        EXPECT_EQ(watch.sample(s.idleMs, s.nowMs, c.timeoutMs, s.running).due, s.due)
            << "sample " << i << ": idle " << s.idleMs << " at " << s.nowMs;
    }
}

// The start of a period is nowMs minus idleMs. In OncePerPeriod it reads 0, 10, -3 and 0, which is
// one period. In AgainAfterInputAndANewIdlePeriod it jumps from 0 to 2400 at the second sample:
// that is new input, and the saver is due again at 4400.
INSTANTIATE_TEST_SUITE_P(
    Periods, IdleWatchCases,
    ::testing::Values(
        WatchCase{"NotBeforeTheTimeout", 2000, {{0, 0}, {1000, 1000}, {1999, 1999}, {2000, 2000, false, true}}},
        WatchCase{"IdleAtStartAlreadyPastTheTimeout", 2000, {{90000, 5, false, true}, {91000, 1005}}},
        // Samples of one period drift by the sampling delay; that is no new input.
        WatchCase{"OncePerPeriod", 2000, {{2000, 2000, false, true}, {2990, 3000}, {10003, 10000}, {60000, 60000}}},
        WatchCase{"AgainAfterInputAndANewIdlePeriod",
                  2000,
                  {{2000, 2000, false, true}, {100, 2500}, {1900, 4300}, {2000, 4400, false, true}}},
        WatchCase{"NotWhileTheSaverRuns", 2000, {{0, 0, true}, {2000, 2000, true}, {5000, 5000, true}}},
        // The saver ended by itself (nothing to show): the user has not come back.
        WatchCase{"NotAgainWhenTheSaverEndedWithoutInput",
                  2000,
                  {{2000, 2000, false, true}, {2500, 2500, true}, {3000, 3000}, {9000, 9000}}},
        WatchCase{"InputWhileTheSaverRunsStartsANewPeriod",
                  2000,
                  {{2000, 2000, false, true}, {10, 3000, true}, {500, 3490}, {2000, 4990, false, true}}},
        WatchCase{"NeverWithoutATimeout", 0, {{0, 0}, {100000, 100000}, {2000000, 2000000}}}),
    [](const auto &param) { return param.param.name; });

TEST(IdleWatch, LoweredTimeoutTakesEffectInThePeriodUnderWay)
{
    IdleWatch watch;
    EXPECT_FALSE(watch.sample(3000, 3000, 300000, false).due);
    EXPECT_TRUE(watch.sample(4000, 4000, 2000, false).due);
}

// With 500 ms left the wait is 500. With 1 ms left it is raised to minPollMs, and a far timeout or
// none gives maxPollMs.
TEST(IdleWatch, SamplesAgainWhenTheTimeoutIsDueButAtLeastOncePerSecond)
{
    IdleWatch watch;
    EXPECT_EQ(watch.sample(1500, 1500, 2000, false).nextPollMs, 500);
    EXPECT_EQ(watch.sample(1999, 1999, 2000, false).nextPollMs, IdleWatch::minPollMs);
    EXPECT_EQ(watch.sample(0, 2100, 300000, false).nextPollMs, IdleWatch::maxPollMs);
    EXPECT_EQ(watch.sample(10, 2110, 0, false).nextPollMs, IdleWatch::maxPollMs);
}

} // namespace
