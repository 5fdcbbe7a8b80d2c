#pragma once

#include <functional>

#include <sys/types.h>

/**
 * Two unprivileged users who share a group, as the kernel sees them: user and
 * group ids that no account or group on this machine has. Only root can act
 * as them; ok() is false otherwise, or when no free ids are found.
 */
class SharedGroup {
public:
    SharedGroup();

    bool ok() const { return m_ok; }
    uid_t first() const { return m_first; }
    uid_t second() const { return m_second; }
    gid_t group() const { return m_group; }

    /**
     * Runs fn in a forked child as user (its own primary group, the shared group
     * as its supplementary one). @return fn's result (0 to 255), or -1 when the
     * child could not become the user or did not end normally.
     */
    int runAs(uid_t user, const std::function<int()> &fn) const;

private:
    uid_t m_first = 0;
    uid_t m_second = 0;
    gid_t m_group = 0;
    bool m_ok = false;
};

#define SHARED_GROUP_OR_SKIP(users)                                                                                    \
    if (!(users).ok()) {                                                                                               \
        GTEST_SKIP() << "needs root and free user ids to act as two users";                                            \
    }

/**
 * For QProcess::setChildProcessModifier: a child of root loses, at its exec,
 * the capabilities by which root reads and searches any file whatever its mode
 * (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), so that a file of mode 0 is as
 * unreadable to the program as to any user. For other users nothing changes:
 * mode 0 is unreadable to them anyway.
 */
void dropReadOverride();
