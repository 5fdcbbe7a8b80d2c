#pragma once

#include <QString>
#include <QTemporaryDir>

/**
 * A real 64 KiB file system (tmpfs) mounted for one test, so that a full disk
 * fails writes with ENOSPC as a user's full disk does. Needs root; a test that
 * cannot mount it fails rather than passing unseen.
 */
class SmallDisk {
public:
    SmallDisk();
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return m_mounted; }
    /** The mount point. */
    QString path() const;
    /** Fills every free byte with dd, so that the next write fails. */
    void fill() const;

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};
