#include "entry.h"

#include "platform/arguments.h"
#include "platform/instancelock.h"
#include "platform/termination.h"

#include <QApplication>
#include <QWidget>

namespace {

bool anyWindowOpen()
{
    const auto windows = QApplication::topLevelWidgets();
    for (const QWidget *w : windows) {
        if (w->isVisible()) {
            return true;
        }
    }
    return false;
}

} // namespace

int runSolvenna(int argc, char **argv, const ProgramWindows &windows)
{
    platform::app::ignoreBrokenPipes();
    // Taken before QApplication, which removes the options it knows from argv.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    platform::app::setArguments(arguments);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Solvenna"));
    platform::app::handleTermination();

    int code = Main(windows);
    if (code == ExitOk && anyWindowOpen() && !platform::app::terminating()) {
        code = QApplication::exec();
    }
    if (platform::app::terminating()) {
        code = platform::app::terminationExitCode();
    }
    if (!platform::app::previousInstance()) {
        // A second instance ends without a trace of its own.
        platform::app::recordExit(code);
    }
    return code;
}
