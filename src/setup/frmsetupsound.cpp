#include "frmsetup.h"
#include "frmsetup_p.h"

#include "components/mmcontrol/mmcontrol.h"
#include "components/utillib/utillib.h"
#include "platform/win16/dialogs.h"
#include "progress/frmproc.h"
#include "start/globals.h"
#include "start/pause.h"

#include <QComboBox>
#include <QPushButton>

// The soundtrack: auditioning the chosen track from the CD, and copying it to
// the hard drive when the dialog saves.

namespace {

const QString NoCdText = QStringLiteral(
    "Unable to find soundtrack files.  Please place the Solvenna CD in your CD ROM Drive and try again.");

/** The audition button's captions; the one shown says what a click does. */
const QString PlayCaption = QStringLiteral("Play");
const QString StopCaption = QStringLiteral("Stop");

/**
 * True when the CD's soundtrack folder holds the first track; without a CD
 * folder setting there is no CD to look on.
 */
bool cdHasSoundtracks()
{
    const Globals &g = globals();
    return !g.CdSoundDir.isEmpty() && utillib::fcount(g.CdSoundDir + QStringLiteral("Track1.Wav")) != 0;
}

} // namespace

QString cdTrackFile(int n)
{
    return globals().CdSoundDir + QStringLiteral("Track") + QString::number(n) + QStringLiteral(".wav");
}

void frmSetup::cboSound_Click()
{
    if (globals().SoundOpen != 0) {
        StopSound();
        cmdSound->setText(PlayCaption);
    }
    updateActions();
}

void frmSetup::cmdSound_Click()
{
    const setup::Busy busy(m_running, setup::Work::Audition);
    if (!busy.entered()) {
        return;
    }
    Globals &g = globals();
    const int n = cboSound->currentIndex();
    if (n <= setup::NoSoundtrack) {
        return;
    }
    if (!TrackFilesFound) {
        if (!cdHasSoundtracks()) {
            platform::Beep();
            platform::MsgBox(NoCdText, platform::MB_ICONEXCLAMATION, QStringLiteral("Play Soundtrack"));
            return;
        }
        TrackFilesFound = true;
    }
    if (n != LoadedTrack) {
        LoadedTrack = n;
        g.SoundOpen = -1;
        const setup::Hourglass hourglass;
        mmSndTrack->setWait(true);
        mmSndTrack->setCommand(QStringLiteral("Close"));
        OpenSound();
    }
    if (cmdSound->text() == StopCaption) {
        StopSound();
        cmdSound->setText(PlayCaption);
    } else {
        PlaySound();
        cmdSound->setText(StopCaption);
    }
}

void frmSetup::OpenSound()
{
    const Globals &g = globals();
    if (g.SoundOpen == 0) {
        return;
    }
    mmSndTrack->openWaveFile(cdTrackFile(LoadedTrack));
}

void frmSetup::PlaySound()
{
    if (globals().SoundOpen != 0 && mmSndTrack->Mode() != MMControl::ModePlay) {
        mmSndTrack->setCommand(QStringLiteral("Play"));
    }
}

void frmSetup::StopSound()
{
    if (globals().SoundOpen == 0) {
        return;
    }
    mmSndTrack->setWait(true);
    mmSndTrack->setCommand(QStringLiteral("Stop"));
    Pause(3);
}

void frmSetup::closeAudition()
{
    if (globals().SoundOpen != 0) {
        mmSndTrack->setWait(true);
        mmSndTrack->setCommand(QStringLiteral("Close"));
    }
}

void frmSetup::mmSndTrack_Done()
{
    if (mmSndTrack->Position() >= mmSndTrack->Length()) {
        mmSndTrack->playFromTheStart();
    }
}

void frmSetup::installSoundtrack()
{
    Globals &g = globals();
    const int n = cboSound->currentIndex();
    if (n == g.Sound || n <= setup::NoSoundtrack) {
        return;
    }
    if (!cdHasSoundtracks()) {
        selectSound(g.Sound >= 0 && g.Sound < cboSound->count() ? g.Sound : setup::NoSoundtrack);
        platform::Beep();
        platform::MsgBox(NoCdText, platform::MB_ICONEXCLAMATION, QStringLiteral("Play Soundtrack"));
        return;
    }
    frmProc progress(this, cdTrackFile(n), [this] { selectSound(setup::NoSoundtrack); });
    progress.exec();
    Form_Activate();
}
