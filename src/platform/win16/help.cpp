#include "platform/win16/help.h"

#include "platform/files/textfile.h"
#include "platform/process/trace.h"
#include "platform/win16/dialogs.h"
#include "platform/win16/dospath.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>
#include <QScreen>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFrame>
#include <QUrl>
#include <QWindow>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <vector>

namespace platform {
namespace {

/** Help files are small; a larger one is not a help file. */
constexpr qint64 MaxHelpBytes = 1LL << 20;
/** The largest picture or style sheet a help file may use. */
constexpr qint64 MaxResourceBytes = 8LL << 20;
/**
 * How deep tables may nest. Qt lays out each table cell's contents more than
 * once to find the columns' widths, so the layout's work doubles with each
 * level: 16 levels take a second, 20 levels twenty.
 */
constexpr int MaxTableDepth = 8;
/** How deep lists, divisions and quotations may nest. */
constexpr int MaxBlockDepth = 32;

void traceHelp(int command, const QString &file, int data, int result)
{
    platform::trace::event("help", {{QStringLiteral("command"), command},
                                    {QStringLiteral("file"), file},
                                    {QStringLiteral("data"), data},
                                    {QStringLiteral("result"), result}});
}

/** The file an open descriptor refers to, links resolved. */
QString openedPath(int fd)
{
    const QString link = QStringLiteral("/proc/self/fd/") + QString::number(fd);
    return QFileInfo(link).symLinkTarget();
}

/**
 * Reads a regular file of at most maxBytes. Opening never waits (a FIFO has
 * no writer to wait for), and what is read is what was checked: the size and
 * kind come from the open descriptor. With a folder, the file must not be a
 * link and must lie inside that folder once every link on its way is resolved.
 */
std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxBytes, const QString &folder = {})
{
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (!folder.isEmpty()) {
        flags |= O_NOFOLLOW;
    }
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<QByteArray> bytes;
    struct stat st { };
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= maxBytes
        && (folder.isEmpty() || openedPath(fd).startsWith(folder + u'/'))) {
        QByteArray data;
        data.resize(static_cast<qsizetype>(st.st_size));
        qsizetype done = 0;
        bool failed = false;
        while (done < data.size()) {
            const ssize_t n = ::read(fd, data.data() + done, static_cast<size_t>(data.size() - done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                failed = n < 0;
                break;
            }
            done += n;
        }
        // A file that shrank while it was read is taken as far as it went.
        if (!failed) {
            data.truncate(done);
            bytes = data;
        }
    }
    ::close(fd);
    return bytes;
}

/**
 * The deepest nesting of tables and of other block containers in html, as Qt's
 * HTML parser reads it: comments and quoted attribute values hold no tags, a
 * tag ending in "/>" closes itself, and a closing tag closes the innermost
 * open element of its name together with everything opened inside it; one
 * without an open element is ignored.
 */
struct Nesting {
    int tables = 0;
    int blocks = 0;
};

Nesting deepestNesting(QStringView html)
{
    struct Open {
        QString name;
        bool table;
    };
    std::vector<Open> stack;
    Nesting now;
    Nesting most;
    const qsizetype n = html.size();
    qsizetype i = 0;
    while ((i = html.indexOf(u'<', i)) >= 0) {
        if (html.sliced(i).startsWith(u"<!--")) {
            const qsizetype end = html.indexOf(u"-->", i + 4);
            if (end < 0) {
                break;
            }
            i = end + 3;
            continue;
        }
        ++i;
        const bool closing = i < n && html[i] == u'/';
        if (closing) {
            ++i;
        }
        const qsizetype nameStart = i;
        while (i < n && html[i].isLetterOrNumber()) {
            ++i;
        }
        const QString name = html.sliced(nameStart, i - nameStart).toString().toLower();
        // The rest of the tag; a quote opens a value only where a word starts.
        bool wordStart = true;
        bool selfClosing = false;
        while (i < n && html[i] != u'>') {
            const QChar c = html[i];
            if ((c == u'"' || c == u'\'') && wordStart) {
                const qsizetype end = html.indexOf(c, i + 1);
                i = end < 0 ? n : end + 1;
                selfClosing = false;
                continue;
            }
            wordStart = c.isSpace() || c == u'=';
            if (!c.isSpace()) {
                selfClosing = c == u'/';
            }
            ++i;
        }
        if (name.isEmpty() || selfClosing) {
            continue;
        }
        const bool table = name == u"table";
        if (!table && name != u"ul" && name != u"ol" && name != u"dl" && name != u"div" && name != u"blockquote") {
            continue;
        }
        if (!closing) {
            stack.push_back({name, table});
            (table ? now.tables : now.blocks) += 1;
            most.tables = qMax(most.tables, now.tables);
            most.blocks = qMax(most.blocks, now.blocks);
            continue;
        }
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
            if (it->name == name) {
                const auto first = std::next(it).base();
                for (auto gone = first; gone != stack.end(); ++gone) {
                    (gone->table ? now.tables : now.blocks) -= 1;
                }
                stack.erase(first, stack.end());
                break;
            }
        }
    }
    return most;
}

/** How deep the document's frames (tables and their cells) nest. */
int frameDepth(QTextFrame *root)
{
    int deepest = 0;
    std::vector<std::pair<QTextFrame *, int>> pending{{root, 0}};
    while (!pending.empty()) {
        const auto [frame, depth] = pending.back();
        pending.pop_back();
        deepest = qMax(deepest, depth);
        for (QTextFrame *child : frame->childFrames()) {
            pending.emplace_back(child, depth + 1);
        }
    }
    return deepest;
}

bool nestingAllowed(QStringView html)
{
    const Nesting nesting = deepestNesting(html);
    return nesting.tables <= MaxTableDepth && nesting.blocks <= MaxBlockDepth;
}

/**
 * The help window. Pictures, style sheets and linked pages come only from the
 * help file's own folder, as regular files of bounded size; anything else
 * shows as a blank picture or an empty page.
 */
class HelpBrowser : public QTextBrowser {
public:
    /** Escape and Ctrl+W close the window, as its close button does, with or without a window manager. */
    static bool closes(const QKeyEvent *key)
    {
        return (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier)
               || (key->key() == Qt::Key_W && key->modifiers() == Qt::ControlModifier)
               || key->matches(QKeySequence::Close);
    }

    bool event(QEvent *event) override
    {
        // Taken before the browser or a shortcut of the window behind it can use them.
        if (event->type() == QEvent::ShortcutOverride && closes(static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
        return QTextBrowser::event(event);
    }

    explicit HelpBrowser(QWidget *parent)
        : QTextBrowser(parent)
    {
        setAttribute(Qt::WA_DeleteOnClose);
        setOpenExternalLinks(false);
        setOpenLinks(true);
        connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl &link) {
            platform::trace::event("help_link", {{QStringLiteral("href"), link.toString()}});
        });
    }

    /** The folder whose files the help may use (links resolved). */
    void setFolder(const QString &folder) { m_folder = folder; }

    QVariant loadResource(int type, const QUrl &name) override
    {
        std::optional<QByteArray> bytes;
        const QString path = localPath(name);
        // Pages are HTML, whose nesting is checked; Markdown is not read at all.
        if (!path.isEmpty() && type != QTextDocument::MarkdownResource) {
            bytes = readRegularFile(path, type == QTextDocument::HtmlResource ? MaxHelpBytes : MaxResourceBytes,
                                    m_folder);
        }
        if (bytes && type == QTextDocument::HtmlResource && !nestingAllowed(text::decode(*bytes))) {
            bytes.reset();
        }
        platform::trace::event("help_resource",
                               {{QStringLiteral("name"), name.toString()}, {QStringLiteral("result"), bytes ? 1 : 0}});
        if (bytes) {
            return type == QTextDocument::HtmlResource ? QVariant(text::decode(*bytes)) : QVariant(*bytes);
        }
        // A refused resource still has to be a valid value: for an empty one
        // Qt's picture handler would load the named file itself.
        switch (type) {
        case QTextDocument::ImageResource: {
            QImage blank(16, 16, QImage::Format_ARGB32);
            blank.fill(Qt::transparent);
            return blank;
        }
        case QTextDocument::HtmlResource:
        case QTextDocument::MarkdownResource:
            return QStringLiteral("<html><body></body></html>");
        default:
            return QByteArray("");
        }
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (closes(event)) {
            close();
            return;
        }
        QTextBrowser::keyPressEvent(event);
    }

private:
    /** The host path that name stands for, relative names taken from the folder; empty for other schemes. */
    QString localPath(const QUrl &name) const
    {
        if (m_folder.isEmpty()) {
            return {};
        }
        if (name.scheme().isEmpty()) {
            const QString path = name.path();
            if (path.isEmpty()) {
                return {};
            }
            return QDir::isAbsolutePath(path) ? path : m_folder + u'/' + path;
        }
        if (name.isLocalFile()) {
            return name.toLocalFile();
        }
        return {};
    }

    QString m_folder;
};

QPointer<HelpBrowser> theWindow;

/**
 * Puts the help window beside the window that asked for it (see
 * helpPlacement), on that window's screen, the help's frame taken to be as
 * the window's.
 */
void placeBeside(QWidget *help, const QWidget *window)
{
    const QScreen *screen = window->screen();
    const QRect outer = window->frameGeometry();
    if (!screen) {
        help->move(outer.topRight() + QPoint(8, 0));
        return;
    }
    const QRect inner = window->geometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    const QRect placed = helpPlacement(outer, frame, help->size(), screen->availableGeometry());
    // The contents' geometry: a window not shown yet has no frame that move() could count.
    help->setGeometry(placed);
}

/**
 * The help window, owned by the window that asks for help. A modal dialog
 * blocks every other top-level window but its own children: as its child the
 * help window takes input beside it and stays in front of it.
 */
HelpBrowser *windowFor(QWidget *owner)
{
    QWidget *top = owner ? owner->window() : nullptr;
    HelpBrowser *help = theWindow.data();
    if (!help) {
        help = new HelpBrowser(top);
        help->setWindowFlags(Qt::Window);
        help->resize(560, 420);
        theWindow = help;
    } else if (help->parentWidget() != top) {
        help->setParent(top, Qt::Window);
    }
    if (top) {
        help->winId();
        top->winId();
        help->windowHandle()->setTransientParent(top->windowHandle());
    }
    return help;
}

int showTopic(QWidget *window, const QString &file, int data)
{
    const QString hostPath = dos::toHost(file);
    const std::optional<QByteArray> bytes = readRegularFile(hostPath, MaxHelpBytes);
    const QString html = bytes ? text::decode(*bytes) : QString();
    if (!bytes || !nestingAllowed(html)) {
        MsgBox(QStringLiteral("Unable to open the help file ") + file + QStringLiteral("."), MB_ICONEXCLAMATION,
               QStringLiteral("Help"));
        return 0;
    }
    HelpBrowser *help = windowFor(window);
    const QString folder = QFileInfo(hostPath).absoluteDir().canonicalPath();
    help->setFolder(folder);
    // Parsed apart from the window first, so that a document Qt reads deeper
    // than the check above saw never reaches the layout.
    auto *document = new QTextDocument(help);
    document->setHtml(html);
    // One frame a table; a floating picture in the innermost cell adds one.
    if (frameDepth(document->rootFrame()) > MaxTableDepth + 1) {
        delete document;
        if (!help->isVisible()) {
            delete help;
        }
        MsgBox(QStringLiteral("Unable to open the help file ") + file + QStringLiteral("."), MB_ICONEXCLAMATION,
               QStringLiteral("Help"));
        return 0;
    }
    help->setDocument(document);
    const QString title = document->metaInformation(QTextDocument::DocumentTitle);
    help->setWindowTitle(title.isEmpty() ? file : title);
    if (window) {
        placeBeside(help, window->window());
    }
    help->show();
    help->raise();
    help->activateWindow();
    help->scrollToAnchor(QString::number(data));
    return 1;
}

} // namespace

QRect helpPlacement(const QRect &window, const QMargins &frame, QSize wanted, const QRect &room)
{
    constexpr int MinBesideWidth = 300;
    constexpr int Gap = 8;
    const int frameWidth = frame.left() + frame.right();
    const int width = qMin(wanted.width(), room.width() - frameWidth);
    const int height = qMin(wanted.height(), room.height() - frame.top() - frame.bottom());
    const int enough = qMin(width, MinBesideWidth);
    const int rightRoom = room.right() - window.right() - Gap - frameWidth;
    const int leftRoom = window.left() - room.left() - Gap - frameWidth;
    QRect placed(0, 0, width, height);
    if (rightRoom >= enough && (rightRoom >= width || rightRoom >= leftRoom)) {
        placed.setWidth(qMin(width, rightRoom));
        placed.moveLeft(window.right() + 1 + Gap + frame.left());
    } else if (leftRoom >= enough) {
        placed.setWidth(qMin(width, leftRoom));
        placed.moveRight(window.left() - Gap - frame.right() - 1);
    } else {
        // No room on either side: over the window, at the screen's right edge.
        placed.moveRight(room.right() - frame.right());
    }
    placed.moveTop(
        qBound(room.top() + frame.top(), window.top() + frame.top(), room.bottom() - frame.bottom() - height + 1));
    return placed;
}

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
