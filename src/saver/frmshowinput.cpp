// The show window's input and its ending: every counted input event brings
// the end nearer, every picture shown forgives one; the show ends at once,
// by input, by a click, after an ending's message, or by a termination signal.

#include "frmshow.h"

#include "components/imageman/imageman.h"
#include "frmshow_p.h"
#include "platform/host/grab.h"
#include "platform/process/termination.h"
#include "platform/win16/dialogs.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

using namespace showwin;

namespace {

/** An input event seen with more than this many counted ends the show. */
constexpr int InputsForgivenAtMost = 2;
/** Each picture shown forgives one counted input, while more than this many are counted. */
constexpr int InputsNeverForgiven = 1;

void endAtOnce()
{
    platform::ReleaseInput();
    // Ended by a signal (while a message box was open, say): the exit code tells the signal.
    const int code = platform::app::terminationExitCode();
    platform::app::recordExit(code);
    std::fflush(nullptr);
    // Nothing may run after the show has ended: no event, no destructor.
    ::_exit(code);
}

std::function<void()> &endProgram()
{
    static std::function<void()> end = endAtOnce;
    return end;
}

} // namespace

// --- input -----------------------------------------------------------------

void frmShow::countInput()
{
    // Every button event over the picture counts; so do movements away from
    // its leftmost column and top row. The loader takes mouse actions and
    // does nothing with them: covering the window before the first picture,
    // it keeps early mouse actions from counting at all.
    countInputOver(ImageMan1);
    connect(picShow, &ImageMan::Progress, this, &frmShow::imageProgress);
    connect(ImageMan1, &ImageMan::Progress, this, &frmShow::imageProgress);
}

void frmShow::countInputOver(ImageMan *display)
{
    const auto counted = [this] { CheckExit(true); };
    connect(display, &ImageMan::MouseDown, this, counted);
    connect(display, &ImageMan::MouseUp, this, counted);
    connect(display, &ImageMan::MouseMove, this, [this](int, int, int x, int y) {
        if (x != 0 && y != 0) {
            CheckExit(true);
        }
    });
}

void frmShow::CheckExit(bool inputSeen)
{
    if (inputSeen) {
        if (InputCount > InputsForgivenAtMost) {
            picShow->setVisible(false);
            ImageMan1->setVisible(false);
            lbl24msg->setVisible(false);
            closeSound();
            QuitSaver();
            return;
        }
        ++InputCount;
    } else if (InputCount > InputsNeverForgiven) {
        --InputCount;
    }
}

void frmShow::keyPressEvent(QKeyEvent *event)
{
    CheckExit(true); // key down
    if (!event->text().isEmpty()) {
        CheckExit(true); // the character typed
    }
}

void frmShow::keyReleaseEvent(QKeyEvent *event)
{
    if (!event->isAutoRepeat()) {
        CheckExit(true);
    }
}

void frmShow::mousePressEvent(QMouseEvent *)
{
    m_pressed = true;
    CheckExit(true);
}

void frmShow::mouseReleaseEvent(QMouseEvent *event)
{
    CheckExit(true);
    if (m_pressed && rect().contains(event->position().toPoint())) {
        m_pressed = false;
        formClick();
    }
    m_pressed = false;
}

void frmShow::mouseMoveEvent(QMouseEvent *event)
{
    formMouseMove(static_cast<float>(event->position().x()), static_cast<float>(event->position().y()));
}

void frmShow::formMouseMove(float x, float y)
{
    if (StartX == 0 && StartY == 0) {
        StartX = x;
        StartY = y;
    } else if (x != StartX || y != StartY) {
        CheckExit(true);
    }
}

void frmShow::formClick()
{
    QuitSaver();
}

// --- the ending --------------------------------------------------------------

void frmShow::setEndProgram(std::function<void()> end)
{
    endProgram() = end ? std::move(end) : std::function<void()>(endAtOnce);
}

void frmShow::watchTermination()
{
    // A termination signal ends the event loops; the show stops where it is
    // and gives the keyboard and pointer back.
    platform::app::onTerminate(
        [this] {
            m_ended = true;
            tmrShow->stop();
            // A read the preparing thread is stalled in is left to the process's end.
            platform::ReleaseInput();
        },
        this);
}

void frmShow::QuitSaver()
{
    // Every region of the reveals was freed within its step: nothing to free here.
    platform::ShowCursor(true);
    platform::SetWindowPos(this, platform::HWND_NOTOPMOST, 0, 0, 0, 0, platform::SWP_NOMOVE | platform::SWP_NOSIZE);
    tmrShow->stop();
    m_ended = true;
    endProgram()();
}
