// Ending processes of the program's own: real children, one that ends when
// asked and one that ignores the request, and the tree they make.
#include "platform/process_end.h"
#include "platform/process_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// A shell child that runs script and has said "ready" once it is set up (a
// trap set), so that what the test sends meets it as it is meant to be.
class Child {
public:
    explicit Child(const std::string& script) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::string shell = "/bin/sh", flag = "-c", body = script;
        char* argv[] = {shell.data(), flag.data(), body.data(), nullptr};
        if (posix_spawn(&pid_, "/bin/sh", &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        char ready[6] = {};
        ready_ = ::read(fds[0], ready, 5) == 5 && std::string(ready) == "ready";
        ::close(fds[0]);
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    int Pid() const { return pid_; }
    bool Ready() const { return ready_; }
    // How it ended: the signal that ended it, 0 for an exit of its own.
    int EndSignal() {
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

} // namespace

TEST(ProcessEnd, AskedFirstKilledWhenDeafAndCountedSo) {
    const struct {
        const char* script;
        std::chrono::milliseconds politeWait; // a bound only: the deaf one needs it
        int asked, killed, endSignal;
    } cases[] = {
        {"echo ready; exec sleep 1000", std::chrono::seconds(30), 1, 0, SIGTERM},
        {"trap '' TERM; echo ready; exec sleep 1000", std::chrono::milliseconds(300), 0, 1,
         SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        Child child(c.script);
        ASSERT_TRUE(child.Ready());
        const korvi::ProcessesEnded ended =
            korvi::EndProcesses({child.Pid()}, c.politeWait, std::chrono::seconds(30));
        EXPECT_EQ(ended.asked, c.asked);
        EXPECT_EQ(ended.killed, c.killed);
        EXPECT_EQ(ended.left, 0);
        EXPECT_EQ(child.EndSignal(), c.endSignal);
    }
}

// A process that has gone before it is asked is no error and counts as none.
TEST(ProcessEnd, AProcessAlreadyGoneIsNoneToEnd) {
    Child child("echo ready");
    ASSERT_TRUE(child.Ready());
    const int pid = child.Pid();
    EXPECT_EQ(child.EndSignal(), 0);
    const korvi::ProcessesEnded ended =
        korvi::EndProcesses({pid}, std::chrono::seconds(1), std::chrono::seconds(1));
    EXPECT_EQ(ended.asked + ended.killed + ended.left, 0);
}

// The tree under a process: children and their children, none besides.
TEST(ProcessEnd, DescendantsAreTheWholeTreeUnderTheProcess) {
    Child child("sleep 1000 & echo ready; wait");
    ASSERT_TRUE(child.Ready());
    const std::vector<int> mine = korvi::ProcessDescendants(static_cast<int>(::getpid()));
    ASSERT_NE(std::find(mine.begin(), mine.end(), child.Pid()), mine.end());
    const std::vector<int> its = korvi::ProcessDescendants(child.Pid());
    ASSERT_EQ(its.size(), 1u);
    EXPECT_EQ(korvi::ProcessCommand(its[0]), "sleep");
    EXPECT_NE(std::find(mine.begin(), mine.end(), its[0]), mine.end());
    const korvi::ProcessesEnded ended =
        korvi::EndProcesses(its, std::chrono::seconds(30), std::chrono::seconds(30));
    EXPECT_EQ(ended.asked, 1);
    EXPECT_EQ(child.EndSignal(), 0); // its shell's wait ends with the sleep
}
