/*
 * Puts a tmpfs of 64 KiB over a temporary folder with the mount program and takes it off with
 * umount. The destructor's body runs before m_dir is destroyed, so the folder is a plain one again
 * when it is removed.
 */
#include "smalldisk.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Gives -1 for a program that does not start, crashes or takes over 60 seconds, so 0 means success
// alone.
int run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, arguments);
    if (!p.waitForFinished(60000)) {
        return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

SmallDisk::SmallDisk()
{
    m_mounted = run(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                              QStringLiteral("size=64k"), QStringLiteral("tmpfs"), m_dir.path()})
                == 0;
    EXPECT_TRUE(m_mounted) << "mounting a 64 KiB tmpfs needs root";
}

SmallDisk::~SmallDisk()
{
    if (m_mounted) {
        run(QStringLiteral("umount"), {m_dir.path()});
    }
}

QString SmallDisk::path() const
{
    return m_dir.path();
}

void SmallDisk::fill() const
{
    // dd stops with "No space left on device", which is the point.
    QProcess p;
    p.start(QStringLiteral("dd"), {QStringLiteral("if=/dev/zero"), QStringLiteral("of=") + path() + QStringLiteral("/fill"),
                                   QStringLiteral("bs=4096")});
    // dd exits with an error when the disk fills as wanted, so its message decides.
    p.waitForFinished(60000);
    EXPECT_TRUE(p.readAllStandardError().contains("No space left")) << "the small disk did not fill";
}
