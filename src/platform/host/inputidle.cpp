/*
 * Tries the session's idle sources one after another and returns the first that opens, gathering
 * the reason of each failure on the way. WAYLAND_DISPLAY decides the order, and GNOME is asked at
 * most once in either order.
 */
#include "platform/host/inputidle.h"

#include "platform/host/inputidlesources.h"

#include <QStringList>

namespace platform {

std::unique_ptr<InputIdle> openInputIdle(QString *error)
{
    QStringList failures;
    // Each opener gets a string of its own: openX11 and openWayland write through their pointer
    // unchecked, while the caller's error may be null.
    const auto attempt = [&failures](auto open) {
        QString why;
        std::unique_ptr<InputIdle> source = open(&why);
        if (!source) {
            failures << why;
        }
        return source;
    };
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (wayland) {
        if (auto source = attempt(idlesource::openWayland)) {
            return source;
        }
        if (auto source = attempt(idlesource::openGnome)) {
            return source;
        }
    }
    if (auto source = attempt(idlesource::openX11)) {
        return source;
    }
    if (!wayland) {
        if (auto source = attempt(idlesource::openGnome)) {
            return source;
        }
    }
    if (error) {
        *error = failures.join(QStringLiteral("; "));
    }
    return nullptr;
}

} // namespace platform
