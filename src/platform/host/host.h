#pragma once

/**
 * The display server the programs run on: taking the keyboard and pointer
 * for the show (grab.h) and how long the session has been left alone
 * (inputidle.h). What only one kind of server has lives in a folder of its
 * own, built for the idle runner or every program as each needs it: X
 * (x11/: the connection, a screen-saver manager's window, the screen saver
 * extension), Wayland (wayland/: the compositors' idle protocols) and GNOME
 * (gnome/: Mutter's idle monitor on the session bus).
 */

#include "platform/host/grab.h"
#include "platform/host/inputidle.h"
#include "platform/host/x11/managerwindow.h"
#include "platform/host/x11/xconnection.h"
