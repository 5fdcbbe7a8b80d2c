/*
 * Finds three neighbouring ids that neither the user nor the group database knows, and runs
 * callbacks under them in forked children. The constructor's search fixes the ids once; runAs then
 * changes identity in the child alone, so the test process stays root.
 */
#include "users.h"

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool idFree(uid_t id)
{
    return ::getpwuid(id) == nullptr && ::getgrgid(static_cast<gid_t>(id)) == nullptr;
}

} // namespace

SharedGroup::SharedGroup()
{
    if (::geteuid() != 0) {
        return;
    }
    // Three ids in a row, each free as user and as group id.
    for (uid_t base = 47000; base < 48000; base += 3) {
        // If the first try succeeds, the group is 47000 and the users are 47001 and 47002.
        if (idFree(base) && idFree(base + 1) && idFree(base + 2)) {
            m_group = static_cast<gid_t>(base);
            m_first = base + 1;
            m_second = base + 2;
            m_ok = true;
            return;
        }
    }
}

int SharedGroup::runAs(uid_t user, const std::function<int()> &fn) const
{
    const pid_t child = ::fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        const gid_t groups[] = {m_group};
        // The order matters: setgroups and setgid need root's privileges, which setuid gives up
        // for good.
        if (::setgroups(1, groups) != 0 || ::setgid(static_cast<gid_t>(user)) != 0 || ::setuid(user) != 0) {
            ::_exit(255);
        }
        ::_exit(fn() & 0xff);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255) {
        return -1;
    }
    return WEXITSTATUS(status);
}

void dropReadOverride()
{
    // Root's exec keeps only the capabilities of the bounding set.
    if (::geteuid() == 0) {
        ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
        ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
    }
}
