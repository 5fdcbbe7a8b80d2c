/*
 * Keeps one Globals object private to this file and hands it out by reference, so a write through
 * globals() is seen by every other user of it. Nothing here locks it, so access from several
 * threads would need its own ordering.
 */
#include "globals.h"

#include "platform/process/trace.h"

namespace {
Globals values;
}

// The reference stays valid for the life of the program; copying the result into a plain Globals
// gives a snapshot that later changes don't reach.
Globals &globals()
{
    return values;
}

void resetGlobals()
{
    // Assigns into the existing object instead of replacing it, so references taken earlier remain
    // good and now read the defaults, such as Style 0 and an empty IniPath.
    values = Globals{};
}

void traceGlobals()
{
    // Leaves before the list of names and values is built, so a run without tracing doesn't pay
    // for it.
    if (!platform::trace::enabled()) {
        return;
    }
    const Globals &g = values;
    platform::trace::event("settings", {
                                           {QStringLiteral("IniPath"), g.IniPath},
                                           {QStringLiteral("ImageDir"), g.ImageDir},
                                           {QStringLiteral("MainDir"), g.MainDir},
                                           {QStringLiteral("CdSoundDir"), g.CdSoundDir},
                                           {QStringLiteral("Style"), g.Style},
                                           {QStringLiteral("Speed"), g.Speed},
                                           {QStringLiteral("Sound"), g.Sound},
                                           {QStringLiteral("FillScreen"), g.FillScreen},
                                           {QStringLiteral("AllMonitors"), g.AllMonitors},
                                           {QStringLiteral("ScreenClass"), g.ScreenClass},
                                           {QStringLiteral("SetupMode"), g.SetupMode},
                                           {QStringLiteral("LineBreak"), g.LineBreak},
                                           {QStringLiteral("ScreenSaveActive"), g.ScreenSaveActive},
                                           // The soundtrack file and the copy window's job are
                                           // the windows' own now; the event keeps their names
                                           // with the values they had at start-up.
                                           {QStringLiteral("TrackFile"), QString()},
                                           {QStringLiteral("SoundOpen"), g.SoundOpen},
                                           {QStringLiteral("CopyMode"), 0},
                                       });
}
