// A pointer device for a Wayland compositor without one (a headless sway):
// while it runs the seat has a pointer, so that the compositor's own pointer
// commands reach the clients. It writes "ready" once the device exists, then
// reads commands, one a line: "click" presses and releases the left button.
// It ends, and the device with it, at the end of its input.
#include "virtual-pointer-v1-client-protocol.h"

#include <wayland-client.h>

#include <cstdio>
#include <cstring>

namespace {

struct Globals {
    wl_registry *registry = nullptr;
    wl_seat *seat = nullptr;
    zwlr_virtual_pointer_manager_v1 *manager = nullptr;
};

/** Gives every object back and leaves the display. @return code */
int leave(wl_display *display, Globals &g, zwlr_virtual_pointer_v1 *pointer, int code)
{
    if (pointer) {
        zwlr_virtual_pointer_v1_destroy(pointer);
    }
    if (g.manager) {
        zwlr_virtual_pointer_manager_v1_destroy(g.manager);
    }
    if (g.seat) {
        wl_seat_destroy(g.seat);
    }
    if (g.registry) {
        wl_registry_destroy(g.registry);
    }
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return code;
}

void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
{
    auto *g = static_cast<Globals *>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !g->seat) {
        g->seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        g->manager = static_cast<zwlr_virtual_pointer_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
}

void globalRemove(void *, wl_registry *, uint32_t) { }

const wl_registry_listener registryListener = {global, globalRemove};

constexpr uint32_t leftButton = 0x110; // BTN_LEFT

} // namespace

int main()
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "virtualpointer: no Wayland display\n");
        return 1;
    }
    Globals g;
    g.registry = wl_display_get_registry(display);
    wl_registry_add_listener(g.registry, &registryListener, &g);
    wl_display_roundtrip(display);
    if (!g.manager) {
        std::fprintf(stderr, "virtualpointer: the compositor offers no virtual pointers\n");
        return leave(display, g, nullptr, 1);
    }
    zwlr_virtual_pointer_v1 *pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g.manager, g.seat);
    if (wl_display_roundtrip(display) < 0) {
        std::fprintf(stderr, "virtualpointer: the compositor refused the pointer\n");
        return leave(display, g, pointer, 1);
    }
    std::printf("ready\n");
    std::fflush(stdout);

    char line[64];
    uint32_t time = 0;
    while (std::fgets(line, sizeof line, stdin)) {
        if (std::strncmp(line, "click", 5) == 0) {
            zwlr_virtual_pointer_v1_button(pointer, time += 10, leftButton, WL_POINTER_BUTTON_STATE_PRESSED);
            zwlr_virtual_pointer_v1_frame(pointer);
            zwlr_virtual_pointer_v1_button(pointer, time += 10, leftButton, WL_POINTER_BUTTON_STATE_RELEASED);
            zwlr_virtual_pointer_v1_frame(pointer);
        }
        if (wl_display_roundtrip(display) < 0) {
            return leave(display, g, pointer, 1);
        }
        std::printf("done\n");
        std::fflush(stdout);
    }
    return leave(display, g, pointer, 0);
}
