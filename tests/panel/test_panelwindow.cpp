// The panel window's controls on the offscreen platform: the idle time's unit,
// and the show's switches as the settings file holds them.
#include "panel/panelwindow.h"

#include "support/testhome.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace {

const QByteArray WinIni = "[windows]\nScreenSaveActive=1\nScreenSaveTimeOut=60\n";

QCheckBox *checkBox(const PanelWindow &window, const QString &text)
{
    for (QCheckBox *box : window.findChildren<QCheckBox *>()) {
        if (box->text() == text) {
            return box;
        }
    }
    return nullptr;
}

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
    home.write(QStringLiteral("c/windows/Solvenna.ini"), "IMG_DIR=C:\\X\r\nFILL_SCREEN=1\r\nALL_MONITORS=0\r\n");
    PanelWindow window({}, QDBusConnection(QStringLiteral("none")));
    QCheckBox *fill = checkBox(window, QStringLiteral("&Fill large screens"));
    QCheckBox *all = checkBox(window, QStringLiteral("Pictures on every &monitor"));
    EXPECT_TRUE(fill->isEnabled());
    EXPECT_TRUE(fill->isChecked());
    EXPECT_FALSE(all->isChecked());
}

} // namespace
