/*
 * Checks the command lines of the built programs by running them as child processes and comparing
 * exit code, output and errors. run() starts them without display or home, which shows that help,
 * version and usage errors are answered before either is needed; the saver's tests use a TestHome
 * and look for records the program reports. The display check and the message counts are called
 * directly in this process, so the display test has to change the process's own environment and
 * put it back.
 */
#include "platform/process/commandline.h"
#include "support/program.h"
#include "support/testhome.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

struct Outcome {
    // Stays -1 when the program did not start, crashed or ran too long, so it matches none of the
    // codes expected here.
    int code = -1;
    QString out;
    QString err;
};

/** Runs a program without a display or a home of any kind, unless env says otherwise. */
Outcome run(const QString &program, const QStringList &arguments, QProcessEnvironment env = {})
{
    // An empty environment stands for "not given", as the default argument is one.
    if (env.isEmpty()) {
        env = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM goes as well: a platform such as offscreen, set for the test run, would
        // let a program start without a display.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "SOLVENNA_HOME"}) {
            env.remove(QString::fromLatin1(name));
        }
        env.insert(QStringLiteral("HOME"), QStringLiteral("/nonexistent"));
    }
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    Outcome result;
    // The wait also fails if the program never started. The exit code means something only after a
    // normal exit, hence the second test.
    if (process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit) {
        result.code = process.exitCode();
    } else {
        process.kill();
        // Waiting after the kill lets the process end before its output is read and the QProcess
        // is destroyed.
        process.waitForFinished();
    }
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

struct Program {
    const char *path;
};

class EveryProgram : public testing::TestWithParam<Program> {
protected:
    QString path() const { return QString::fromUtf8(GetParam().path); }
    // The programs are expected to call themselves by their file name in messages, so the tests
    // derive it from the path.
    QString name() const { return QFileInfo(path()).fileName(); }
};

TEST_P(EveryProgram, HelpAndVersionNeedNoDisplayNorHome)
{
    const Outcome help = run(path(), {QStringLiteral("--help")});
    EXPECT_EQ(help.code, 0) << help.err.toStdString();
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: "))) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains(QStringLiteral("--version"))) << help.out.toStdString();
    EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();

    const Outcome version = run(path(), {QStringLiteral("--version")});
    EXPECT_EQ(version.code, 0) << version.err.toStdString();
    // SOLVENNA_VERSION is a string literal that the compiler joins with its neighbours. The
    // comparison is exact: name, blank, version and one line end.
    EXPECT_EQ(version.out, name() + QStringLiteral(" " SOLVENNA_VERSION "\n"));

    // Behind another argument as well, as a user adds it to a command line that went wrong.
    const Outcome late = run(path(), {QStringLiteral("--no-such-option"), QStringLiteral("--help")});
    // Help wins over the unknown option before it, which alone would end with code 2 as the next
    // test expects.
    EXPECT_EQ(late.code, 0) << late.err.toStdString();
    EXPECT_EQ(late.out, help.out);
}

TEST_P(EveryProgram, RefusesAnUnknownOptionWithItsUsage)
{
    const Outcome refused = run(path(), {QStringLiteral("--no-such-option")});
    // Code 2 marks a wrong command line, as against 1 for a missing display.
    EXPECT_EQ(refused.code, 2);
    EXPECT_TRUE(refused.out.isEmpty()) << refused.out.toStdString();
    const QStringList lines = refused.err.split(u'\n', Qt::SkipEmptyParts);
    // An ASSERT, because the lines below index into the list and must not run when it is too
    // short.
    ASSERT_GE(lines.size(), 2) << refused.err.toStdString();
    EXPECT_TRUE(lines.at(0).startsWith(name() + QStringLiteral(": "))) << refused.err.toStdString();
    EXPECT_TRUE(lines.at(0).contains(QStringLiteral("no-such-option"))) << refused.err.toStdString();
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("Usage: ") + name())) << refused.err.toStdString();
}

/** The programs that need a display when started without arguments. */
class WindowProgram : public EveryProgram { };

TEST_P(WindowProgram, WithoutADisplaySaysSoInOneLine)
{
    const Outcome none = run(path(), {});
    EXPECT_EQ(none.code, 1);
    // The whole error output is compared, so a further line, such as one from Qt's own platform
    // loading, would fail the test.
    EXPECT_EQ(none.err, name() + QStringLiteral(": no display (DISPLAY and WAYLAND_DISPLAY are unset)\n"));
}

std::string programName(const testing::TestParamInfo<Program> &param)
{
    std::string name = QFileInfo(QString::fromUtf8(param.param.path)).fileName().toStdString();
    // GoogleTest does not allow hyphens in test names; "a-b" becomes "ab".
    std::erase(name, '-');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Programs, EveryProgram,
                         testing::Values(Program{SOLVENNA_PROGRAM}, Program{SOLVENNA_VIEWER}, Program{SOLVENNA_IDLE},
                                         Program{SOLVENNA_PANEL}, Program{SOLVENNA_SETUP_HOME}),
                         programName);
// SOLVENNA_SETUP_HOME is left out, as this suite is for programs that need a display when started
// bare. The tests of EveryProgram do not run again here, since TEST_P belongs to the fixture it
// names.
INSTANTIATE_TEST_SUITE_P(Programs, WindowProgram,
                         testing::Values(Program{SOLVENNA_PROGRAM}, Program{SOLVENNA_VIEWER}, Program{SOLVENNA_IDLE},
                                         Program{SOLVENNA_PANEL}),
                         programName);

TEST(SaverCommandLine, SwitchesOfDesktopsAndManagersStillRunTheShow)
{
    // Only options of the program's own -- form are refused: these come from desktops and managers.
    for (const QString &argument : {QStringLiteral("/s"), QStringLiteral("-root"), QStringLiteral("/p"),
                                    QStringLiteral("-h"), QStringLiteral("--")}) {
        // A fresh home for each argument, so no run sees what the one before left behind.
        TestHome home;
        // Settings and an image folder must exist, or the run would end at the missing settings,
        // as the next test shows.
        home.write(QStringLiteral("c/windows/Solvenna.ini"), "IMG_DIR=C:\\IMAGES\\\r\nMAIN_DIR=C:\\\r\n");
        home.mkdir(QStringLiteral("c/images"));
        const ProgramRun saver = runProgram({argument}, home.environment());
        EXPECT_TRUE(saver.finished) << argument.toStdString();
        EXPECT_EQ(saver.first(QStringLiteral("mode")).value(QStringLiteral("mode")).toString(), QStringLiteral("saver"))
            << argument.toStdString();
    }
}

TEST(SaverCommandLine, APlatformThatNeedsNoDisplayRuns)
{
    // offscreen from the environment (as every test runs) and from Qt's own -platform option.
    TestHome home;
    QProcessEnvironment env = home.environment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    const ProgramRun fromEnvironment = runProgram({QStringLiteral("/s")}, env);
    // A missing display gives code 1 too, so the code alone proves little; the message box record
    // below shows that the program got past the display check.
    EXPECT_EQ(fromEnvironment.exitCode, 1) << "the missing settings end it";
    EXPECT_FALSE(fromEnvironment.first(QStringLiteral("msgbox")).isEmpty()) << "it got as far as the settings";

    // Now only the -platform option can supply the platform.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const ProgramRun fromOption = runProgram({QStringLiteral("-platform"), QStringLiteral("offscreen")}, env);
    EXPECT_FALSE(fromOption.first(QStringLiteral("msgbox")).isEmpty()) << "it got as far as the settings";
}

// --- Which platform needs which display ------------------------------------------

struct DisplayCase {
    const char *platform; ///< QT_QPA_PLATFORM, nullptr for unset
    const char *display;
    const char *wayland;
    const char *missing; ///< the reason, nullptr when there is a display
};

class DisplayCheck : public testing::TestWithParam<DisplayCase> { };

TEST_P(DisplayCheck, TellsWhatIsMissing)
{
    const DisplayCase &c = GetParam();
    // Keeps unset and empty apart: nullptr removes the variable, while "" sets it to an empty
    // value, which the table has as a case of its own.
    const auto setOrUnset = [](const char *name, const char *value) {
        if (value) {
            qputenv(name, value);
        } else {
            qunsetenv(name);
        }
    };
    // qgetenv gives a null array for an unset variable and an empty one for an empty value, so
    // isNull() below restores the right state.
    const QByteArray oldPlatform = qgetenv("QT_QPA_PLATFORM");
    const QByteArray oldDisplay = qgetenv("DISPLAY");
    const QByteArray oldWayland = qgetenv("WAYLAND_DISPLAY");
    setOrUnset("QT_QPA_PLATFORM", c.platform);
    setOrUnset("DISPLAY", c.display);
    setOrUnset("WAYLAND_DISPLAY", c.wayland);
    // A writable array ended by nullptr, shaped like the argv that main receives.
    char name[] = "program";
    char *argv[] = {name, nullptr};
    const std::optional<QString> missing = platform::cli::missingDisplay(1, argv);
    // Restored before the checks, because a failing ASSERT leaves the function at once and would
    // pass the changed environment on to later tests.
    setOrUnset("QT_QPA_PLATFORM", oldPlatform.isNull() ? nullptr : oldPlatform.constData());
    setOrUnset("DISPLAY", oldDisplay.isNull() ? nullptr : oldDisplay.constData());
    setOrUnset("WAYLAND_DISPLAY", oldWayland.isNull() ? nullptr : oldWayland.constData());

    if (c.missing) {
        ASSERT_TRUE(missing.has_value());
        EXPECT_EQ(*missing, QString::fromLatin1(c.missing));
    } else {
        EXPECT_FALSE(missing.has_value()) << missing->toStdString();
    }
}

// With no platform named, either display will do, and an empty value counts as unset. In a list
// one usable entry is enough: "wayland;xcb" passes with DISPLAY alone, and "xcb;offscreen" needs
// no display. If none is usable, the reason names the variables in the list's order, so
// "wayland-egl;xcb" puts WAYLAND_DISPLAY first. Text after a colon, as in
// "offscreen:size=800x600", does not change the platform.
INSTANTIATE_TEST_SUITE_P(
    Platforms, DisplayCheck,
    testing::Values(DisplayCase{nullptr, nullptr, nullptr, "DISPLAY and WAYLAND_DISPLAY are unset"},
                    DisplayCase{nullptr, "", "", "DISPLAY and WAYLAND_DISPLAY are unset"},
                    DisplayCase{nullptr, ":0", nullptr, nullptr}, DisplayCase{nullptr, nullptr, "wayland-0", nullptr},
                    DisplayCase{"offscreen", nullptr, nullptr, nullptr},
                    DisplayCase{"offscreen:size=800x600", nullptr, nullptr, nullptr},
                    DisplayCase{"minimal", nullptr, nullptr, nullptr},
                    DisplayCase{"xcb", nullptr, "wayland-0", "DISPLAY is unset"},
                    DisplayCase{"wayland", ":0", nullptr, "WAYLAND_DISPLAY is unset"},
                    DisplayCase{"wayland;xcb", ":0", nullptr, nullptr},
                    DisplayCase{"wayland-egl;xcb", nullptr, nullptr, "WAYLAND_DISPLAY and DISPLAY are unset"},
                    DisplayCase{"xcb;offscreen", nullptr, nullptr, nullptr}));

TEST(MessageCounts, OneIsSingularEverythingElsePlural)
{
    const QString one = QStringLiteral("photo");
    const QString many = QStringLiteral("photos");
    EXPECT_EQ(platform::cli::count(0, one, many), QStringLiteral("0 photos"));
    EXPECT_EQ(platform::cli::count(1, one, many), QStringLiteral("1 photo"));
    EXPECT_EQ(platform::cli::count(2, one, many), QStringLiteral("2 photos"));
    // 21 ends in 1 but is still plural, so the rule must compare the whole number and not its last
    // digit.
    EXPECT_EQ(platform::cli::count(21, one, many), QStringLiteral("21 photos"));
}

} // namespace
