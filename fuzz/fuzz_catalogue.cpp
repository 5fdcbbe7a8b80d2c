// The catalogue reader and writer (File2List, List2File): whatever the file
// holds, File2List gives what a plain reading of its documented rule gives (LF
// or CR LF ends a line, no entry for a final line end, lines and line lengths
// capped), and what List2File writes of those entries reads back the same.
//
// The first input byte chooses a padding put before the rest, so that short
// inputs also reach the reader's block boundary and its line length cap.
#include "components/utillib/utillib.h"
#include "fuzzhome.h"
#include "platform/files/textfile.h"

#include <QListWidget>

namespace {

const QString Catalogue = QStringLiteral("C:\\SOLVENNA\\IMAGES\\SOLVENNA.DAT");
const QString Copy = QStringLiteral("C:\\SOLVENNA\\IMAGES\\COPY.DAT");
constexpr qsizetype Block = 64 * 1024; // the reader's block size

QByteArray padding(quint8 mode, quint8 amount)
{
    // Most inputs go unpadded, for speed. The line cap is left to the unit
    // tests: tens of thousands of entries cost a third of a second an input.
    switch (mode % 8) {
    case 6: {
        // Long lines up to just before a block boundary, the input's first line crossing it.
        const QByteArray line = QByteArray(1000, 'x') + "\r\n";
        const qsizetype length = Block - amount % 64;
        QByteArray pad = line.repeated(length / line.size());
        return pad + QByteArray(length - pad.size(), 'y');
    }
    case 7:
        // A line longer than the length cap, ending near its limit.
        return QByteArray(utillib::CatalogueMaxLineBytes - 4 + amount % 8, 'L');
    default:
        return {};
    }
}

/** The lines of bytes by the documented rule, read the plain way. */
QStringList expectedLines(const QByteArray &bytes)
{
    QStringList lines;
    qsizetype start = 0;
    while (start < bytes.size() && lines.size() < utillib::CatalogueMaxLines) {
        const qsizetype nl = bytes.indexOf('\n', start);
        QByteArray line = bytes.mid(start, (nl < 0 ? bytes.size() : nl) - start);
        if (nl >= 0 && line.endsWith('\r')) {
            line.chop(1);
        }
        lines.append(platform::text::decode(line.left(utillib::CatalogueMaxLineBytes)));
        start = nl < 0 ? bytes.size() : nl + 1;
    }
    return lines;
}

QStringList entries(const QListWidget &list)
{
    QStringList texts;
    for (int i = 0; i < list.count(); ++i) {
        texts.append(list.item(i)->text());
    }
    return texts;
}

QString firstDifference(const QStringList &got, const QStringList &wanted)
{
    for (qsizetype i = 0; i < qMin(got.size(), wanted.size()); ++i) {
        if (got[i] != wanted[i]) {
            return QStringLiteral("entry %1 is \"%2\", should be \"%3\"").arg(i).arg(got[i], wanted[i]);
        }
    }
    return QStringLiteral("%1 entries, should be %2").arg(got.size()).arg(wanted.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzhome::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzzhome::bytes(data, size);
    const QByteArray bytes = size >= 2 ? padding(data[0], data[1]) + input.mid(2) : input;
    fuzzhome::write(QStringLiteral("c/solvenna/images/Solvenna.dat"), bytes);

    QListWidget list;
    list.addItem(QStringLiteral("left from before"));
    const int read = utillib::File2List(&list, Catalogue);
    const QStringList got = entries(list);
    const QStringList wanted = expectedLines(bytes);
    if (read != got.size() || got != wanted) {
        fuzzhome::fail("File2List reads the lines of the documented rule",
                       QStringLiteral("returned %1; ").arg(read) + firstDifference(got, wanted));
    }

    // Lines cut at the length cap may end inside a character; only whole entries must come back.
    QListWidget whole;
    for (const QString &entry : got) {
        if (platform::text::encode(entry).size() <= utillib::CatalogueMaxLineBytes) {
            whole.addItem(entry);
        }
    }
    if (utillib::List2File(&whole, Copy, 0) != whole.count()) {
        fuzzhome::fail("List2File writes every entry", QStringLiteral("%1 entries").arg(whole.count()));
    }
    QListWidget again;
    utillib::File2List(&again, Copy);
    if (entries(again) != entries(whole)) {
        fuzzhome::fail("what List2File writes, File2List reads back", firstDifference(entries(again), entries(whole)));
    }
    return 0;
}
