// The single-instance lock's name in the abstract socket namespace: held by
// another process of this user it keeps a second instance out; bound by
// another user (anyone may bind any abstract name) it is no reason not to run.
#include "platform/files/instancelock.h"
#include "support/testhome.h"
#include "support/users.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

/** Binds the abstract name and listens, as a holding instance does. @return the descriptor, or -1. */
int bindName(const QByteArray &name)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.constData(), static_cast<size_t>(name.size()));
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&address), length) != 0 || ::listen(fd, 4) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    return fd;
}

/** Whether the lock file of name in the runtime folder is held (by this process: another descriptor cannot take it). */
bool lockFileHeld(const TestHome &home, const QString &name)
{
    const int fd = ::open(QFile::encodeName(home.runtimeDir() + u'/' + name + QStringLiteral(".lock")).constData(),
                          O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

TEST(InstanceLock, TheNameHeldByThisUserKeepsASecondInstanceOut)
{
    TestHome home;
    const QString name = QStringLiteral("instance-test-own");
    const int held = bindName(platform::app::instanceSocketName(name));
    ASSERT_GE(held, 0);
    EXPECT_TRUE(platform::app::previousInstance(name));
    EXPECT_FALSE(lockFileHeld(home, name)) << "a second instance took the lock file";
    ::close(held);
}

TEST(InstanceLock, TheNameBoundByAnotherUserIsNoOtherInstance)
{
    SharedGroup users;
    SHARED_GROUP_OR_SKIP(users);
    TestHome home;
    const QString name = QStringLiteral("instance-test-squatted");
    const QByteArray socketName = platform::app::instanceSocketName(name);
    // The other user binds the name in a child that hands the socket over and
    // ends: the socket keeps the credentials it listened with.
    int pair[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const int sent = users.runAs(users.second(), [&] {
        const int fd = bindName(socketName);
        if (fd < 0) {
            return 1;
        }
        char byte = 0;
        iovec data{&byte, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr *header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
        return ::sendmsg(pair[1], &message, 0) == 1 ? 0 : 1;
    });
    ASSERT_EQ(sent, 0);
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ASSERT_EQ(::recvmsg(pair[0], &message, 0), 1);
    int squatter = -1;
    std::memcpy(&squatter, CMSG_DATA(CMSG_FIRSTHDR(&message)), sizeof(int));
    ::close(pair[0]);
    ::close(pair[1]);
    ASSERT_EQ(bindName(socketName), -1) << "the other user's socket does not hold the name";

    EXPECT_FALSE(platform::app::previousInstance(name)) << "another user's socket kept the program from running";
    EXPECT_TRUE(lockFileHeld(home, name)) << "it runs holding its lock file";
    ::close(squatter);
}

} // namespace
