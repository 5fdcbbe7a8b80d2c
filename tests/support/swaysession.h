#pragma once

#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

/**
 * A headless sway for one test, with its own runtime folder. sway refuses to
 * run as root, so under root it runs as an unprivileged user made for tests.
 * Its outputs stand side by side, the first at the left, each of a size of its
 * own; the desktop behind the windows is the wallpaper colour.
 */
class SwaySession {
public:
    /** The most outputs a session has. */
    static constexpr int MaxOutputs = 3;
    /** The colour of the desktop where no window covers it. */
    static constexpr QRgb Wallpaper = 0xff5a8c3c;

    /** A session with `outputs` outputs (1 to MaxOutputs). */
    explicit SwaySession(int outputs = 1);
    ~SwaySession();
    SwaySession(const SwaySession &) = delete;
    SwaySession &operator=(const SwaySession &) = delete;

    /** Empty when sway runs; else why not. */
    QString failure() const { return m_failure; }
    /** The compositor's socket, a full path: a WAYLAND_DISPLAY for any user. */
    QString socket() const { return m_socket; }

    /** The compositor's name of output `index` (0 the first): HEADLESS-1, HEADLESS-2, ... */
    static QString outputName(int index);
    /** Where output `index` lies on the desktop, as configured. */
    static QRect outputRect(int index);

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
     * What the compositor shows now, taken with grim (RGB32): the named output,
     * or with no name all of them; with the pointer's image where the compositor
     * draws one when withPointer. Null when it cannot be taken.
     */
    QImage screenshot(bool withPointer = false, const QString &output = QString()) const;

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
