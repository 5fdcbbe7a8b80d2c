#pragma once

#include <QByteArray>
#include <QString>

#include <string>

/**
 * A small tmpfs mounted on a folder for as long as the object lives: a real
 * disk that fills up (ENOSPC, as on a user's full disk), or turns read-only.
 * Needs root; ok() is false otherwise and why() says why.
 */
class Tmpfs {
public:
    Tmpfs(const QString &folder, const QByteArray &options = QByteArrayLiteral("size=64k"));
    ~Tmpfs();
    Tmpfs(const Tmpfs &) = delete;
    Tmpfs &operator=(const Tmpfs &) = delete;

    bool ok() const { return m_ok; }
    std::string why() const;
    QString path() const { return m_path; }
    bool makeReadOnly();
    /** Fills every free byte with dd, so that the next write that needs room fails. @return dd reported ENOSPC. */
    bool fill() const;

private:
    QString m_path;
    QByteArray m_folder;
    QByteArray m_options;
    bool m_ok = false;
    int m_error = 0;
};

#define MOUNT_OR_SKIP(fs)                                                                                              \
    if (!(fs).ok()) {                                                                                                  \
        GTEST_SKIP() << "cannot mount a tmpfs here: " << (fs).why();                                                   \
    }
