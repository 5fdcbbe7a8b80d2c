#include "fuzzhome.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace fuzzhome {
namespace {

QTemporaryDir *home = nullptr;

// Qt's warnings about odd file names (a NUL inside, say) would flood the
// output at thousands of inputs a second; only fatal messages remain.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        std::abort();
    }
}

} // namespace

void start()
{
    if (home) {
        return;
    }
    qInstallMessageHandler(quietMessages);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("SOLVENNA_TRACE");
    qputenv("SOLVENNA_AUTOANSWER", "1");
    // Deliberately never deleted: the fuzz targets use both until the process ends.
    static int argc = 1;
    static char name[] = "solvenna-fuzz";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);

    home = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/solvenna-fuzz-XXXXXX"));
    if (!home->isValid()) {
        fail("a temporary home can be made", home->errorString());
    }
    QDir().mkpath(file(QStringLiteral("c/windows")));
    QDir().mkpath(file(QStringLiteral("c/solvenna/images")));
    qputenv("SOLVENNA_HOME", QFile::encodeName(path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path()));
    // The home goes when the process ends normally; after a crash the caller's
    // temporary folder keeps it.
    std::atexit([] { delete home; });
}

QString path()
{
    return home->path();
}

QString canonicalPath()
{
    return QFileInfo(path()).canonicalFilePath();
}

QString file(const QString &relative)
{
    return home->filePath(relative);
}

void write(const QString &relative, const QByteArray &bytes)
{
    const QString target = file(relative);
    QDir().mkpath(QFileInfo(target).path());
    QFile f(target);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        fail("the fixture can be written", target + QStringLiteral(": ") + f.errorString());
    }
}

QByteArray read(const QString &relative)
{
    QFile f(file(relative));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void fail(const char *property, const QString &detail)
{
    std::fprintf(stderr, "\n==== broken: %s\n%s\n", property, detail.toLocal8Bit().constData());
    std::fflush(stderr);
    std::abort();
}

} // namespace fuzzhome
