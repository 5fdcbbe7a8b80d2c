#pragma once

struct xcb_connection_t;

namespace platform::x11 {

/** The toolkit's connection to the X server; null on other platforms (offscreen). */
xcb_connection_t *connection();

/** Sends what is buffered for the X server and waits until the server has handled it. */
void sync();

} // namespace platform::x11
