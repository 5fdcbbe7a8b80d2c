#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

/**
 * A headless sway for one test, with its own runtime folder. sway refuses to
 * run as root, so under root it runs as an unprivileged user made for tests.
 */
class SwaySession {
public:
    SwaySession();
    ~SwaySession();
    SwaySession(const SwaySession &) = delete;
    SwaySession &operator=(const SwaySession &) = delete;

    /** Empty when sway runs; else why not. */
    QString failure() const { return m_failure; }
    /** The compositor's socket, a full path: a WAYLAND_DISPLAY for any user. */
    QString socket() const { return m_socket; }

    /** Presses and releases a key with wtype. @return its exit code. */
    int key(const QString &name = QStringLiteral("space"));
    /** Moves the pointer with swaymsg. @return its exit code. */
    int movePointer(int x, int y);

    /** Ends sway, as when the session ends. */
    void stop();

private:
    int run(const QString &program, const QStringList &arguments);

    QTemporaryDir m_runtime;
    QProcess m_sway;
    QString m_socket;
    QString m_failure;
};
