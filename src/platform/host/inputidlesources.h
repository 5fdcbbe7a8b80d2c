#pragma once

#include "platform/host/inputidle.h"

#include <memory>

// The sources behind openInputIdle(), one per kind of session. Each returns
// nullptr and sets *error when its session is not there or lacks what it needs.
namespace platform::idlesource {

/** The X display named by $DISPLAY, through its screen saver extension. */
std::unique_ptr<InputIdle> openX11(QString *error);
/** The Wayland compositor named by $WAYLAND_DISPLAY: ext-idle-notify-v1, else org_kde_kwin_idle. */
std::unique_ptr<InputIdle> openWayland(QString *error);
/** GNOME's org.gnome.Mutter.IdleMonitor on the session bus. */
std::unique_ptr<InputIdle> openGnome(QString *error);

} // namespace platform::idlesource
