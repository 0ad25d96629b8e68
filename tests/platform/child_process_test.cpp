// Starting helper programs: the spawn helper's standard streams, and the
// test kit's tether that ends every helper a test starts with the test.
#include "platform/ChildProcess.h"
#include "tests/common/ServerProcess.h"
#include "tests/common/TetheredChild.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace {

std::string ReadAll(int fd) {
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

int ExitStatus(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SpawnProgram, GivesTheChildTheStreamsItIsHanded) {
    int in[2], out[2], err[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    const pid_t pid =
        platform::SpawnProgram({"/bin/sh", "-c", "read line; echo got $line; echo oops >&2"},
                               {.input = in[0], .output = out[1], .error = err[1]});
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::write(in[1], "hello\n", 6), 6);
    ::close(in[1]);
    EXPECT_EQ(ReadAll(out[0]), "got hello\n");
    EXPECT_EQ(ReadAll(err[0]), "oops\n");
    ::close(out[0]);
    ::close(err[0]);
    EXPECT_EQ(ExitStatus(pid), 0);
}

TEST(SpawnProgram, FailsForAProgramItCannotRun) {
    EXPECT_EQ(platform::SpawnProgram({"/nonexistent/program"}), -1);
    EXPECT_EQ(platform::SpawnProgram({"sh", "-c", "exit 0"}), -1) << "a bare name is a path";
    const pid_t found = platform::SpawnProgram({"sh", "-c", "exit 3"}, {}, true);
    ASSERT_GT(found, 0) << "looked for along PATH";
    EXPECT_EQ(ExitStatus(found), 3);
    EXPECT_EQ(platform::SpawnProgram({}), -1);
}

// A test process (a forked child here) starts a helper whose error output
// is a pipe we hold the other end of, and is then killed as a time-out
// kills it. The pipe reaches its end only when the helper is gone too; a
// helper that outlives the test would hold it for its whole 30 s.
struct Orphaning {
    const char* name;
    std::function<void()> startHelper; // in the test process
};

class HelpersDieWithTheTest : public ::testing::TestWithParam<Orphaning> {};

TEST_P(HelpersDieWithTheTest, WhenItIsKilled) {
    int watch[2];
    ASSERT_EQ(::pipe(watch), 0);
    const pid_t test = ::fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        ::close(watch[0]);
        ::dup2(watch[1], 2);
        ::close(watch[1]);
        GetParam().startHelper();
        ::raise(SIGKILL);
    }
    ::close(watch[1]);
    EXPECT_EQ(ExitStatus(test), -1) << "the test process was killed";
    pollfd p{watch[0], POLLIN, 0};
    char byte;
    const bool ended = ::poll(&p, 1, static_cast<int>(hbtest::kHangGuard.count())) == 1 &&
                       ::read(watch[0], &byte, 1) == 0;
    ::close(watch[0]);
    EXPECT_TRUE(ended) << "the helper outlived the test";
}

INSTANTIATE_TEST_SUITE_P(
    TestKit, HelpersDieWithTheTest,
    ::testing::Values(
        Orphaning{
            "ServerProcess",
            [] {
                // Left running: the test process is killed with it.
                new hbtest::ServerProcess({"sh", "-c", "echo http 1; exec sleep 120"}, {"http"});
            }},
        Orphaning{"ForkedCheck",
                  [] {
                      const pid_t parent = ::getpid();
                      if (::fork() == 0) {
                          hbtest::DieWithParent(parent);
                          ::execl("/bin/sleep", "sleep", "120", static_cast<char*>(nullptr));
                          ::_exit(127);
                      }
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
