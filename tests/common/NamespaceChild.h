// Running a check in a forked child inside a network namespace of its own
// with only loopback up, for tests that need fixed ports (the dial
// request's 65001 and 65123) or must keep a program off the network
// without meeting other runs on this machine. Needs root; the test is
// skipped otherwise.
#pragma once

#include "tests/common/TetheredChild.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

namespace nstest {

// A check that returns this (or this followed by the reason) makes the
// test skipped instead of failed.
inline constexpr std::string_view kSkip = "SKIP";

// Moves the calling process into a new network namespace and brings its
// loopback up.
inline bool EnterOwnNetworkNamespace() {
    if (::unshare(CLONE_NEWNET) != 0) {
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        return false;
    }
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    ::close(fd);
    return up;
}

// Runs `check` in the child; a non-empty return is the failure, reported
// by the test. The child ends with _exit.
template <typename Check> void RunInOwnNetworkNamespace(Check check) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root for a network namespace of its own";
    }
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        hbtest::DieWithParent(parent);
        ::close(pipeFds[0]);
        const std::string fault =
            EnterOwnNetworkNamespace() ? check() : std::string("no network namespace of our own");
        if (!fault.empty() && ::write(pipeFds[1], fault.data(), fault.size()) < 0) {
            ::_exit(2);
        }
        ::_exit(fault.empty() ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string fault;
    char buf[512];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0) {
        fault.append(buf, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (std::string_view(fault).substr(0, kSkip.size()) == kSkip) {
        GTEST_SKIP() << fault;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << fault;
}

} // namespace nstest
