/*
 * Starts a headless sway in a temporary runtime folder, from a config written there, and drives it
 * with command line tools. The constructor does all the setup in order and leaves at the first
 * problem with a text in m_failure; it succeeds once the compositor's Wayland socket is found.
 * That path, m_socket, is what the key, screenshot and pointer helpers connect to, while swaymsg
 * finds sway's separate IPC socket in the same folder. The pointer helper is a second long-lived
 * process, which stop() ends before sway.
 */
#include "swaysession.h"

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

const char testUser[] = "solvenna-test";

/** Each output's size; of different sizes, so that a window on the wrong one shows. */
const QSize OutputSizes[SwaySession::MaxOutputs] = {{1280, 800}, {1024, 768}, {800, 600}};

/** The user sway runs as under root, made when missing. @return false when there is none. */
bool testAccount(uid_t *uid, gid_t *gid)
{
    if (::getpwnam(testUser) == nullptr) {
        QProcess useradd;
        useradd.start(QStringLiteral("useradd"),
                      {QStringLiteral("--system"), QStringLiteral("--no-create-home"), QStringLiteral("--shell"),
                       QStringLiteral("/usr/sbin/nologin"), QString::fromLatin1(testUser)});
        // Parallel tests may make it at the same time: only its existence counts.
        useradd.waitForFinished(30000);
    }
    // This second lookup finds the account whether it existed before, was made just now or came
    // from another test process.
    const passwd *entry = ::getpwnam(testUser);
    if (entry == nullptr) {
        return false;
    }
    *uid = entry->pw_uid;
    *gid = entry->pw_gid;
    return true;
}

} // namespace

QString SwaySession::outputName(int index)
{
    return QStringLiteral("HEADLESS-%1").arg(index + 1);
}

QRect SwaySession::outputRect(int index)
{
    // An output starts where the widths of those before it end: index 2 gives 1280 + 1024 = 2304,
    // so its rectangle is 800x600 at (2304, 0). The index is not checked and must be below
    // MaxOutputs.
    int left = 0;
    for (int i = 0; i < index; ++i) {
        left += OutputSizes[i].width();
    }
    return {QPoint(left, 0), OutputSizes[index]};
}

SwaySession::SwaySession(int outputs)
{
    // Comes first because outputRect() below reads OutputSizes with no check of its own.
    if (outputs < 1 || outputs > MaxOutputs) {
        m_failure = QStringLiteral("no session with %1 outputs").arg(outputs);
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("sway")).isEmpty()) {
        m_failure = QStringLiteral("sway is not installed");
        return;
    }
    if (!m_runtime.isValid()) {
        m_failure = QStringLiteral("no temporary folder");
        return;
    }
    QFile config(m_runtime.filePath(QStringLiteral("config")));
    if (!config.open(QIODevice::WriteOnly)) {
        m_failure = QStringLiteral("cannot write sway's config");
        return;
    }
    // For i = 1 the line reads "output HEADLESS-2 resolution 1024x768 position 1280 0". Tests rely
    // on outputRect() for positions, so the config takes its numbers from there too.
    for (int i = 0; i < outputs; ++i) {
        const QRect r = outputRect(i);
        config.write(QStringLiteral("output %1 resolution %2x%3 position %4 %5\n")
                         .arg(outputName(i))
                         .arg(r.width())
                         .arg(r.height())
                         .arg(r.x())
                         .arg(r.y())
                         .toUtf8());
    }
    // Drawn by swaybg: without it the desktop is as black as a cover.
    config.write(QStringLiteral("output * bg %1 solid_color\n").arg(QColor(Wallpaper).name()).toUtf8());
    // Flushes the buffered lines to disk before sway opens the file.
    config.close();

    // Begins empty instead of as a copy of this process's environment, so that the display
    // variables of a surrounding desktop session do not reach sway.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    env.insert(QStringLiteral("HOME"), m_runtime.path());
    // The headless backend needs no monitor, the libinput setting lets sway start without input
    // devices, and pixman draws in software, without a GPU.
    env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    env.insert(QStringLiteral("WLR_HEADLESS_OUTPUTS"), QString::number(outputs));
    env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    m_sway.setProcessEnvironment(env);
    m_sway.setStandardOutputFile(QProcess::nullDevice());
    m_sway.setStandardErrorFile(m_runtime.filePath(QStringLiteral("sway.log")));
    if (::geteuid() == 0) {
        uid_t uid = 0;
        gid_t gid = 0;
        if (!testAccount(&uid, &gid)) {
            m_failure = QStringLiteral("cannot make the user %1 for sway").arg(QString::fromLatin1(testUser));
            return;
        }
        // QTemporaryDir gives access to its owner alone. Without the change of owner the test user
        // could neither reach the config nor create sockets in the folder.
        if (::chown(QFile::encodeName(m_runtime.path()).constData(), uid, gid) != 0) {
            m_failure = QStringLiteral("cannot hand the runtime folder to %1").arg(QString::fromLatin1(testUser));
            return;
        }
        // The user id goes last, since a process that has given up root may no longer change its
        // groups. If any call fails the child exits, so sway is not started with root's rights.
        m_sway.setChildProcessModifier([uid, gid] {
            // After fork, before exec: only async-signal-safe calls.
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
                ::_exit(126);
            }
        });
    }
    m_sway.start(QStringLiteral("sway"), {QStringLiteral("-c"), config.fileName()});
    if (!m_sway.waitForStarted()) {
        m_failure = QStringLiteral("sway did not start");
        return;
    }
    // Ready once its socket is there; it names the first free one, wayland-0 or wayland-1.
    QElapsedTimer waited;
    waited.start();
    // Looks for the socket about every 50 ms for up to 30 seconds, and gives up early when sway
    // exits. Sockets are listed only with the QDir::System filter.
    while (m_socket.isEmpty() && m_sway.state() == QProcess::Running && waited.elapsed() < 30000) {
        const QStringList sockets = QDir(m_runtime.path()).entryList({QStringLiteral("wayland-*")}, QDir::System);
        for (const QString &name : sockets) {
            // The name pattern also fits the lock file that belongs to a socket, such as
            // wayland-1.lock.
            if (!name.endsWith(QStringLiteral(".lock"))) {
                m_socket = m_runtime.filePath(name);
            }
        }
        if (m_socket.isEmpty()) {
            // Serves as a sleep that is cut short when sway ends, after which the state check
            // stops the loop.
            m_sway.waitForFinished(50);
        }
    }
    if (m_socket.isEmpty()) {
        QFile log(m_runtime.filePath(QStringLiteral("sway.log")));
        log.open(QIODevice::ReadOnly);
        // Only the last 2000 bytes of the log, where the reason for an exit is likeliest to stand.
        m_failure = QStringLiteral("sway made no socket: %1").arg(QString::fromLocal8Bit(log.readAll().right(2000)));
    }
}

SwaySession::~SwaySession()
{
    stop();
}

void SwaySession::stop()
{
    // Ends the pointer helper while its compositor still runs. Closing its input gives it an end
    // of file and 10 seconds to leave by itself before it is killed. The state checks make a
    // second stop(), such as the destructor's after a test's own call, do nothing.
    if (m_pointer.state() != QProcess::NotRunning) {
        m_pointer.closeWriteChannel();
        if (!m_pointer.waitForFinished(10000)) {
            m_pointer.kill();
            m_pointer.waitForFinished();
        }
    }
    if (m_sway.state() != QProcess::NotRunning) {
        m_sway.terminate();
        if (!m_sway.waitForFinished(10000)) {
            m_sway.kill();
            m_sway.waitForFinished();
        }
    }
}

int SwaySession::key(const QString &name)
{
    return run(QStringLiteral("wtype"), {QStringLiteral("-k"), name});
}

int SwaySession::movePointer(int x, int y)
{
    // Raw, a command answers with its results even when it succeeds.
    const QByteArray answer = swaymsg({QStringLiteral("-r"), QStringLiteral("seat - cursor move %1 %2").arg(x).arg(y)});
    return answer.isEmpty() ? -1 : 0;
}

bool SwaySession::addPointer()
{
    // One helper serves the whole session, so a repeated call keeps the running one.
    if (m_pointer.state() != QProcess::NotRunning) {
        return true;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // m_socket is a full path, so the client finds it without sharing sway's XDG_RUNTIME_DIR.
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
    m_pointer.setProcessEnvironment(env);
    m_pointer.setReadChannel(QProcess::StandardOutput);
    m_pointer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_pointer.start(QStringLiteral(VIRTUAL_POINTER), {});
    // Waits for a whole line, not just some bytes; the loop ends without one when nothing arrives
    // for 30 seconds or the helper exits.
    while (!m_pointer.canReadLine() && m_pointer.waitForReadyRead(30000)) { }
    return m_pointer.canReadLine() && m_pointer.readLine() == "ready\n";
}

bool SwaySession::click()
{
    if (m_pointer.state() != QProcess::Running || m_pointer.write("click\n") < 0) {
        return false;
    }
    // The reply is awaited and taken out of the channel here, so that a following click does not
    // take it for its own.
    while (!m_pointer.canReadLine() && m_pointer.waitForReadyRead(30000)) { }
    return m_pointer.canReadLine() && m_pointer.readLine() == "done\n";
}

QByteArray SwaySession::swaymsg(const QStringList &arguments) const
{
    // The IPC socket's name contains ids that differ from run to run, hence the pattern. The
    // folder belongs to this session alone, so the first match is its sway.
    const QStringList ipc = QDir(m_runtime.path()).entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
    if (ipc.isEmpty()) {
        return {};
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SWAYSOCK"), m_runtime.filePath(ipc.first()));
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("swaymsg"), arguments);
    // A command's answer is a JSON list of results; a failed one says so there and in the exit code.
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        return {};
    }
    return tool.readAllStandardOutput();
}

QJsonObject SwaySession::tree() const
{
    // Empty output from a failed swaymsg parses to a null document, whose object() is empty.
    return QJsonDocument::fromJson(swaymsg({QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree")}))
        .object();
}

QImage SwaySession::screenshot(bool withPointer, const QString &output) const
{
    const QString file = m_runtime.filePath(QStringLiteral("screenshot.png"));
    // A picture left by an earlier call must not pass for the new one.
    QFile::remove(file);
    QStringList arguments;
    if (withPointer) {
        arguments << QStringLiteral("-c");
    }
    if (!output.isEmpty()) {
        arguments << QStringLiteral("-o") << output;
    }
    arguments << file;
    if (run(QStringLiteral("grim"), arguments) != 0) {
        return {};
    }
    QImage image(file);
    // One fixed pixel format lets tests compare pixels whatever format the PNG was loaded in.
    return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}

int SwaySession::run(const QString &program, const QStringList &arguments) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(program, arguments);
    // -1 stands for a tool that did not start, crashed or ran over 30 seconds; other values are
    // the tool's own exit code.
    return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}
