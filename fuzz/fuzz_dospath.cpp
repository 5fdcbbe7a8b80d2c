// The DOS path mapping: whatever a DOS path holds ("..", ".", links in the
// folders it names, separators of both kinds, odd characters), its host path
// lies inside its drive's folder, and stays inside the Solvenna home once the
// host has followed every link. The home's links here all point inside it, as
// a drive link may; one pointing out is its owner's own choice.
#include "fuzzhome.h"
#include "platform/win16/dospath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

void makeFixture()
{
    fuzzhome::write(QStringLiteral("c/windows/Solvenna.ini"), "IMG_DIR=C:\\SOLVENNA\\IMAGES\r\n");
    fuzzhome::write(QStringLiteral("c/solvenna/images/SLV0001.SVB"), "x");
    fuzzhome::write(QStringLiteral("c/solvenna/images/Slv0002.svb"), "x");
    QDir().mkpath(fuzzhome::file(QStringLiteral("c/Mixed Case/deeper")));
    QDir().mkpath(fuzzhome::file(QStringLiteral("E")));
    const auto link = [](const QString &target, const QString &name) {
        if (!QFile::link(target, fuzzhome::file(name))) {
            fuzzhome::fail("the fixture's links can be made", name);
        }
    };
    link(QStringLiteral(".."), QStringLiteral("c/up"));                           // the home itself
    link(QStringLiteral("."), QStringLiteral("c/self"));                          // its own folder
    link(QStringLiteral("../../.."), QStringLiteral("c/solvenna/images/top"));    // the home, from deep inside
    link(fuzzhome::file(QStringLiteral("c/solvenna")), QStringLiteral("c/abs"));  // absolute, inside
    link(QStringLiteral("loop"), QStringLiteral("c/loop"));                       // never resolves
    link(QStringLiteral("c"), QStringLiteral("d"));                               // a drive that is a link
}

bool hasDrive(const QString &path)
{
    return path.size() >= 2 && path[1] == u':' && path[0].isLetter() && path[0].unicode() < 128;
}

bool isDosPath(const QString &path)
{
    return hasDrive(path) || path.startsWith(u'\\');
}

/** A path that starts with a backslash lies on drive C. */
QChar driveOf(const QString &dosPath)
{
    return hasDrive(dosPath) ? dosPath[0] : QChar(u'C');
}

bool inside(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder + u'/');
}

/** The path as the host sees it: its deepest existing part with every link followed, then the rest. */
QString physical(const QString &hostPath)
{
    QString existing = hostPath;
    QString rest;
    while (!existing.isEmpty() && existing != u"/" && !QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(u'/');
        rest = existing.mid(slash) + rest;
        existing = existing.left(slash);
    }
    return QFileInfo(existing.isEmpty() ? QStringLiteral("/") : existing).canonicalFilePath() + rest;
}

/** Printable form for a report: non-ASCII and control characters as \uXXXX. */
QString shown(const QString &s)
{
    QString out;
    for (const QChar c : s) {
        out += (c.unicode() >= 0x20 && c.unicode() < 0x7F) ? QString(c)
                                                           : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
    }
    return out;
}

void checkInside(const QString &dosPath, const QString &hostPath, const char *what)
{
    const QString drive = platform::dos::driveFolder(driveOf(dosPath));
    const QString detail = QStringLiteral("DOS path %1\nhost path %2").arg(shown(dosPath), shown(hostPath));
    if (!inside(hostPath, drive)) {
        fuzzhome::fail(what, detail + QStringLiteral("\nis not inside the drive folder ") + drive);
    }
    QString below = hostPath.mid(drive.size());
    if (below.endsWith(u'/')) {
        below.chop(1);
    }
    const QStringList parts = below.split(u'/');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (parts[i].isEmpty() || parts[i] == u"." || parts[i] == u"..") {
            fuzzhome::fail(what, detail + QStringLiteral("\nholds an empty, \".\" or \"..\" component"));
        }
    }
    const QString real = physical(hostPath);
    if (!inside(real, fuzzhome::canonicalPath())) {
        fuzzhome::fail(what, detail + QStringLiteral("\nreaches %1 outside the home").arg(shown(real)));
    }
}

void checkDosPath(const QString &dosPath)
{
    checkInside(dosPath, platform::dos::toHost(dosPath), "toHost keeps a DOS path inside its drive");
    const QStringList files = platform::dos::matchFiles(dosPath);
    for (const QString &file : files) {
        checkInside(dosPath, file, "matchFiles finds only files inside the drive");
        if (!QFileInfo(file).isFile()) {
            fuzzhome::fail("matchFiles finds only files", shown(dosPath) + QStringLiteral(" gave ") + shown(file));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzhome::start();
    makeFixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The program's text files are 8-bit Latin-1: every byte is one character.
    const QString input = QString::fromLatin1(fuzzhome::bytes(data, size));
    if (isDosPath(input)) {
        checkDosPath(input);
    }
    // The forms the program builds: a value after a drive, and a catalogue name after the image folder.
    checkDosPath(QStringLiteral("C:") + input);
    checkDosPath(QStringLiteral("C:\\SOLVENNA\\IMAGES\\") + input);
    return 0;
}
