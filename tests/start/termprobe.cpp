// The program with stand-ins for its windows, for the tests of how it ends on
// a signal: in saver mode a window that hides the pointer and plays the wave
// file SOLVENNA_PROBE_WAV, as the show window does with its soundtrack; in
// setup mode a modal dialog that plays it, as the dialog's audition does.
#include "components/mmcontrol/mmcontrol.h"
#include "platform/win16/screen.h"
#include "start/entry.h"

#include <QDialog>
#include <QWidget>

namespace {

void play(MMControl &mm)
{
    mm.setWait(true);
    mm.setDeviceType(QStringLiteral("WaveAudio"));
    mm.setFileName(qEnvironmentVariable("SOLVENNA_PROBE_WAV"));
    mm.setCommand(QStringLiteral("Open"));
    mm.setCommand(QStringLiteral("Play"));
}

} // namespace

int main(int argc, char **argv)
{
    ProgramWindows windows;
    windows.loadShow = [](const Settings &) {
        auto *show = new QWidget;
        show->resize(200, 150);
        show->show();
        platform::ShowCursor(false);
        play(*new MMControl(show));
    };
    windows.runSetup = [](const Settings &, const std::function<void(bool)> &) {
        QDialog dialog;
        MMControl mm;
        play(mm);
        dialog.exec();
    };
    return runSolvenna(argc, argv, windows);
}
