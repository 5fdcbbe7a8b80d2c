/*
 * Runs a private X server for a test and drives it from outside. The constructor calls start() up
 * to five times, until m_display holds the number the server wrote into a pipe, and the other
 * methods reach the server through that string. grab() and startWindowManager() open short-lived
 * xcb connections, while run() and xdotool() start child processes with DISPLAY set for them
 * alone. A failed start throws nothing: it leaves m_display empty, which isRunning() reports as
 * false.
 */
#include "xvfb.h"

#include <QProcessEnvironment>
#include <QStandardPaths>

#include <xcb/xcb.h>

#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

XvfbServer::XvfbServer(const QString &screen)
    : XvfbServer(QStringList{screen})
{
}

XvfbServer::XvfbServer(const QStringList &screens)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        return;
    }
    // Servers of parallel tests pick their numbers at the same time, and one
    // killed earlier may have left its lock behind: a server that gave up on
    // the number it tried ends before naming one, so start another.
    for (int attempt = 0; attempt < 5 && m_display.isEmpty(); ++attempt) {
        start(screens);
    }
}

void XvfbServer::start(const QStringList &screens)
{
    // -displayfd makes the server pick a free display and write its number to the pipe.
    int fds[2];
    // Plain pipe() leaves both ends open across exec, which the server needs, as it is given
    // fds[1] by number.
    if (::pipe(fds) != 0) {
        return;
    }
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Runs in the child before exec, so the server does not keep the read end, which only this
    // process uses.
    m_process.setChildProcessModifier([fds] { ::close(fds[0]); });
    QStringList arguments{QStringLiteral("-displayfd"), QString::number(fds[1])};
    for (int i = 0; i < screens.size(); ++i) {
        arguments << QStringLiteral("-screen") << QString::number(i) << screens[i];
    }
    arguments << QStringLiteral("-nolisten") << QStringLiteral("tcp");
    m_process.start(QStringLiteral("Xvfb"), arguments);
    ::close(fds[1]);
    if (!m_process.waitForStarted()) {
        ::close(fds[0]);
        return;
    }
    QByteArray number;
    char c = 0;
    // Blocks until the newline or the end of the pipe. The end can only be seen because this
    // process closed its own write end above; otherwise a server that died silently would leave
    // the read waiting.
    while (::read(fds[0], &c, 1) == 1 && c != '\n') {
        number.append(c);
    }
    ::close(fds[0]);
    if (!number.isEmpty()) {
        // The server writes "12" and a newline for display 12, which becomes ":12".
        m_display = QStringLiteral(":") + QString::fromLatin1(number);
    } else if (m_process.state() != QProcess::NotRunning) {
        // The old process has to be gone before the constructor tries again, since QProcess
        // refuses to start while it is still running.
        m_process.kill();
        m_process.waitForFinished(5000);
    } else {
        m_process.waitForFinished(5000);
    }
}

XvfbServer::~XvfbServer()
{
    // The window manager is a client of the server, so it goes first, while its display still
    // exists.
    if (m_windowManager.state() != QProcess::NotRunning) {
        m_windowManager.terminate();
        m_windowManager.waitForFinished(5000);
    }
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
}

bool XvfbServer::isRunning() const
{
    // m_display keeps its value after the server has ended, hence the second test.
    return !m_display.isEmpty() && m_process.state() == QProcess::Running;
}

QString XvfbServer::display() const
{
    return m_display;
}

QImage XvfbServer::grab(int number) const
{
    xcb_connection_t *c = xcb_connect(m_display.toLocal8Bit().constData(), nullptr);
    // xcb_connect reports failure through a connection object in an error state, and that object
    // must be disconnected too.
    if (!c || xcb_connection_has_error(c)) {
        if (c) {
            xcb_disconnect(c);
        }
        return {};
    }
    xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Stepping past the last screen brings rem to 0: asking for number 1 on a server with one
    // screen gives a null image.
    for (int i = 0; i < number && roots.rem > 0; ++i) {
        xcb_screen_next(&roots);
    }
    const xcb_screen_t *screen = roots.rem > 0 ? roots.data : nullptr;
    QImage image;
    if (screen && screen->root_depth == 24) {
        xcb_get_image_reply_t *reply
            = xcb_get_image_reply(c,
                                  xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                                                screen->width_in_pixels, screen->height_in_pixels, ~0u),
                                  nullptr);
        if (reply) {
            const int w = screen->width_in_pixels;
            const int h = screen->height_in_pixels;
            const int length = xcb_get_image_data_length(reply);
            // Four bytes a pixel: a 640 x 480 screen needs 1228800 bytes. A shorter reply would
            // make QImage read past its end.
            if (length >= w * h * 4) {
                // 24-bit ZPixmap on a little-endian server: B, G, R, pad per pixel, as RGB32 is in memory.
                image = QImage(xcb_get_image_data(reply), w, h, w * 4, QImage::Format_RGB32).copy();
            }
            // The image is a deep copy by now; before copy() it only pointed into this reply.
            std::free(reply);
        }
    }
    xcb_disconnect(c);
    return image;
}

int XvfbServer::run(const QString &program, const QStringList &arguments) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    // A program that cannot be started, takes longer than 20 seconds or crashes gives -1.
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit) {
        return -1;
    }
    return process.exitCode();
}

QString XvfbServer::xdotool(const QStringList &arguments) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), arguments);
    // The result is not checked: after a timeout or a failed start the caller gets whatever was
    // written, possibly nothing.
    p.waitForFinished(10000);
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

QPoint XvfbServer::windowOrigin(const QString &id) const
{
    QPoint origin;
    // The --shell form prints one NAME=value a line, so "X=10" and "Y=20" give (10, 20). Lines
    // with other names are passed over.
    for (const QString &line : xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id})
                                   .split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(QStringLiteral("X="))) {
            origin.setX(line.mid(2).toInt());
        } else if (line.startsWith(QStringLiteral("Y="))) {
            origin.setY(line.mid(2).toInt());
        }
    }
    return origin;
}

// Returns only once the window manager has announced itself, so that a test does not act on
// windows before they are managed.
bool XvfbServer::startWindowManager(const QString &program)
{
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    m_windowManager.setProcessEnvironment(env);
    m_windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_windowManager.start(program, {});
    if (!m_windowManager.waitForStarted()) {
        return false;
    }
    // A window manager that follows the desktop conventions announces itself
    // in the root window's _NET_SUPPORTING_WM_CHECK property.
    for (int i = 0; i < 400 && m_windowManager.state() == QProcess::Running; ++i) {
        bool managed = false;
        xcb_connection_t *c = xcb_connect(m_display.toLocal8Bit().constData(), nullptr);
        if (c && !xcb_connection_has_error(c)) {
            const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
            const char name[] = "_NET_SUPPORTING_WM_CHECK";
            // The 1 asks for an existing atom only: until some client has created the name the
            // answer is XCB_NONE. The length leaves out the terminating null.
            xcb_intern_atom_reply_t *atom
                = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
            if (atom && atom->atom != XCB_NONE) {
                xcb_get_property_reply_t *property = xcb_get_property_reply(
                    c, xcb_get_property(c, 0, screen->root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
                // A property that is not set still gets a reply, with a value of length 0.
                managed = property && xcb_get_property_value_length(property) > 0;
                std::free(property);
            }
            std::free(atom);
        }
        if (c) {
            xcb_disconnect(c);
        }
        if (managed) {
            return true;
        }
        // Serves as the pause between rounds, about 10 seconds over all 400, and returns early if
        // the window manager ends, which also ends the loop.
        m_windowManager.waitForFinished(25);
    }
    return false;
}
