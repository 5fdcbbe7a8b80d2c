// The profile store (system.ini): whatever the file holds, writing the saver
// entry changes only what the store owns (the key's value, or a new key line
// and perhaps a new section header, and a line end on the line before them);
// every other line comes out byte for byte, the value reads back, and writing
// it again changes nothing.
#include "fuzzhome.h"
#include "platform/win16/profile.h"

#include <QList>
#include <QStringList>

namespace {

const QString Ini = QStringLiteral("system.ini");
const QString IniFile = QStringLiteral("c/windows/system.ini");
const QString Section = QStringLiteral("boot");
const QString Key = QStringLiteral("scrnsave.exe");

/** Lines with their line ends, as the store splits them. */
QList<QByteArray> lines(const QByteArray &bytes)
{
    QList<QByteArray> result;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype nl = bytes.indexOf('\n', start);
        const qsizetype end = nl < 0 ? bytes.size() : nl + 1;
        result.append(bytes.mid(start, end - start));
        start = end;
    }
    return result;
}

QByteArray withoutEnding(QByteArray line)
{
    if (line.endsWith('\n')) {
        line.chop(line.endsWith("\r\n") ? 2 : 1);
    }
    return line;
}

QString shown(const QList<QByteArray> &part)
{
    QStringList texts;
    for (const QByteArray &line : part) {
        texts.append(QString::fromLatin1(line.toPercentEncoding(" =[];.\\:")));
    }
    return QLatin1Char('[') + texts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QByteArray endingOf(const QByteArray &line)
{
    return line.endsWith("\r\n") ? QByteArrayLiteral("\r\n") : line.endsWith('\n') ? QByteArrayLiteral("\n") : QByteArray();
}

/** A line that the store adds: the section header or the key line, with a line end. */
bool isAddedLine(const QByteArray &line, const QString &value)
{
    const QByteArray text = withoutEnding(line);
    return !endingOf(line).isEmpty() && (text == "[boot]" || text == "scrnsave.exe=" + value.toLatin1());
}

/**
 * Empty when after is before, or differs from it only where the store may change it:
 * the value of one key line (its text up to the "=" and its line end stay), or
 * new lines (the header, the key) after a line that keeps its bytes and may
 * gain a line end.
 */
QString unownedChange(const QList<QByteArray> &before, const QList<QByteArray> &after, const QString &value)
{
    qsizetype head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head]) {
        ++head;
    }
    qsizetype tail = 0;
    while (tail < before.size() - head && tail < after.size() - head
           && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) {
        ++tail;
    }
    const QList<QByteArray> gone = before.mid(head, before.size() - head - tail);
    QList<QByteArray> come = after.mid(head, after.size() - head - tail);
    const QString detail = QStringLiteral("lines %1 became %2").arg(shown(gone), shown(come));

    if (gone.isEmpty() && come.isEmpty()) {
        return {}; // the key held the value already
    }

    if (gone.size() == 1 && come.size() == 1) {
        const QByteArray old = gone[0];
        const qsizetype eq = old.indexOf('=');
        if (eq >= 0 && come[0] == old.left(eq + 1) + value.toLatin1() + endingOf(old)) {
            return {}; // the key line, its value changed
        }
    }
    // The line before the new ones keeps its bytes and may gain a line end
    // (a CR at its end then becomes part of a CR LF).
    const auto gainedEnd = [](const QByteArray &old, const QByteArray &now) {
        const QByteArray added = now.mid(old.size());
        return endingOf(old).isEmpty() && now.startsWith(old) && (added == "\n" || added == "\r\n");
    };
    if (gone.size() == 1 && !come.isEmpty() && gainedEnd(gone[0], come[0])) {
        come.removeFirst();
    } else if (!gone.isEmpty()) {
        return detail;
    }
    if (come.isEmpty() || come.size() > 2) {
        return detail;
    }
    for (const QByteArray &line : std::as_const(come)) {
        if (!isAddedLine(line, value)) {
            return detail;
        }
    }
    return {};
}

void writeAndCheck(const QByteArray &before, const QString &value)
{
    if (platform::WritePrivateProfileString(Section, Key, value, Ini) == 0) {
        fuzzhome::fail("the saver entry can be written", QString::fromLatin1(before.toPercentEncoding()));
    }
    const QByteArray after = fuzzhome::read(IniFile);
    const QString change = unownedChange(lines(before), lines(after), value);
    if (!change.isEmpty()) {
        fuzzhome::fail("a write changes only what the store owns", change);
    }
    QString buffer;
    platform::GetPrivateProfileString(Section, Key, QStringLiteral("(none)"), buffer, 256, Ini);
    if (buffer != value) {
        fuzzhome::fail("the written value reads back",
                       QStringLiteral("wrote \"%1\", read \"%2\" from %3")
                           .arg(value, buffer, QString::fromLatin1(after.toPercentEncoding())));
    }
    if (platform::WritePrivateProfileString(Section, Key, value, Ini) == 0 || fuzzhome::read(IniFile) != after) {
        fuzzhome::fail("writing the same value again changes nothing", QString::fromLatin1(after.toPercentEncoding()));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzhome::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray before = fuzzhome::bytes(data, size);
    fuzzhome::write(IniFile, before);
    QString buffer;
    platform::GetPrivateProfileString(Section, Key, QString(), buffer, 256, Ini);
    // The two values the program writes: this saver, and none.
    writeAndCheck(before, QStringLiteral("C:\\WINDOWS\\SSSOLVEN.SCR"));
    writeAndCheck(fuzzhome::read(IniFile), QString());
    return 0;
}
