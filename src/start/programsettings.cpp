/*
 * Turns a Settings value into one "settings" trace event with the same keys, in the same order, as
 * traceGlobals. Main calls it after ScreenClass is set but before runSetupMode, so even a "/c"
 * start records SetupMode and ScreenSaveActive as false and LineBreak as empty.
 */
#include "programsettings.h"

#include "platform/process/trace.h"

// Numbers appear as LoadSettings left them, already raised to their lower limits, so the event can
// differ from the file's text. When loading fails, Main returns earlier and no event is written.
void traceSettings(const Settings &s)
{
    // Tracing changes nothing in the settings, so skipping it here has no effect on the run.
    if (!platform::trace::enabled()) {
        return;
    }
    platform::trace::event("settings", {
                                           {QStringLiteral("IniPath"), s.IniPath},
                                           {QStringLiteral("ImageDir"), s.ImageDir},
                                           {QStringLiteral("MainDir"), s.MainDir},
                                           {QStringLiteral("CdSoundDir"), s.CdSoundDir},
                                           {QStringLiteral("Style"), s.Style},
                                           {QStringLiteral("Speed"), s.Speed},
                                           {QStringLiteral("Sound"), s.Sound},
                                           {QStringLiteral("FillScreen"), s.FillScreen},
                                           {QStringLiteral("AllMonitors"), s.AllMonitors},
                                           {QStringLiteral("ScreenClass"), s.ScreenClass},
                                           {QStringLiteral("SetupMode"), s.SetupMode},
                                           {QStringLiteral("LineBreak"), s.LineBreak},
                                           {QStringLiteral("ScreenSaveActive"), s.ScreenSaveActive},
                                           // The soundtrack file, the sound-open state and the copy
                                           // window's job belong to the windows; the event keeps their
                                           // names with the values they have before a window opens.
                                           {QStringLiteral("TrackFile"), QString()},
                                           {QStringLiteral("SoundOpen"), 0},
                                           {QStringLiteral("CopyMode"), 0},
                                       });
}
