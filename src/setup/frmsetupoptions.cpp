#include "frmsetup.h"
#include "frmsetup_p.h"

#include "start/pause.h"

#include <QComboBox>
#include <QScrollBar>
#include <QSignalBlocker>

// The options: transition style, display speed and soundtrack, as the
// settings file holds them at opening.

namespace {

/**
 * The transition styles as the list shows them. STYLE= in the settings file is
 * the item's number: 0 each picture with the next effect in turn, 1 the whole
 * picture at once, and from 2 on one effect always, in the show's effect
 * table's order (effect = STYLE - 2).
 */
constexpr const char *StyleNames[] = {
    "Random",
    "None",
    "From Top",
    "From Bottom",
    "From Left",
    "From Right",
    "Horizontal Toward Center",
    "Horizontal From Center",
    "Vertical Toward Center",
    "Vertical From Center",
};

/** The soundtracks as the list shows them; SOUND=n plays the CD's Track<n>.wav. */
constexpr const char *SoundtrackNames[] = {
    "None", "Hawaiian Luau", "Shark Attack", "Sunrise Stroll", "Surfs Up", "Solvenna",
};

} // namespace

void frmSetup::fillOptions()
{
    for (const char *name : StyleNames) {
        cboTrans->addItem(QString::fromLatin1(name));
    }
    cboTrans->setCurrentIndex(0);
    {
        const QSignalBlocker blocker(cboSound);
        for (const char *name : SoundtrackNames) {
            cboSound->addItem(QString::fromLatin1(name));
        }
    }
    selectSound(setup::NoSoundtrack);
}

void frmSetup::showSettings()
{
    // A stored value that the list cannot show leaves its first item selected.
    if (m_settings.Style >= 0 && m_settings.Style < cboTrans->count()) {
        cboTrans->setCurrentIndex(m_settings.Style);
    }
    if (m_sound >= 0 && m_sound < cboSound->count()) {
        selectSound(m_sound);
    }
    srlSpeed->setValue(setup::speedPosition(m_settings.Speed));
    Pause(1);
    m_openingPosition = srlSpeed->value();

    SoundOpen = 0;
    LoadedTrack = -1;
    TrackFilesFound = false;
}
