#pragma once

// What the show window's source files share: its pace, its files' names and
// the screen it stands on. Not for use outside src/saver.

#include "pictures/pictures.h"
#include "platform/win16/dialogs.h"
#include "platform/win16/screen.h"

#include <QSize>
#include <QString>

namespace showwin {

/** Lets pending events run once: the screen shows what just changed, and input may end the show here. */
inline void yield()
{
    platform::DoEvents();
}

/**
 * The Style setting, as the setup dialog lists it: 0 "Random" runs the
 * effects in turn from the first, 1 "None" draws each picture whole, and
 * StyleFirstEffect + n runs effect n alone.
 */
constexpr int StyleRandom = 0;
constexpr int StyleWhole = 1;
constexpr int StyleFirstEffect = 2;

/** Seconds a picture stays at the least with the soundtrack on. */
constexpr int MinSpeedWithSound = 7;

// The show paces itself by letting pending events run (the pause routine runs
// them count + 1 times), never by a clock: each pause lets the screen show
// what was just changed and lets input end the show right there. With the
// soundtrack on it pauses longer around each change, so that the track's
// completion, served by this same event loop, is not held up behind the
// loading and placing of a picture.
constexpr int SettlePause = 5;            ///< after each step of loading, placing and preparing a reveal
constexpr int SoundLoadPause = 10;        ///< with the soundtrack: before a picture is loaded
constexpr int SoundShowPause = 500;       ///< with the soundtrack: once the display is visible
constexpr int SoundTransitionPause = 250; ///< with the soundtrack: before a reveal
constexpr int SoundRestartPause = 10;     ///< after the track has been started again

/** A wipe lets pending events run at every (period + 1)-th step, more often with the soundtrack on. */
constexpr int YieldPeriod = 20;
constexpr int SoundYieldPeriod = 3;

/** A screen of at most this many bits per pixel shows 256 colours: pictures are reduced, never scaled from a copy. */
constexpr int LowColourBitsPerPixel = 9;

using pictures::PictureExtension;
/** The high-resolution copy beside a picture, drawn from when the show scales the picture up. */
using pictures::CopyExtension;

/** The screen (or a manager's window standing for it) in pixels. */
inline QSize screenPixels()
{
    return {platform::screen::width() / platform::screen::twipsPerPixelX(),
            platform::screen::height() / platform::screen::twipsPerPixelY()};
}

} // namespace showwin
