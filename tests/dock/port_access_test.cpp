// Why the dock's port would not open: the errno kept by the port, its kind,
// the holder of its lock and the words the window shows.
#include "dock/port_access.h"
#include "dock/ring_link.h"
#include "other_owner.h"
#include "platform/device_node_probe.h"
#include "platform/unicode.h"
#include "platform/unique_fd.h"
#include "port_denied.h"
#include "port_free.h"
#include "ringsim_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using namespace korvi;

namespace {

// The name of the group owning the file, as ls shows it.
std::string GroupOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    const group* entry = ::getgrgid(info.st_gid);
    return entry ? entry->gr_name : std::string();
}

} // namespace

TEST(PortAccess, KindOfEveryOpenError) {
    const struct {
        int error;
        PortAccess access;
    } cases[] = {
        {0, PortAccess::Ok},
        {EACCES, PortAccess::Denied},
        {EPERM, PortAccess::Denied},
        {EBUSY, PortAccess::Busy},
        {EWOULDBLOCK, PortAccess::Busy},
        {EAGAIN, PortAccess::Busy},
        {ENOENT, PortAccess::Missing},
        {ENODEV, PortAccess::Missing},
        {ENXIO, PortAccess::Missing},
        {EIO, PortAccess::Other},
        {ENOTTY, PortAccess::Other},
        {EINVAL, PortAccess::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(ClassifyOpenError(c.error), c.access);
        EXPECT_EQ(NeedsUserAction(c.access),
                  c.access == PortAccess::Denied || c.access == PortAccess::Busy);
    }
}

class PortAccessTest : public DockTest {};

TEST_F(PortAccessTest, TheLastOpenTellsWhyAndWhoHoldsThePort) {
    StartSim();
    DockPort holder;
    ASSERT_TRUE(holder.Open(Port()));
    EXPECT_EQ(holder.openError, 0);
    EXPECT_EQ(LockHolderPids(Port()), std::vector<int>{::getpid()});

    // Held: the lock (root) or the exclusive mode (anyone else) keeps a
    // second opener out, and says so.
    DockPort second;
    EXPECT_FALSE(second.Open(Port()));
    EXPECT_EQ(second.isOpen, 0);
    EXPECT_EQ(second.Access(), PortAccess::Busy) << std::strerror(second.openError);
    const RingAnswer busy = AskRing(Port());
    EXPECT_EQ(busy.access, PortAccess::Busy);
    EXPECT_FALSE(busy.Answered());

    // Let go: the next open succeeds and forgets the failure.
    holder.Close();
    EXPECT_TRUE(LockHolderPids(Port()).empty());

    // A process that locks the port through two descriptors stands on two
    // lines of /proc/locks and is still named once.
    {
        UniqueFd a(::open(Port().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        UniqueFd b(::open(Port().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        ASSERT_TRUE(a.IsOpen() && b.IsOpen()) << std::strerror(errno);
        ASSERT_EQ(::flock(a.Get(), LOCK_SH | LOCK_NB), 0) << std::strerror(errno);
        ASSERT_EQ(::flock(b.Get(), LOCK_SH | LOCK_NB), 0) << std::strerror(errno);
        EXPECT_EQ(LockHolderPids(Port()), std::vector<int>{::getpid()});
    }
    EXPECT_TRUE(LockHolderPids(Port()).empty());
    // A lock of an open file description belongs to no process (pid -1 in
    // /proc/locks): nobody is named for it.
    {
        UniqueFd port(::open(Port().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        ASSERT_TRUE(port.IsOpen()) << std::strerror(errno);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        ASSERT_EQ(::fcntl(port.Get(), F_OFD_SETLK, &lock), 0) << std::strerror(errno);
        EXPECT_TRUE(LockHolderPids(Port()).empty());
    }
    EXPECT_TRUE(second.Open(Port()));
    EXPECT_EQ(second.openError, 0);
    EXPECT_EQ(second.Access(), PortAccess::Ok);
    second.Close();
    const RingAnswer answered = AskRing(Port());
    EXPECT_EQ(answered.access, PortAccess::Ok);
    EXPECT_EQ(answered.name, "korvi");

    const struct {
        const char* path;
        PortAccess access;
    } others[] = {
        {"/dev/no-such-dock", PortAccess::Missing}, // unplugged
        {"/dev/null", PortAccess::Other},           // opens, but is no terminal
    };
    for (const auto& c : others) {
        SCOPED_TRACE(c.path);
        DockPort port;
        EXPECT_FALSE(port.Open(c.path));
        EXPECT_EQ(port.Access(), c.access) << std::strerror(port.openError);
        EXPECT_EQ(AskRing(c.path).access, c.access);
    }
}

// A program killed while it holds the port leaves it to the next one, as
// a real port does: no exclusive mode or lock of the dead program stays.
TEST_F(PortAccessTest, AProgramKilledWithThePortLeavesItFree) {
    StartSim();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        DockPort port;
        const char held = port.Open(Port()) ? 'y' : 'n';
        (void)!::write(ready[1], &held, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(held, 'y');
    DockPort refused;
    EXPECT_FALSE(refused.Open(Port()));
    EXPECT_EQ(refused.Access(), PortAccess::Busy) << std::strerror(refused.openError);

    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ASSERT_TRUE(WaitUntilPortOpens(Port()));
    const RingAnswer answer = AskRing(Port());
    EXPECT_EQ(answer.access, PortAccess::Ok);
    EXPECT_EQ(answer.name, "korvi");
}

TEST_F(PortAccessTest, APortThisUserMayNotOpen) {
    StartSim();
    // On a thread of its own: as root only that thread loses the port.
    RingAnswer answer;
    int error = 0;
    bool denied = false;
    std::thread([&] {
        PortDenied closed(Port());
        denied = closed.Active();
        DockPort port;
        port.Open(Port());
        error = port.openError;
        answer = AskRing(Port());
    }).join();
    ASSERT_TRUE(denied) << "could not close the port to this test";
    EXPECT_EQ(error, EACCES) << std::strerror(error);
    EXPECT_EQ(answer.access, PortAccess::Denied);
    EXPECT_FALSE(answer.Answered());
    EXPECT_EQ(AskRing(Port()).access, PortAccess::Ok); // open again once allowed
}

TEST_F(PortAccessTest, TheWindowsWordsNameThePortAndTheFix) {
    StartSim();
    std::string skipped; // the port of a group the user is not in
    // A pseudo-terminal's group tty may only write to it, and root's group
    // is no group to join: the udev rule is the only fix named then.
    EXPECT_EQ(GroupToJoin(Port()), "");
    Touch(data_ / "shared", "");
    ::chmod((data_ / "shared").c_str(), 0660);
    if (::getegid() == 0) {
        EXPECT_EQ(GroupToJoin(data_ / "shared"), ""); // root's
        const gid_t kNogroup = 65534;
        if (::chown((data_ / "shared").c_str(), 0, kNogroup) == 0) {
            EXPECT_EQ(GroupToJoin(data_ / "shared"), GroupOf(data_ / "shared"));
        }
    } else {
        // A normal user outside group dialout: a port of that group it may
        // read and write opens once the user joins, one it may only write
        // to does not.
        const OtherOwnerFile dialout = FindOtherOwnerFile("dialout-0660");
        const OtherOwnerFile writeOnly = FindOtherOwnerFile("dialout-0620");
        if (!dialout.skip.empty()) {
            skipped = dialout.skip;
        } else {
            ASSERT_TRUE(dialout.problem.empty()) << dialout.problem;
            ASSERT_TRUE(writeOnly.problem.empty()) << writeOnly.problem;
            EXPECT_EQ(GroupToJoin(dialout.path), "dialout");
            EXPECT_EQ(GroupToJoin(writeOnly.path), "");
            EXPECT_NE(PortAccessHelpText(PortAccess::Denied, dialout.path)
                          .find(L"sudo usermod -aG dialout $USER"),
                      std::wstring::npos);
            EXPECT_EQ(PortAccessHelpText(PortAccess::Denied, writeOnly.path).find(L"usermod"),
                      std::wstring::npos);
        }
    }

    const std::wstring port = Utf8ToWide(Port());
    const std::wstring denied = PortAccessHelpText(PortAccess::Denied, Port());
    EXPECT_NE(denied.find(L"无法打开充电座串口 " + port + L"：当前用户没有权限"),
              std::wstring::npos);
    EXPECT_NE(denied.find(L"60-korvi-dock.rules"), std::wstring::npos);
    EXPECT_NE(denied.find(L"sudo udevadm control --reload-rules && sudo udevadm trigger"),
              std::wstring::npos);
    EXPECT_EQ(denied.find(L"usermod"), std::wstring::npos); // no group opens a pty
    if (!GroupToJoin(data_ / "shared").empty()) {
        const std::wstring shared = PortAccessHelpText(PortAccess::Denied, data_ / "shared");
        EXPECT_NE(shared.find(L"sudo usermod -aG " + Utf8ToWide(GroupToJoin(data_ / "shared")) +
                              L" $USER"),
                  std::wstring::npos);
    }
    const std::wstring busy = PortAccessHelpText(PortAccess::Busy, Port());
    EXPECT_NE(busy.find(L"充电座串口 " + port + L" 被其他程序占用"), std::wstring::npos);
    EXPECT_NE(busy.find(L"ModemManager"), std::wstring::npos);
    for (PortAccess other : {PortAccess::Ok, PortAccess::Missing, PortAccess::Other})
        EXPECT_EQ(PortAccessHelpText(other, Port()), L"");
    if (!skipped.empty()) GTEST_SKIP() << "a port of group dialout: " << skipped;
}
