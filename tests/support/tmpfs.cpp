/*
 * Mounts a tmpfs over a folder by system call, which needs the right to mount, and detaches it on
 * destruction. The result stays in m_ok.
 */
#include "tmpfs.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

Tmpfs::Tmpfs(const QString &folder, const QByteArray &options)
    : m_path(folder)
    , m_folder(QFile::encodeName(folder))
    , m_options(options)
{
    QDir().mkpath(folder);
    m_ok = ::mount("tmpfs", m_folder.constData(), "tmpfs", 0, m_options.constData()) == 0;
    // Taken before another call can change errno; it has a meaning only when the mount failed.
    m_error = errno;
}

Tmpfs::~Tmpfs()
{
    // MNT_DETACH succeeds even while files on the mount are open.
    if (m_ok) {
        ::umount2(m_folder.constData(), MNT_DETACH);
    }
}

std::string Tmpfs::why() const
{
    return std::strerror(m_error);
}

bool Tmpfs::makeReadOnly()
{
    // A remount ignores source and type, hence the null pointers.
    return ::mount(nullptr, m_folder.constData(), nullptr, MS_REMOUNT | MS_RDONLY, m_options.constData()) == 0;
}

bool Tmpfs::fill() const
{
    QProcess dd;
    dd.start(QStringLiteral("dd"),
             {QStringLiteral("if=/dev/zero"), QStringLiteral("of=") + m_path + QStringLiteral("/.fill"),
              QStringLiteral("bs=1024")});
    dd.waitForFinished(60000);
    return dd.readAllStandardError().contains("No space left");
}
