// The shared test support itself: QtTest's checks inside GoogleTest tests.
#include <QTest>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

// A failed check returns from the function it stands in, so each gets its own lambda and the test
// goes on to the next.
TEST(QtTestChecks, AFailedCheckFailsTheTest)
{
    EXPECT_NONFATAL_FAILURE([] { QTRY_VERIFY_WITH_TIMEOUT(false, 10); }(), "QVERIFY(false) failed");
    EXPECT_NONFATAL_FAILURE([] { QTRY_COMPARE_WITH_TIMEOUT(1 + 1, 3, 10); }(), "QCOMPARE");
    EXPECT_NONFATAL_FAILURE([] { QVERIFY(1 > 2); }(), "QVERIFY(1 > 2) failed");
}

TEST(QtTestChecks, APassedCheckStopsNothing)
{
    bool reached = false;
    // The flag is set last: a passing check that returned early would leave it false.
    [&reached] {
        QTRY_VERIFY(true);
        QCOMPARE(2 + 2, 4);
        reached = true;
    }();
    EXPECT_TRUE(reached);
}

} // namespace
