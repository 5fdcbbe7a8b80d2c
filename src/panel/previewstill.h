#pragma once

#include "start/programsettings.h"

#include <QImage>
#include <QSize>

namespace panel {

/**
 * Where the show puts its first picture on a screen of screen pixels, scaled
 * whole into a frame of frame pixels, as the show does in a screen-saver
 * manager's window: the design's display of its size for the picture's shape
 * and the screen's class, at its place on the design's 800 x 600 screen,
 * filled to the screen when fillScreen, all centred and scaled by one factor.
 * Used where the saver cannot draw in the frame itself (off X).
 */
QRect stillPlacement(QSize picture, QSize screen, QSize frame, bool fillScreen);

/**
 * The still preview of the show with these settings: the show's black with
 * the catalogue's first picture placed by stillPlacement. A null image when
 * the show has no picture to show or it cannot be read.
 */
QImage previewStill(const Settings &settings, QSize screen, QSize frame);

} // namespace panel
