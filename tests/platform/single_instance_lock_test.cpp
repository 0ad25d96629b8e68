#include "platform/SingleInstanceLock.h"
#include "tests/common/TetheredChild.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::SingleInstanceLock;
using Result = platform::SingleInstanceLock::Result;

namespace {

constexpr const char* kName = "Halvix_Brio-test-instance.lock";

class SingleInstanceLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/hb-lock-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("XDG_RUNTIME_DIR");
        std::string command = "rm -rf '" + root_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    std::string root_;
};

// A child process that takes the lock, tells the parent how it went through
// a pipe, and then waits to be killed (at most a minute).
pid_t StartHolder(Result& childResult) {
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        hbtest::DieWithParent(parent);
        ::close(fds[0]);
        SingleInstanceLock lock(kName);
        char result = static_cast<char>(lock.Acquire());
        if (::write(fds[1], &result, 1) != 1)
            ::_exit(1);
        ::sleep(60);
        ::_exit(0);
    }
    ::close(fds[1]);
    char result = -1;
    if (pid < 0 || ::read(fds[0], &result, 1) != 1)
        result = static_cast<char>(Result::Failed);
    ::close(fds[0]);
    childResult = static_cast<Result>(result);
    return pid;
}

void Kill(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

TEST_F(SingleInstanceLockTest, SecondProcessIsRefusedUntilTheHolderDies) {
    Result childResult = Result::Failed;
    pid_t holder = StartHolder(childResult);
    ASSERT_GT(holder, 0);
    ASSERT_EQ(childResult, Result::Acquired);

    SingleInstanceLock second(kName);
    EXPECT_EQ(second.Acquire(), Result::HeldElsewhere);
    EXPECT_FALSE(second.IsHeld());
    EXPECT_EQ(second.Path(), root_ + "/" + kName);

    Kill(holder);
    EXPECT_EQ(second.Acquire(), Result::Acquired);
    EXPECT_TRUE(second.IsHeld());
    EXPECT_EQ(second.Acquire(), Result::Acquired);
    struct stat st {};
    ASSERT_EQ(::stat(second.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Now this process holds it: another process is refused.
    pid_t refused = StartHolder(childResult);
    ASSERT_GT(refused, 0);
    EXPECT_EQ(childResult, Result::HeldElsewhere);
    Kill(refused);
}

TEST_F(SingleInstanceLockTest, ReleasedOnDestructionAndNotInheritedByStartedPrograms) {
    pid_t program = -1;
    {
        SingleInstanceLock first(kName);
        ASSERT_EQ(first.Acquire(), Result::Acquired);
        SingleInstanceLock sameProcess(kName);
        EXPECT_EQ(sameProcess.Acquire(), Result::HeldElsewhere);
        // A program started while the lock is held (as the upgrade program
        // is) must not keep it after this process lets go.
        // The pipe's write end closes on exec: reading up to its end waits
        // until the child is the started program.
        int started[2];
        ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
        const pid_t parent = ::getpid();
        program = ::fork();
        if (program == 0) {
            hbtest::DieWithParent(parent);
            ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(program, 0);
        ::close(started[1]);
        char byte;
        EXPECT_EQ(::read(started[0], &byte, 1), 0);
        ::close(started[0]);
    }
    SingleInstanceLock next(kName);
    EXPECT_EQ(next.Acquire(), Result::Acquired);
    Kill(program);
}

TEST_F(SingleInstanceLockTest, BadNameOrNoFolderFails) {
    SingleInstanceLock slash("a/b.lock");
    EXPECT_EQ(slash.Acquire(), Result::Failed);
    SingleInstanceLock empty("");
    EXPECT_EQ(empty.Acquire(), Result::Failed);
}

} // namespace
