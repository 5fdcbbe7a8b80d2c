#pragma once

#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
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

    /**
     * Gives the seat a pointer device (headless sway has none, and without one
     * no client gets pointer events), kept until stop(). @return false when it
     * could not be made.
     */
    bool addPointer();
    /** Presses and releases the left button of the added pointer device. @return false when it failed. */
    bool click();

    /** Runs swaymsg with the arguments to its end. @return what it wrote on standard output; empty when it failed. */
    QByteArray swaymsg(const QStringList &arguments) const;
    /** The compositor's tree of outputs and windows (swaymsg -t get_tree); empty when it cannot be read. */
    QJsonObject tree() const;
    /**
     * The whole output as the compositor shows it now, taken with grim (RGB32);
     * with the pointer's image where the compositor draws one when withPointer.
     * Null when it cannot be taken.
     */
    QImage screenshot(bool withPointer = false) const;

    /** Ends sway, as when the session ends. */
    void stop();

private:
    int run(const QString &program, const QStringList &arguments) const;

    QTemporaryDir m_runtime;
    QProcess m_sway;
    QProcess m_pointer;
    QString m_socket;
    QString m_failure;
};
