#pragma once

#include <QProcess>
#include <QString>

/** A private Xvfb server for one test, on a free display number. */
class XvfbServer {
public:
    /** Starts Xvfb with one screen of the given size and depth, e.g. "640x480x24". */
    explicit XvfbServer(const QString &screen);
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    bool isRunning() const;
    /** The DISPLAY value, e.g. ":12". */
    QString display() const;

private:
    QProcess m_process;
    QString m_display;
};
