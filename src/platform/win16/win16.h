#pragma once

/**
 * What the 16-bit desktop the show and the setup dialog were written for
 * gave them, built on Qt and the host: rectangular regions and a window's
 * update area (region.h), the profile store of INI files (profile.h), modal
 * message boxes and the beep (dialogs.h), the saver-active state of the
 * session (desktop.h), the screen in twips with the cursor display count and
 * the screen-wide pointer (screen.h), the desktop's choice of saver
 * (saverentry.h), DOS paths on host folders without regard to case
 * (dospath.h) and the help engine (help.h). Each keeps the
 * desktop's names, arguments and answers, so that the windows above call
 * them as they would have called the desktop.
 */

#include "platform/win16/desktop.h"
#include "platform/win16/dialogs.h"
#include "platform/win16/dospath.h"
#include "platform/win16/help.h"
#include "platform/win16/profile.h"
#include "platform/win16/region.h"
#include "platform/win16/saverentry.h"
#include "platform/win16/screen.h"
