#include "platform/process/faultpoint.h"

#include <QByteArray>

#include <csignal>

namespace platform {

void faultPoint(const char *name)
{
    static const QByteArray armed = qgetenv("SOLVENNA_STOP_AT");
    if (!armed.isEmpty() && armed == name) {
        std::raise(SIGSTOP);
    }
}

} // namespace platform
