#include "settings.h"

#include "components/utillib/utillib.h"
#include "globals.h"
#include "platform/dialogs.h"
#include "platform/dospath.h"

#include "platform/textfile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/**
 * The number at the start of text, as the BASIC Val function reads it: blanks
 * and tabs are skipped, a sign, digits and one decimal point are read, anything
 * else ends the number, no digits give 0. Rounded to the nearest integer, a
 * half to the even neighbour.
 */
int16_t numberValue(const QString &text)
{
    QByteArray number;
    bool digits = false;
    bool point = false;
    for (const QChar c : text) {
        if (c == u' ' || c == u'\t') {
            continue;
        }
        if ((c == u'-' || c == u'+') && number.isEmpty()) {
            number.append(static_cast<char>(c.unicode()));
        } else if (c.isDigit() && c.unicode() < 128) {
            number.append(static_cast<char>(c.unicode()));
            digits = true;
        } else if (c == u'.' && !point) {
            number.append('.');
            point = true;
        } else {
            break;
        }
    }
    if (!digits) {
        return 0;
    }
    const double value = std::strtod(number.constData(), nullptr);
    return static_cast<int16_t>(std::nearbyint(value)); // default rounding: half to even
}

/**
 * Upper case within the 8-bit character set: a to z and the accented small
 * letters that have a capital there. Unicode rules would turn ß into SS and
 * ÿ into a character the file's encoding cannot hold.
 */
QString upperCase(QString text)
{
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7)) {
            c = QChar(static_cast<char16_t>(u - 0x20));
        }
    }
    return text;
}

QString folderValue(QString value)
{
    if (!value.endsWith(u'\\')) {
        value += u'\\';
    }
    return value;
}

void applyLine(const QString &line)
{
    static const char *const keys[]
        = {"IMG_DIR", "MAIN_DIR", "CD_DIR", "STYLE", "SPEED", "SOUND", "FILL_SCREEN", "ALL_MONITORS"};

    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0) {
        return;
    }
    QString value = line.mid(eq + 1);
    qsizetype lead = 0;
    while (lead < value.size() && value[lead] == u' ') {
        ++lead;
    }
    value = upperCase(value.mid(lead));
    if (line.contains(QLatin1String("_DIR"))) {
        value = folderValue(value);
    }

    Globals &g = globals();
    for (int index = 0; index < static_cast<int>(std::size(keys)); ++index) {
        if (!line.contains(QLatin1String(keys[index]))) {
            continue;
        }
        switch (index) {
        case 0:
            g.ImageDir = value;
            break;
        case 1:
            g.MainDir = value;
            break;
        case 2:
            g.CdSoundDir = value + QStringLiteral("Sound\\");
            break;
        case 3:
            g.Style = numberValue(value.left(1));
            break;
        case 4:
            g.Speed = numberValue(value.left(2));
            break;
        case 5:
            g.Sound = numberValue(value.left(1));
            break;
        case 6:
            g.FillScreen = numberValue(value.left(1)) != 0;
            break;
        case 7:
            g.AllMonitors = numberValue(value.left(1)) != 0;
            break;
        }
    }
}

/** Hands each line of the file to applyLine. CR LF, a bare LF and a bare CR each end a line. */
bool readLines(int fd)
{
    QByteArray block(64 * 1024, Qt::Uninitialized);
    QByteArray line;
    const auto endLine = [&line] {
        // Only lines with an "=" can set anything: the others need no decoding.
        if (line.contains('=')) {
            applyLine(platform::text::decode(line));
        }
        line.clear();
    };
    for (;;) {
        const ssize_t got = ::read(fd, block.data(), static_cast<size_t>(block.size()));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            break;
        }
        const char *p = block.constData();
        const char *end = p + got;
        while (p < end) {
            const char *brk = p;
            while (brk < end && *brk != '\n' && *brk != '\r') {
                ++brk;
            }
            const qsizetype room = SettingsMaxLineBytes - line.size();
            line.append(p, std::min<qsizetype>(brk - p, std::max<qsizetype>(room, 0)));
            if (brk == end) {
                break;
            }
            // A CR LF pair yields an empty line between them, which sets nothing.
            endLine();
            p = brk + 1;
        }
    }
    endLine();
    return true;
}

} // namespace

bool LoadSettings()
{
    Globals &g = globals();
    g.IniPath = utillib::WinDir() + QStringLiteral("\\Solvenna.ini");

    if (utillib::fcount(g.IniPath) < 1) {
        platform::MsgBox(QStringLiteral("Couldn't find 'Solvenna.ini' in the Windows directory"),
                         platform::MB_ICONEXCLAMATION, QStringLiteral("Error Loading"));
        return false;
    }

    // Not blocking on a FIFO; read in blocks, so that memory stays small whatever the file's size.
    const int fd
        = ::open(QFile::encodeName(platform::dos::toHost(g.IniPath)).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st { };
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !readLines(fd)) {
        if (fd >= 0) {
            ::close(fd);
        }
        // A settings file that is there but unreadable is a run-time error: report it and end.
        platform::MsgBox(QStringLiteral("Permission denied"), 16, QStringLiteral("Solvenna"));
        return false;
    }
    ::close(fd);

    if (g.Speed < 1) {
        g.Speed = 1;
    }
    return true;
}
