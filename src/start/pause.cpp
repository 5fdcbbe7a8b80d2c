#include "pause.h"

#include "platform/dialogs.h"

void Pause(int count)
{
    for (int i = 0; i <= count; ++i) {
        platform::DoEvents();
    }
}
