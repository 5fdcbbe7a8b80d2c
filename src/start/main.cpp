// sssolven: the Solvenna screen saver. "/c" opens the setup dialog; anything
// else runs the show.
#include "entry.h"
#include "platform/application.h"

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
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Solvenna"));

    int code = Main(ProgramWindows{});
    if (code == ExitOk && anyWindowOpen()) {
        code = QApplication::exec();
    }
    platform::app::recordExit(code);
    return code;
}
