/*
 * Plays the chosen CD track in the setup dialog and copies it to disk on saving. A click on the
 * audition button checks for the CD, opens the track if it differs from LoadedTrack, then plays or
 * stops it by the button's caption. SoundOpen gates the open, play, stop and close steps, so it
 * must be set before OpenSound runs. SaveAndClose calls closeAudition first, and installSoundtrack
 * then runs before rewriteSettings reads the combo box.
 */
#include "frmsetup.h"
#include "frmsetup_p.h"

#include "components/mmcontrol/mmcontrol.h"
#include "components/utillib/utillib.h"
#include "platform/win16/dialogs.h"
#include "progress/frmproc.h"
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
bool cdHasSoundtracks(const Settings &settings)
{
    return !settings.CdSoundDir.isEmpty() && utillib::fcount(settings.CdSoundDir + QStringLiteral("Track1.Wav")) != 0;
}

} // namespace

// Joins folder and number without checking either, so CdSoundDir must already end in a backslash;
// n = 2 gives "Track2.wav" in that folder.
QString cdTrackFile(const Settings &settings, int n)
{
    return settings.CdSoundDir + QStringLiteral("Track") + QString::number(n) + QStringLiteral(".wav");
}

void frmSetup::cboSound_Click()
{
    if (SoundOpen != 0) {
        StopSound();
        cmdSound->setText(PlayCaption);
    }
    updateActions();
}

void frmSetup::cmdSound_Click()
{
    // Held until the click is done: StopSound pumps events through Pause, and a second click
    // arriving then must not start over.
    const setup::Busy busy(m_running, setup::Work::Audition);
    if (!busy.entered()) {
        return;
    }
    const int n = cboSound->currentIndex();
    if (n <= setup::NoSoundtrack) {
        return;
    }
    // A successful look is remembered, so later clicks skip the disc check.
    if (!TrackFilesFound) {
        if (!cdHasSoundtracks(m_settings)) {
            platform::Beep();
            platform::MsgBox(NoCdText, platform::MB_ICONEXCLAMATION, QStringLiteral("Play Soundtrack"));
            return;
        }
        TrackFilesFound = true;
    }
    // Reached with the caption at Play after a change of track, because cboSound_Click stops the
    // old one and resets it. SoundOpen becomes -1 here since OpenSound returns at once on 0.
    if (n != LoadedTrack) {
        LoadedTrack = n;
        SoundOpen = -1;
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
    if (SoundOpen == 0) {
        return;
    }
    mmSndTrack->openWaveFile(cdTrackFile(m_settings, LoadedTrack));
}

void frmSetup::PlaySound()
{
    if (SoundOpen != 0 && mmSndTrack->Mode() != MMControl::ModePlay) {
        mmSndTrack->setCommand(QStringLiteral("Play"));
    }
}

void frmSetup::StopSound()
{
    if (SoundOpen == 0) {
        return;
    }
    mmSndTrack->setWait(true);
    mmSndTrack->setCommand(QStringLiteral("Stop"));
    // Four rounds of events, as Pause counts from 0 through 3.
    Pause(3);
}

void frmSetup::closeAudition()
{
    if (SoundOpen != 0) {
        mmSndTrack->setWait(true);
        mmSndTrack->setCommand(QStringLiteral("Close"));
    }
}

// Loops the track: a stop before the end leaves Position below Length, so only a finished track
// restarts.
void frmSetup::mmSndTrack_Done()
{
    if (mmSndTrack->Position() >= mmSndTrack->Length()) {
        mmSndTrack->playFromTheStart();
    }
}

void frmSetup::installSoundtrack()
{
    const int n = cboSound->currentIndex();
    if (n == m_sound || n <= setup::NoSoundtrack) {
        return;
    }
    if (!cdHasSoundtracks(m_settings)) {
        // Puts the old choice back so that changedOptions finds no new sound to write; an m_sound
        // outside the list falls back to no soundtrack.
        selectSound(m_sound >= 0 && m_sound < cboSound->count() ? m_sound : setup::NoSoundtrack);
        platform::Beep();
        platform::MsgBox(NoCdText, platform::MB_ICONEXCLAMATION, QStringLiteral("Play Soundtrack"));
        return;
    }
    // The callback deselects the track, and rewriteSettings then stores the sound as none.
    frmProc progress(this, m_settings, cdTrackFile(m_settings, n), [this] { selectSound(setup::NoSoundtrack); });
    progress.exec();
    Form_Activate();
}
