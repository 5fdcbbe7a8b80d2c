// The window id a screen-saver manager passes in XSCREENSAVER_WINDOW.
#include "platform/host/x11/managerwindow.h"

#include <gtest/gtest.h>

namespace {

// Zero stands for "no window", so every refused text has to give 0. An X id keeps its top three
// bits clear, which makes 0x1fffffff the largest accepted value and 0x20000000 the first one
// refused. White space around the number is allowed, a sign is not.
TEST(ManagerWindowId, DecimalAndHexAreWindowsAnythingElseIsNot)
{
    const struct {
        const char *value;
        quint32 id;
    } cases[] = {
        {"4194311", 4194311},   // xsecurelock
        {"0x400007", 0x400007}, // xscreensaver
        {"0X1A", 0x1a},
        {" 0x2e00001\n", 0x2e00001},
        {"0x1fffffff", 0x1fffffff}, // the widest X id
        {"0x20000000", 0},
        {"99999999999999999999", 0},
        {"", 0},
        {"0", 0},
        {"0x", 0},
        {"0x-5", 0},
        {"-5", 0},
        {"+5", 0},
        {"12abc", 0},
        {"0x12g", 0},
        {"window", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(platform::manager::parseWindowId(QString::fromLatin1(c.value)), c.id) << '"' << c.value << '"';
    }
}

} // namespace
