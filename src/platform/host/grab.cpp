#include "platform/host/grab.h"

#include "platform/host/x11/xconnection.h"
#include "platform/process/trace.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>

namespace platform {
namespace {

bool grabbed = false;

} // namespace

bool GrabInput(QWidget *window)
{
    xcb_connection_t *c = x11::connection();
    if (!window) {
        return false;
    }
    if (!c) {
        // No display but X has a grab: a Wayland compositor gives input to the
        // focused surface and to the one under the pointer, and to no client
        // at large. The trace names the platform, and no grab status.
        if (!grabbed && qGuiApp) {
            trace::event("grab", {{QStringLiteral("platform"), QGuiApplication::platformName()}});
        }
        grabbed = true;
        return true;
    }
    const auto id = static_cast<xcb_window_t>(window->winId());
    constexpr uint16_t pointerEvents = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE
                                       | XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW
                                       | XCB_EVENT_MASK_LEAVE_WINDOW;
    // owner_events: input over the program's own windows goes to them as usual;
    // everything else is reported to this window.
    auto *keyboard = xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 1, id, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    auto *pointer = xcb_grab_pointer_reply(c,
                                           xcb_grab_pointer(c, 1, id, pointerEvents, XCB_GRAB_MODE_ASYNC,
                                                            XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
                                           nullptr);
    const int keyboardStatus = keyboard ? keyboard->status : -1;
    const int pointerStatus = pointer ? pointer->status : -1;
    std::free(keyboard);
    std::free(pointer);
    grabbed = keyboardStatus == XCB_GRAB_STATUS_SUCCESS && pointerStatus == XCB_GRAB_STATUS_SUCCESS;
    trace::event("grab", {{QStringLiteral("keyboard"), keyboardStatus}, {QStringLiteral("pointer"), pointerStatus}});
    return grabbed;
}

void ReleaseInput()
{
    if (xcb_connection_t *c = x11::connection()) {
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
        x11::sync();
    }
    grabbed = false;
}

bool InputGrabbed()
{
    return grabbed || !x11::connection();
}

} // namespace platform
