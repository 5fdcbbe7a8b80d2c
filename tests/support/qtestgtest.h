#pragma once
// Included before every source of the tests (see tests/CMakeLists.txt).
//
// QtTest's QVERIFY and QCOMPARE, and the QTRY_ macros built on them, report a
// failure to QtTest's own runner and return; under GoogleTest nobody hears it
// and the test passes. These versions also fail the GoogleTest test.
#include <QtTest/qtestcase.h>
#include <gtest/gtest.h>

#undef QVERIFY
#define QVERIFY(statement)                                                                                             \
    do {                                                                                                               \
        if (!QTest::qVerify(static_cast<bool>(statement), #statement, "", __FILE__, __LINE__)) {                       \
            ADD_FAILURE_AT(__FILE__, __LINE__) << "QVERIFY(" #statement ") failed";                                    \
            return;                                                                                                    \
        }                                                                                                              \
    } while (false)

#undef QCOMPARE
#define QCOMPARE(actual, expected)                                                                                     \
    do {                                                                                                               \
        if (!QTest::qCompare(actual, expected, #actual, #expected, __FILE__, __LINE__)) {                              \
            ADD_FAILURE_AT(__FILE__, __LINE__) << "QCOMPARE(" #actual ", " #expected ") failed";                       \
            return;                                                                                                    \
        }                                                                                                              \
    } while (false)
