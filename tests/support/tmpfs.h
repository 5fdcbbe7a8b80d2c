#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/mount.h>

/**
 * A small tmpfs mounted on a folder while the object lives: a real disk that
 * fills up. Needs root (or a mount namespace); ok() is false otherwise.
 */
class TmpfsMount {
public:
    TmpfsMount(const QString &folder, const QByteArray &options)
        : m_folder(QFile::encodeName(folder))
    {
        QDir().mkpath(folder);
        m_ok = ::mount("tmpfs", m_folder.constData(), "tmpfs", 0, options.constData()) == 0;
        m_error = errno;
    }
    ~TmpfsMount()
    {
        if (m_ok) {
            ::umount2(m_folder.constData(), MNT_DETACH);
        }
    }
    TmpfsMount(const TmpfsMount &) = delete;
    TmpfsMount &operator=(const TmpfsMount &) = delete;

    bool ok() const { return m_ok; }
    std::string why() const { return std::strerror(m_error); }

    /** Fills the file system up to its last byte with one file. */
    void fill() const
    {
        QFile f(QString::fromLocal8Bit(m_folder) + QStringLiteral("/filler"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            return;
        }
        const QByteArray block(4096, 'f');
        while (f.write(block) == block.size()) {
        }
        while (f.write("f", 1) == 1) {
        }
    }

private:
    QByteArray m_folder;
    bool m_ok = false;
    int m_error = 0;
};

#define TMPFS_OR_SKIP(fs)                                                                                              \
    if (!(fs).ok()) {                                                                                                  \
        GTEST_SKIP() << "cannot mount a tmpfs here: " << (fs).why();                                                   \
    }
