// sssolven: the Solvenna screen saver. "/c" opens the setup dialog; anything
// else runs the show.
#include "entry.h"
#include "platform/application.h"
#include "setup/frmsetup.h"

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

int main(int argc, char **argv)
{
    // Taken before QApplication, which removes the options it knows from argv.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    platform::app::setArguments(arguments);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Solvenna"));

    ProgramWindows windows;
    windows.runSetup = [] {
        frmSetup setup;
        setup.exec();
    };
    int code = Main(windows);
    if (code == ExitOk && anyWindowOpen()) {
        code = QApplication::exec();
    }
    if (!platform::app::previousInstance()) {
        // A second instance ends without a trace of its own.
        platform::app::recordExit(code);
    }
    return code;
}
