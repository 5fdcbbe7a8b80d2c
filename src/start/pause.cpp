/*
 * Yields to pending events by calling DoEvents in a counted loop.
 */
#include "pause.h"

#include "platform/win16/dialogs.h"

#include <QtGlobal>

void Pause(int count)
{
    // The 64-bit counter lets the loop end even when count is INT_MAX.
    for (qint64 i = 0; i <= count; ++i) {
        platform::DoEvents();
    }
}
