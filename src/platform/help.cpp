#include "help.h"

#include "dialogs.h"
#include "dospath.h"
#include "textfile.h"
#include "trace.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScreen>
#include <QTextBrowser>
#include <QUrl>

namespace platform {
namespace {

QPointer<QTextBrowser> theWindow;

/** Help files are small; a larger one is not a help file. */
constexpr qint64 MaxHelpBytes = 16LL << 20;

void traceHelp(int command, const QString &file, int data, int result)
{
    platform::trace::event("help", {{QStringLiteral("command"), command},
                                    {QStringLiteral("file"), file},
                                    {QStringLiteral("data"), data},
                                    {QStringLiteral("result"), result}});
}

bool readHelpFile(const QString &hostPath, QByteArray &html)
{
    const QFileInfo info(hostPath);
    if (!info.isFile() || info.size() > MaxHelpBytes) {
        return false;
    }
    QFile file(hostPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    html = file.readAll();
    return file.error() == QFile::NoError;
}

/**
 * Puts the help window to the right of the window that asked for it, moved
 * and if need be shrunk so that it stays whole on that window's screen: on a
 * desktop without a window manager nothing else would bring it back.
 */
void placeBeside(QWidget *help, const QWidget *window)
{
    const QScreen *screen = window->screen();
    if (!screen) {
        help->move(window->geometry().topRight() + QPoint(8, 0));
        return;
    }
    const QRect room = screen->availableGeometry();
    QRect wanted(window->geometry().topRight() + QPoint(8, 0), help->size().boundedTo(room.size()));
    if (wanted.right() > room.right()) {
        wanted.moveRight(room.right());
    }
    if (wanted.bottom() > room.bottom()) {
        wanted.moveBottom(room.bottom());
    }
    wanted.moveTopLeft(QPoint(qMax(wanted.left(), room.left()), qMax(wanted.top(), room.top())));
    help->resize(wanted.size());
    help->move(wanted.topLeft());
}

int showTopic(QWidget *window, const QString &file, int data)
{
    const QString hostPath = dos::toHost(file);
    QByteArray html;
    if (!readHelpFile(hostPath, html)) {
        MsgBox(QStringLiteral("Unable to open the help file ") + file + QStringLiteral("."), MB_ICONEXCLAMATION,
               QStringLiteral("Help"));
        return 0;
    }
    if (!theWindow) {
        theWindow = new QTextBrowser;
        theWindow->setAttribute(Qt::WA_DeleteOnClose);
        theWindow->setOpenExternalLinks(false);
        theWindow->resize(560, 420);
    }
    if (window) {
        placeBeside(theWindow, window);
    }
    // Relative links and pictures are found beside the help file.
    theWindow->document()->setBaseUrl(QUrl::fromLocalFile(QFileInfo(hostPath).absolutePath() + u'/'));
    theWindow->setHtml(text::decode(html));
    const QString title = theWindow->documentTitle();
    theWindow->setWindowTitle(title.isEmpty() ? file : title);
    theWindow->show();
    theWindow->raise();
    theWindow->scrollToAnchor(QString::number(data));
    return 1;
}

} // namespace

int WinHelp(QWidget *window, const QString &file, int command, int data)
{
    int result = 0;
    switch (command) {
    case HELP_CONTEXT:
        result = showTopic(window, file, data);
        break;
    case HELP_QUIT:
        if (theWindow) {
            theWindow->close();
        }
        result = 1;
        break;
    default:
        break;
    }
    traceHelp(command, file, data, result);
    return result;
}

QWidget *helpWindow()
{
    return theWindow.data();
}

} // namespace platform
