#pragma once

#include <QString>

struct _XDisplay;

namespace platform {

/**
 * How long the user has left keyboard and mouse alone on an X display, as the
 * X server's screen saver extension counts it (XScreenSaverQueryInfo).
 */
class InputIdle {
public:
    /** Connects to the display named by $DISPLAY. */
    InputIdle();
    ~InputIdle();
    InputIdle(const InputIdle &) = delete;
    InputIdle &operator=(const InputIdle &) = delete;

    /** @return false when there is no display or it lacks the extension; error() says which. */
    bool ok() const { return m_display != nullptr; }
    QString error() const { return m_error; }

    /** Milliseconds since the last input, or -1 when the server does not answer. */
    qint64 idleMs();

private:
    _XDisplay *m_display = nullptr;
    QString m_error;
};

} // namespace platform
