#pragma once

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>

/** A private Xvfb server for one test, on a free display number. */
class XvfbServer {
public:
    /** Starts Xvfb with one screen of the given size and depth, e.g. "640x480x24". */
    explicit XvfbServer(const QString &screen);
    /** Starts Xvfb with one X screen per entry, numbered from 0. */
    explicit XvfbServer(const QStringList &screens);
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    bool isRunning() const;
    /** The DISPLAY value, e.g. ":12". */
    QString display() const;

    /** The whole of X screen `number` as the server shows it now (RGB32); null when it cannot be read. */
    QImage grab(int number = 0) const;

    /** Runs a tool (xdotool, openbox, ...) on this display to its end. @return its exit code, -1 when it failed to run.
     */
    int run(const QString &program, const QStringList &arguments) const;

    /** Runs xdotool on this display to its end (at most 10 s). @return what it wrote on standard output. */
    QString xdotool(const QStringList &arguments) const;

    /** The top-left corner on the screen of the window with xdotool's id `id`; (0, 0) when it is not known. */
    QPoint windowOrigin(const QString &id) const;

    /** Starts a window manager on this display; @return false when none could be started. */
    bool startWindowManager(const QString &program);

private:
    void start(const QStringList &screens);

    QProcess m_process;
    QProcess m_windowManager;
    QString m_display;
};
