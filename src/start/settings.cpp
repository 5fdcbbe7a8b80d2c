#include "settings.h"

#include "components/utillib/utillib.h"
#include "platform/files/readfile.h"
#include "platform/files/savefile.h"
#include "platform/files/textfile.h"
#include "platform/win16/dialogs.h"
#include "platform/win16/dospath.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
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

constexpr int KeyCount = static_cast<int>(SettingKeys.size());

/** Sets the value of key `index` (of SettingKeys) from a line that contains both the key and an "=". */
void applyKey(Settings &settings, const QString &line, int index)
{
    const qsizetype eq = line.indexOf(u'=');
    QString value = line.mid(eq + 1);
    qsizetype lead = 0;
    while (lead < value.size() && value[lead] == u' ') {
        ++lead;
    }
    value = upperCase(value.mid(lead));
    // The line, not the key, makes a folder: "SOUND_DIR=3" reads as the folder "3\", whose number is 3.
    if (line.contains(QLatin1String("_DIR"))) {
        value = folderValue(value);
    }

    const SettingKey &key = SettingKeys[static_cast<size_t>(index)];
    if (key.folder) {
        settings.*key.folder = value + QLatin1String(key.suffix);
    } else {
        settings.*key.number = numberValue(value.left(key.digits));
    }
}

/**
 * The keys (a bit for each index of SettingKeys) of a line that contains an
 * "="; 0 for a line without one. Keys and "=" are ASCII, which both decodings
 * of platform::text keep byte for byte, so the raw bytes answer as the
 * decoded line would.
 */
unsigned keysOf(const char *begin, const char *end)
{
    // One pass over the line, as a line may be long: a byte that starts some
    // key's name is compared with those names only.
    static const std::array<unsigned, 256> startingWith = [] {
        std::array<unsigned, 256> keys{};
        for (int i = 0; i < KeyCount; ++i) {
            keys[static_cast<unsigned char>(SettingKeys[static_cast<size_t>(i)].name[0])] |= 1u << i;
        }
        return keys;
    }();
    static const std::array<std::string_view, KeyCount> names = [] {
        std::array<std::string_view, KeyCount> all;
        for (int i = 0; i < KeyCount; ++i) {
            all[static_cast<size_t>(i)] = SettingKeys[static_cast<size_t>(i)].name;
        }
        return all;
    }();
    if (!std::memchr(begin, '=', static_cast<size_t>(end - begin))) {
        return 0;
    }
    unsigned found = 0;
    for (const char *p = begin; p < end; ++p) {
        for (unsigned keys = startingWith[static_cast<unsigned char>(*p)]; keys != 0; keys &= keys - 1) {
            const int i = std::countr_zero(keys);
            const std::string_view name = names[static_cast<size_t>(i)];
            if (static_cast<size_t>(end - p) >= name.size() && std::memcmp(p, name.data(), name.size()) == 0) {
                found |= 1u << i;
            }
        }
    }
    return found;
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

    void apply(Settings &settings) const
    {
        for (int i = 0; i < KeyCount; ++i) {
            if (seen[i]) {
                applyKey(settings, platform::text::decode(QByteArrayView(lines[i].data(), qsizetype(lines[i].size()))),
                         i);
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
        const qint64 got = platform::file::readBlock(fd, block.get(), BlockBytes);
        if (got < 0) {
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

bool LoadSettings(Settings &settings)
{
    settings.IniPath = utillib::WinDir() + QStringLiteral("\\Solvenna.ini");

    if (utillib::fcount(settings.IniPath) < 1) {
        platform::MsgBox(QStringLiteral("Couldn't find 'Solvenna.ini' in the Windows directory"),
                         platform::MB_ICONEXCLAMATION, QStringLiteral("Error Loading"));
        return false;
    }

    // Not blocking on a FIFO; read in blocks, so that memory stays small whatever the file's size.
    const int fd = platform::file::openRegular(platform::dos::toHost(settings.IniPath));
    LastLines last;
    const bool read = fd >= 0 && readLines(fd, last);
    // What was read before a failure counts, as it would line by line.
    last.apply(settings);
    if (!read) {
        if (fd >= 0) {
            ::close(fd);
        }
        // A settings file that is there but unreadable is a run-time error: report it and end.
        platform::MsgBox(QStringLiteral("Permission denied"), platform::MB_ICONSTOP, QStringLiteral("Solvenna"));
        return false;
    }
    ::close(fd);

    for (const SettingKey &key : SettingKeys) {
        if (key.number && settings.*key.number < key.low) {
            settings.*key.number = key.low;
        }
    }
    return true;
}

void SetSettingDefaults(Settings &settings)
{
    for (const SettingKey &key : SettingKeys) {
        if (key.number) {
            settings.*key.number = key.fallback;
        }
    }
}

namespace {

/** The bytes between the start of a line and its first "=", blanks trimmed, upper-cased. */
QByteArray lineKey(QByteArrayView line)
{
    const qsizetype eq = line.indexOf('=');
    if (eq < 0) {
        return {};
    }
    return line.first(eq).trimmed().toByteArray().toUpper();
}

/** The key written over a line keyed `key`, or null. */
const SettingKey *writtenKey(const QByteArray &key)
{
    for (const SettingKey &candidate : SettingKeys) {
        if (candidate.option && key == candidate.name) {
            return &candidate;
        }
    }
    return nullptr;
}

} // namespace

QByteArray rewriteOptionLines(const QByteArray &settings, const OptionLines &options, bool *soundReplaced,
                              MissingLines missing)
{
    unsigned replaced = 0; // a bit for each index of SettingKeys
    if (soundReplaced) {
        *soundReplaced = false;
    }
    QByteArray out;
    out.reserve(settings.size() + 16);
    qsizetype pos = 0;
    while (pos < settings.size()) {
        qsizetype end = settings.indexOf('\n', pos);
        end = end < 0 ? settings.size() : end + 1;
        const QByteArrayView whole(settings.constData() + pos, end - pos);
        // The line end stays as the line had it: CR LF, LF or none at the end of the file.
        qsizetype textLength = whole.size();
        if (textLength > 0 && whole[textLength - 1] == '\n') {
            --textLength;
            if (textLength > 0 && whole[textLength - 1] == '\r') {
                --textLength;
            }
        }
        const QByteArray key = lineKey(whole.first(textLength));
        const SettingKey *written = writtenKey(key);
        const std::optional<int> value = written ? options.*written->option : std::nullopt;
        if (value) {
            replaced |= 1u << (written - SettingKeys.data());
            if (written == &SettingKeys[SoundKey] && soundReplaced) {
                *soundReplaced = true;
            }
            out += key + '=' + QByteArray::number(*value);
            out += whole.sliced(textLength);
        } else {
            out += whole;
        }
        pos = end;
    }
    if (missing == MissingLines::Added) {
        const qsizetype firstEnd = settings.indexOf('\n');
        const QByteArray lineEnd = firstEnd > 0 && settings[firstEnd - 1] == '\r' ? "\r\n" : "\n";
        for (int i = 0; i < KeyCount; ++i) {
            const SettingKey &key = SettingKeys[static_cast<size_t>(i)];
            const std::optional<int> value = key.option ? options.*key.option : std::nullopt;
            if (!value || (replaced & (1u << i))) {
                continue;
            }
            if (!out.isEmpty() && !out.endsWith('\n')) {
                out += lineEnd;
            }
            out += QByteArray(key.name) + '=' + QByteArray::number(*value) + lineEnd;
        }
    }
    return out;
}

bool saveOptionLines(const QString &hostPath, const OptionLines &options, QString *error)
{
    // A settings file is a few hundred bytes; anything this large is not one.
    constexpr qint64 MaxSettingsBytes = 1 << 20;
    QByteArray bytes;
    if (!platform::file::readRegular(hostPath, MaxSettingsBytes, &bytes)) {
        if (error) {
            *error = QStringLiteral("%1 cannot be read").arg(hostPath);
        }
        return false;
    }
    const QByteArray rewritten = rewriteOptionLines(bytes, options, nullptr, MissingLines::Added);
    return rewritten == bytes || platform::saveFileAtomically(hostPath, rewritten, error);
}
