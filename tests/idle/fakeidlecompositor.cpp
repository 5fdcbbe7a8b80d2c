// A Wayland display server that offers nothing but a seat and the idle
// protocols, for the idle runner's tests: it tells on stdout what a client
// asks for ("ext-idle-notify-v1 TIMEOUT", "org_kde_kwin_idle TIMEOUT") and
// sends "idled" and "resumed" to every notification when those words come on
// stdin. Usage: fakeidlecompositor SOCKET ext|kde|both (SOCKET below XDG_RUNTIME_DIR).
#include "ext-idle-notify-v1-server-protocol.h"
#include "kde-idle-server-protocol.h"

#include <wayland-server.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The notifications that are alive now, one list per protocol. Creating one adds it and its
// destroy handler removes it, so a command never sends to a freed resource.
std::vector<wl_resource *> extNotifications;
std::vector<wl_resource *> kdeTimeouts;

void forget(std::vector<wl_resource *> &list, wl_resource *resource)
{
    std::erase(list, resource);
}

// Output to a pipe is buffered in blocks, so without the flush a test waiting for this line would
// not see it in time.
void tell(const char *protocol, uint32_t timeout)
{
    std::printf("%s %u\n", protocol, timeout);
    std::fflush(stdout);
}

// Serves as the destroy request of several interfaces. Destroying the resource runs its destroy
// handler, which takes it off its list; the same handler runs when a client disconnects without
// asking.
void destroyResource(wl_client *, wl_resource *resource)
{
    wl_resource_destroy(resource);
}

// The seat: no pointer, keyboard or touch is ever handed out.
void noDevice(wl_client *, wl_resource *, uint32_t) { }
const struct wl_seat_interface seatImplementation = {noDevice, noDevice, noDevice, destroyResource};

// No capabilities event is sent, so a client is told of no device to ask for. The seat is there
// because both idle protocols want one as an argument.
void bindSeat(wl_client *client, void *, uint32_t version, uint32_t id)
{
    wl_resource *seat = wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(seat, &seatImplementation, nullptr, nullptr);
}

const struct ext_idle_notification_v1_interface extNotificationImplementation = {destroyResource};

// The timeout is only reported, and no timer is started: events go out when a command arrives on
// stdin, which keeps the tests independent of real idle time.
void getIdleNotification(wl_client *client, wl_resource *notifier, uint32_t id, uint32_t timeout, wl_resource *)
{
    wl_resource *notification
        = wl_resource_create(client, &ext_idle_notification_v1_interface, wl_resource_get_version(notifier), id);
    wl_resource_set_implementation(notification, &extNotificationImplementation, nullptr,
                                   [](wl_resource *r) { forget(extNotifications, r); });
    extNotifications.push_back(notification);
    tell("ext-idle-notify-v1", timeout);
}

const struct ext_idle_notifier_v1_interface extNotifierImplementation = {destroyResource, getIdleNotification};

void bindExtNotifier(wl_client *client, void *, uint32_t version, uint32_t id)
{
    wl_resource *notifier = wl_resource_create(client, &ext_idle_notifier_v1_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(notifier, &extNotifierImplementation, nullptr, nullptr);
}

// Ignored, so a client cannot cause a "resumed" by itself.
void simulateUserActivity(wl_client *, wl_resource *) { }
const struct org_kde_kwin_idle_timeout_interface kdeTimeoutImplementation = {destroyResource, simulateUserActivity};

// Here the seat comes before the timeout, the other way round than in the ext request.
void getIdleTimeout(wl_client *client, wl_resource *idle, uint32_t id, wl_resource *, uint32_t timeout)
{
    wl_resource *resource
        = wl_resource_create(client, &org_kde_kwin_idle_timeout_interface, wl_resource_get_version(idle), id);
    wl_resource_set_implementation(resource, &kdeTimeoutImplementation, nullptr,
                                   [](wl_resource *r) { forget(kdeTimeouts, r); });
    kdeTimeouts.push_back(resource);
    tell("org_kde_kwin_idle", timeout);
}

// This interface has no destroy request, so its resource lives until the client disconnects.
const struct org_kde_kwin_idle_interface kdeIdleImplementation = {getIdleTimeout};

void bindKdeIdle(wl_client *client, void *, uint32_t version, uint32_t id)
{
    wl_resource *idle = wl_resource_create(client, &org_kde_kwin_idle_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(idle, &kdeIdleImplementation, nullptr, nullptr);
}

// Input that does not yet end in a newline, kept for the next read.
std::string pending;

int readCommands(int fd, uint32_t, void *data)
{
    auto *display = static_cast<wl_display *>(data);
    char buffer[256];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // End of input or a read error stops the event loop, so closing stdin is a way to end the
    // server.
    if (got <= 0) {
        wl_display_terminate(display);
        return 0;
    }
    pending.append(buffer, static_cast<size_t>(got));
    // One read may bring several commands or part of one. After "idled\nresu" the first is carried
    // out and "resu" waits; "med\n" then completes "resumed".
    for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        const std::string command = pending.substr(0, end);
        pending.erase(0, end + 1);
        const bool idled = command == "idled";
        // Other words are skipped without an answer.
        if (!idled && command != "resumed") {
            continue;
        }
        for (wl_resource *n : extNotifications) {
            idled ? ext_idle_notification_v1_send_idled(n) : ext_idle_notification_v1_send_resumed(n);
        }
        for (wl_resource *t : kdeTimeouts) {
            idled ? org_kde_kwin_idle_timeout_send_idle(t) : org_kde_kwin_idle_timeout_send_resumed(t);
        }
        // Events are queued for each client until flushed; doing it per command sends them out
        // before the next one is handled.
        wl_display_flush_clients(display);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fputs("usage: fakeidlecompositor SOCKET ext|kde|both\n", stderr);
        return 2;
    }
    const std::string offer = argv[2];
    wl_display *display = wl_display_create();
    if (wl_display_add_socket(display, argv[1]) != 0) {
        std::perror("fakeidlecompositor: socket");
        return 1;
    }
    // The seat is offered in every mode, since the choice on the command line concerns only the
    // idle protocols.
    wl_global_create(display, &wl_seat_interface, 1, nullptr, bindSeat);
    if (offer == "ext" || offer == "both") {
        wl_global_create(display, &ext_idle_notifier_v1_interface, 1, nullptr, bindExtNotifier);
    }
    if (offer == "kde" || offer == "both") {
        wl_global_create(display, &org_kde_kwin_idle_interface, 1, nullptr, bindKdeIdle);
    }
    // The display travels as the user data, which readCommands needs for flushing and for ending
    // the loop.
    wl_event_source *commands = wl_event_loop_add_fd(wl_display_get_event_loop(display), STDIN_FILENO,
                                                     WL_EVENT_READABLE, readCommands, display);
    // Printed once the socket listens and the globals exist, so whoever waits for this line can
    // connect at once.
    std::puts("ready");
    std::fflush(stdout);
    wl_display_run(display);
    wl_event_source_remove(commands);
    // Clients go before the display, as destroying the display does not destroy them. Their
    // destroy handlers empty the two lists on the way.
    wl_display_destroy_clients(display);
    wl_display_destroy(display);
    return 0;
}
