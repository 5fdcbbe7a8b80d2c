// The panel window's controls on the offscreen platform: the idle time's unit,
// and the show's switches as the settings file holds them.
#include "panel/panelwindow.h"
#include "panel/previewstill.h"

#include "support/testhome.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace {

// Both tests write this before they build a window. Its 60 seconds don't decide the minutes
// checked below, because the test sets the spin box itself.
const QByteArray WinIni = "[windows]\nScreenSaveActive=1\nScreenSaveTimeOut=60\n";

// Compares the whole text, including the "&" that marks the shortcut key, so callers must pass the
// label exactly as the window sets it. Without a match it returns nullptr.
QCheckBox *checkBox(const PanelWindow &window, const QString &text)
{
    for (QCheckBox *box : window.findChildren<QCheckBox *>()) {
        if (box->text() == text) {
            return box;
        }
    }
    return nullptr;
}

// One value for the spin box and the full text it must then show, unit included.
struct MinutesCase {
    const char *name;
    int minutes;
    const char *shown;
};

class MinutesUnit : public ::testing::TestWithParam<MinutesCase> { };

TEST_P(MinutesUnit, FollowsTheNumber)
{
    TestHome home;
    home.write(QStringLiteral("c/windows/win.ini"), WinIni);
    // No D-Bus connection is registered under the name "none", so the window gets an unconnected
    // one and the test does not depend on a running bus.
    PanelWindow window({}, QDBusConnection(QStringLiteral("none")));
    auto *minutes = window.findChild<QSpinBox *>();
    ASSERT_NE(minutes, nullptr);
    // From 2 first, so that a unit left from the number before would show.
    minutes->setValue(2);
    minutes->setValue(GetParam().minutes);
    EXPECT_EQ(minutes->text(), QString::fromUtf8(GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P(Values, MinutesUnit,
                         ::testing::Values(MinutesCase{"Never", 0, "Never"}, MinutesCase{"One", 1, "1 minute"},
                                           MinutesCase{"Two", 2, "2 minutes"}, MinutesCase{"Many", 61, "61 minutes"}),
                         [](const auto &info) { return std::string(info.param.name); });

// The same two boxes are looked up in two windows: one built while Solvenna.ini is missing, where
// both are disabled, and one built after the file is written.
TEST(PanelSwitches, ShowWhatTheSettingsFileHoldsAndNeedOne)
{
    TestHome home;
    home.write(QStringLiteral("c/windows/win.ini"), WinIni);
    {
        PanelWindow window({}, QDBusConnection(QStringLiteral("none")));
        QCheckBox *fill = checkBox(window, QStringLiteral("&Fill large screens"));
        QCheckBox *all = checkBox(window, QStringLiteral("Pictures on every &monitor"));
        ASSERT_NE(fill, nullptr);
        ASSERT_NE(all, nullptr);
        EXPECT_FALSE(fill->isEnabled()) << "no Solvenna.ini to write to";
        EXPECT_FALSE(all->isEnabled());
    }
    // The two switches hold different values, so a window that mixed up the keys would fail.
    home.write(QStringLiteral("c/windows/Solvenna.ini"), "IMG_DIR=C:\\X\r\nFILL_SCREEN=1\r\nALL_MONITORS=0\r\n");
    PanelWindow window({}, QDBusConnection(QStringLiteral("none")));
    QCheckBox *fill = checkBox(window, QStringLiteral("&Fill large screens"));
    QCheckBox *all = checkBox(window, QStringLiteral("Pictures on every &monitor"));
    EXPECT_TRUE(fill->isEnabled());
    EXPECT_TRUE(fill->isChecked());
    EXPECT_FALSE(all->isChecked());
}

// A picture and a screen in pixels, the fill switch, and the rectangle expected inside a 320 x 240
// frame.
struct StillCase {
    const char *name;
    QSize picture;
    QSize screen;
    bool fill;
    QRect placed;
};

class StillPlacement : public ::testing::TestWithParam<StillCase> { };

// The same places the show itself takes in a 320 x 240 manager's window (the panel's X preview).
TEST_P(StillPlacement, IsTheShowsOnThatScreenScaledIntoTheFrame)
{
    const StillCase &c = GetParam();
    EXPECT_EQ(panel::stillPlacement(c.picture, c.screen, QSize(320, 240), c.fill), c.placed);
}

// For 800 x 600 the scale is 0.4: 768 x 512 becomes 307 x 205, and the margins of 16 and 44 become
// 6 and 18. At 1600 x 1200 the scale is 0.2, so the unfilled picture halves to 154 x 102, while
// filling doubles it first and gives the 800 x 600 result again. A 1920 x 1080 screen takes 320 x
// 180 of the frame, which puts 30 empty rows above it: the portrait's top is 240 / 6 + 30 = 70.
INSTANTIATE_TEST_SUITE_P(
    Screens, StillPlacement,
    ::testing::Values(StillCase{"DesignScreen", {768, 512}, {800, 600}, false, {6, 18, 307, 205}},
                      StillCase{"DesignScreenFilled", {768, 512}, {800, 600}, true, {6, 18, 307, 205}},
                      StillCase{"TwiceTheDesign", {768, 512}, {1600, 1200}, false, {83, 69, 154, 102}},
                      StillCase{"TwiceTheDesignFilled", {768, 512}, {1600, 1200}, true, {6, 18, 307, 205}},
                      StillCase{"WideScreenFilled", {768, 512}, {1920, 1080}, true, {44, 43, 230, 154}},
                      StillCase{"PortraitOnAWideScreen", {400, 600}, {1920, 1080}, false, {126, 70, 67, 100}},
                      StillCase{"SmallScreenClass", {637, 426}, {640, 480}, false, {0, 14, 318, 213}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
