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
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <string_view>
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

constexpr int KeyCount = 8;
const char *const Keys[KeyCount]
    = {"IMG_DIR", "MAIN_DIR", "CD_DIR", "STYLE", "SPEED", "SOUND", "FILL_SCREEN", "ALL_MONITORS"};

/** Sets the value of key `index` (of Keys) from a line that contains both the key and an "=". */
void applyKey(const QString &line, int index)
{
    const qsizetype eq = line.indexOf(u'=');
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

bool startsWith(const char *p, const char *end, std::string_view text)
{
    return static_cast<size_t>(end - p) >= text.size() && std::memcmp(p, text.data(), text.size()) == 0;
}

/**
 * The keys (a bit for each index of Keys) of a line that contains an "=";
 * 0 for a line without one. Keys and "=" are ASCII, which both decodings of
 * platform::text keep byte for byte, so the raw bytes answer as the decoded
 * line would.
 */
unsigned keysOf(const char *begin, const char *end)
{
    unsigned found = 0;
    bool equals = false;
    for (const char *p = begin; p < end; ++p) {
        switch (*p) {
        case '=':
            equals = true;
            break;
        case '_':
            if (startsWith(p + 1, end, "DIR")) {
                const qsizetype before = p - begin;
                if (before >= 3 && std::memcmp(p - 3, "IMG", 3) == 0) {
                    found |= 1u << 0;
                }
                if (before >= 4 && std::memcmp(p - 4, "MAIN", 4) == 0) {
                    found |= 1u << 1;
                }
                if (before >= 2 && std::memcmp(p - 2, "CD", 2) == 0) {
                    found |= 1u << 2;
                }
            }
            break;
        case 'S':
            if (startsWith(p + 1, end, "TYLE")) {
                found |= 1u << 3;
            } else if (startsWith(p + 1, end, "PEED")) {
                found |= 1u << 4;
            } else if (startsWith(p + 1, end, "OUND")) {
                found |= 1u << 5;
            }
            break;
        case 'F':
            if (startsWith(p + 1, end, "ILL_SCREEN")) {
                found |= 1u << 6;
            }
            break;
        case 'A':
            if (startsWith(p + 1, end, "LL_MONITORS")) {
                found |= 1u << 7;
            }
            break;
        default:
            break;
        }
    }
    return equals ? found : 0;
}

/**
 * The last line of each key. A key's value depends on its last line alone, so
 * only those lines are decoded, once the whole file is read; each is kept to
 * at most SettingsMaxLineBytes bytes.
 */
struct LastLines {
    std::string lines[KeyCount];
    bool seen[KeyCount] = {};

    void take(const char *begin, const char *end)
    {
        const unsigned keys = keysOf(begin, end);
        for (int i = 0; keys != 0 && i < KeyCount; ++i) {
            if (keys & (1u << i)) {
                lines[i].assign(begin, end);
                seen[i] = true;
            }
        }
    }

    void apply() const
    {
        for (int i = 0; i < KeyCount; ++i) {
            if (seen[i]) {
                applyKey(platform::text::decode(QByteArrayView(lines[i].data(), qsizetype(lines[i].size()))), i);
            }
        }
    }
};

/** Where the line starting at p ends: its CR or LF, or end. */
const char *lineEnd(const char *p, const char *end)
{
    while (p < end && *p != '\n' && *p != '\r') {
        ++p;
    }
    return p;
}

/**
 * Hands each line of the file to last. CR LF, a bare LF and a bare CR each end
 * a line. A line wholly inside a block is looked at where it lies; only a line
 * that runs across blocks is gathered, up to SettingsMaxLineBytes bytes.
 */
bool readLines(int fd, LastLines &last)
{
    constexpr qsizetype BlockBytes = 64 * 1024;
    const std::unique_ptr<char[]> block(new char[BlockBytes]);
    std::string carried; // the start of a line that runs on past its block
    bool carrying = false;
    for (;;) {
        const ssize_t got = ::read(fd, block.get(), static_cast<size_t>(BlockBytes));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            break;
        }
        const char *p = block.get();
        const char *end = p + got;
        while (p < end) {
            const char *brk = lineEnd(p, end);
            if (carrying || brk == end) {
                const size_t room = SettingsMaxLineBytes - carried.size();
                carried.append(p, std::min(static_cast<size_t>(brk - p), room));
                carrying = true;
                if (brk == end) {
                    break;
                }
                last.take(carried.data(), carried.data() + carried.size());
                carried.clear();
                carrying = false;
            } else {
                last.take(p, p + std::min<qsizetype>(brk - p, SettingsMaxLineBytes));
            }
            // A CR LF pair yields an empty line between them, which sets nothing.
            p = brk + 1;
        }
    }
    if (carrying) {
        last.take(carried.data(), carried.data() + carried.size());
    }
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
    LastLines last;
    const bool read = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && readLines(fd, last);
    // What was read before a failure counts, as it would line by line.
    last.apply();
    if (!read) {
        if (fd >= 0) {
            ::close(fd);
        }
        // A settings file that is there but unreadable is a run-time error: report it and end.
        platform::MsgBox(QStringLiteral("Permission denied"), platform::MB_ICONSTOP, QStringLiteral("Solvenna"));
        return false;
    }
    ::close(fd);

    if (g.Speed < 1) {
        g.Speed = 1;
    }
    return true;
}
