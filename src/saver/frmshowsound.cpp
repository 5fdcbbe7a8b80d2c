// The show window's soundtrack: opened and played in a loop from the first
// activation, kept playing at each step of a change, closed at the end.

#include "frmshow.h"

#include "components/mmcontrol/mmcontrol.h"
#include "frmshow_p.h"
#include "pictures/pictures.h"
#include "start/pause.h"

using namespace showwin;

void frmShow::setupSound()
{
    mmSndTrack = new MMControl(this);
    connect(mmSndTrack, &MMControl::Done, this, &frmShow::mmSndTrackDone);
}

void frmShow::OpenSound()
{
    if (!SoundOpen) {
        return;
    }
    mmSndTrack->openWaveFile(pictures::soundtrackPath(m_settings.ImageDir));
}

void frmShow::PlaySound()
{
    if (!SoundOpen || mmSndTrack->Mode() == MMControl::ModePlay) {
        return;
    }
    mmSndTrack->setNotify(false);
    mmSndTrack->setCommand(QStringLiteral("Play"));
}

void frmShow::playCheck()
{
    if (SoundOpen && mmSndTrack->Mode() != MMControl::ModePlay) {
        mmSndTrack->setCommand(QStringLiteral("Play"));
    }
}

void frmShow::mmSndTrackDone()
{
    if (SoundBusy) {
        return;
    }
    SoundBusy = true;
    if (mmSndTrack->Position() >= mmSndTrack->Length()) {
        // Held, not stopped: a track shorter than a picture's time would
        // otherwise start the count afresh at each of its ends, and the
        // picture would never change.
        const int due = holdTimer();
        mmSndTrack->playFromTheStart();
        Pause(SoundRestartPause);
        // A single picture stands without the timer; starting it here would
        // take that picture off the screen at the next tick.
        // A picture change under way had the timer off: it counts afresh from here.
        if (PictureCount > 1) {
            setTimerEnabled(true, due);
        }
    }
    SoundBusy = false;
}

void frmShow::closeSound()
{
    if (!SoundOpen) {
        return;
    }
    mmSndTrack->setNotify(false);
    mmSndTrack->setWait(true);
    mmSndTrack->setCommand(QStringLiteral("Close"));
}

void frmShow::imageProgress()
{
    // With the soundtrack on, a long decode lets the track's completion through.
    if (SoundOpen) {
        yield();
    }
}
