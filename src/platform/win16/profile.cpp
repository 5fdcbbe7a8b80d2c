#include "platform/win16/profile.h"

#include "platform/files/savefile.h"
#include "platform/files/textfile.h"
#include "platform/process/trace.h"
#include "platform/win16/dospath.h"

#include <QFile>

#include <algorithm>
#include <optional>
#include <utility>

namespace platform {
namespace {

/** One line of an INI file: its text without the line break, and the break itself ("\r\n", "\n" or none). */
struct Line {
    QByteArray text;
    QByteArray ending;
};

/** Where a key sits in the file, or where it would be added. */
struct Lookup {
    std::optional<qsizetype> section; ///< line of the section header
    std::optional<qsizetype> key;     ///< line of the key inside that section
    qsizetype lastFilled = -1;        ///< last non-empty line of the section
};

const QByteArray crlf = QByteArrayLiteral("\r\n");
const QByteArray lf = QByteArrayLiteral("\n");

/** Host path of an INI file: a bare name lives in the Windows directory. */
QString iniHostPath(const QString &file)
{
    const bool bare = !file.contains(u'\\') && !file.contains(u'/') && !file.contains(u':');
    return dos::toHost(bare ? dos::windowsDir() + u'\\' + file : file);
}

QList<Line> splitLines(const QByteArray &bytes)
{
    QList<Line> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype nl = bytes.indexOf('\n', start);
        if (nl < 0) {
            lines.append({bytes.mid(start), {}});
            break;
        }
        const bool cr = nl > start && bytes[nl - 1] == '\r';
        const qsizetype end = cr ? nl - 1 : nl;
        lines.append({bytes.mid(start, end - start), bytes.mid(end, nl + 1 - end)});
        start = nl + 1;
    }
    return lines;
}

/** The line end for new lines: the one most lines of the file use; CR LF for a file without line ends. */
QByteArray lineEndOf(const QList<Line> &lines)
{
    qsizetype lfOnly = 0;
    qsizetype crlfs = 0;
    for (const Line &line : lines) {
        if (line.ending == lf) {
            ++lfOnly;
        } else if (!line.ending.isEmpty()) {
            ++crlfs;
        }
    }
    return lfOnly > crlfs ? lf : crlf;
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

/** Strips spaces and tabs only: QString::trimmed would also eat Latin-1 0xA0 and form feeds. */
QString stripBlanks(QStringView s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isBlank(s[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(s[end - 1])) {
        --end;
    }
    return s.sliced(begin, end - begin).toString();
}

/** The name of a section header line, or nothing when the line is not one. */
std::optional<QString> sectionName(const QString &text)
{
    const QString s = stripBlanks(text);
    if (!s.startsWith(u'[')) {
        return std::nullopt;
    }
    const qsizetype close = s.indexOf(u']');
    return stripBlanks(QStringView(s).sliced(1, (close < 0 ? s.size() : close) - 1));
}

Lookup find(const QList<Line> &lines, const QString &section, const QString &key)
{
    Lookup found;
    bool inside = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString text = text::decode(lines[i].text);
        if (const auto name = sectionName(text)) {
            // Only the first section of a name counts, as with the Windows functions.
            if (found.section) {
                if (inside) {
                    break;
                }
                continue;
            }
            inside = name->compare(section, Qt::CaseInsensitive) == 0;
            if (inside) {
                found.section = i;
                found.lastFilled = i;
            }
            continue;
        }
        if (!inside) {
            continue;
        }
        const QString stripped = stripBlanks(text);
        if (stripped.isEmpty()) {
            continue;
        }
        found.lastFilled = i;
        const qsizetype eq = text.indexOf(u'=');
        if (stripped.startsWith(u';') || eq < 0) {
            continue;
        }
        if (!found.key && stripBlanks(QStringView(text).first(eq)).compare(key, Qt::CaseInsensitive) == 0) {
            found.key = i;
        }
    }
    return found;
}

/** The value of a key line: after the first "=", blanks stripped, one pair of enclosing quotes removed. */
QString valueOf(const Line &line)
{
    const QString text = text::decode(line.text);
    QString value = stripBlanks(QStringView(text).sliced(text.indexOf(u'=') + 1));
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"')) {
        value = value.sliced(1, value.size() - 2);
    }
    return value;
}

void traceCall(const char *op, const QString &file, const QString &section, const QString &key, const QString &value,
               int result)
{
    if (!trace::enabled()) {
        return;
    }
    trace::event("profile", {{QStringLiteral("op"), QString::fromLatin1(op)},
                             {QStringLiteral("file"), file},
                             {QStringLiteral("section"), section},
                             {QStringLiteral("key"), key},
                             {QStringLiteral("value"), value},
                             {QStringLiteral("result"), result}});
}

} // namespace

QString profileValue(const QString &section, const QString &key, const QString &def, const QString &file)
{
    QFile f(iniHostPath(file));
    if (f.open(QIODevice::ReadOnly)) {
        const QList<Line> lines = splitLines(f.readAll());
        const Lookup found = find(lines, section, key);
        if (found.key) {
            return valueOf(lines[*found.key]);
        }
    }
    return def;
}

int GetPrivateProfileString(const QString &section, const QString &key, const QString &def, QString &buffer, int size,
                            const QString &file)
{
    buffer = profileValue(section, key, def, file).left(qMax(size - 1, 0));
    const int copied = static_cast<int>(buffer.size());
    traceCall("get", file, section, key, buffer, copied);
    return copied;
}

bool hasControlCharacter(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

int WritePrivateProfileString(const QString &section, const QString &key, const QString &value, const QString &file,
                              QString *why)
{
    const auto failed = [&](const QString &reason) {
        if (why) {
            *why = reason;
        }
        traceCall("write", file, section, key, value, 0);
        return 0;
    };
    const std::pair<const char *, const QString *> parts[] = {{"section", &section}, {"key", &key}, {"value", &value}};
    for (const auto &[what, text] : parts) {
        if (hasControlCharacter(*text)) {
            return failed(QStringLiteral("the %1 holds a control character").arg(QString::fromLatin1(what)));
        }
    }
    const QString path = iniHostPath(file);
    QList<Line> lines;
    {
        QFile f(path);
        if (f.exists() && !f.open(QIODevice::ReadOnly)) {
            return failed(QStringLiteral("%1 cannot be read: %2").arg(path, f.errorString()));
        }
        lines = splitLines(f.isOpen() ? f.readAll() : QByteArray());
    }

    const Lookup found = find(lines, section, key);
    if (found.key) {
        // Keep the key's own spelling and spacing; only the value changes.
        Line &line = lines[*found.key];
        const QByteArray keyPart = line.text.left(line.text.indexOf('=') + 1);
        line.text = text::encode(QString(text::decode(keyPart) + value));
    } else {
        const QByteArray ending = lineEndOf(lines);
        const qsizetype after = found.section ? found.lastFilled : lines.size() - 1;
        if (after >= 0 && lines[after].ending.isEmpty()) {
            lines[after].ending = ending;
        }
        QList<Line> added;
        if (!found.section) {
            added.append({text::encode(QString(u'[' + section + u']')), ending});
        }
        added.append({text::encode(QString(key + u'=' + value)), ending});
        for (qsizetype i = 0; i < added.size(); ++i) {
            lines.insert(after + 1 + i, added[i]);
        }
    }

    QByteArray bytes;
    for (const Line &line : std::as_const(lines)) {
        bytes += line.text + line.ending;
    }
    QString saveError;
    if (!saveFileAtomically(path, bytes, &saveError)) {
        return failed(saveError);
    }
    traceCall("write", file, section, key, value, 1);
    return 1;
}

} // namespace platform
