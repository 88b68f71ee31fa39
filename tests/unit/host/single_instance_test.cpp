/*
 * Checks SingleInstance with real processes and sockets. A lock held by another process makes
 * acquire report second, and the lock frees when its holder dies even though the lock file stays.
 * acquireWaiting keeps trying until the holder ends, a folder that others can enter is refused,
 * and requestShowSettings writes one "show-settings" line to whatever listens on socketPath.
 */
#include "linux/runner/single_instance.h"
#include "test_support.h"

#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumivo::host;
using lumivo::testing::TempDir;

namespace {

// A child process that holds the instance lock until it is killed.
pid_t holdLockInChild(const std::string& folder) {
    // The pipe makes the parent wait until the child has taken the lock, so the caller's later
    // acquire cannot race it.
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // Only the child runs this; it keeps the lock by pausing until it is killed, and _exit
        // skips the exit handlers it inherited through fork.
        SingleInstance instance(folder);
        const char result = instance.acquire() == SingleInstance::Outcome::first ? '1' : '0';
        (void)!::write(ready[1], &result, 1);
        ::pause();
        ::_exit(0);
    }
    char result = 0;
    EXPECT_EQ(::read(ready[0], &result, 1), 1);
    EXPECT_EQ(result, '1');
    ::close(ready[0]);
    ::close(ready[1]);
    return child;
}

// SIGKILL gives the holder no chance to clean up, as in a crash; waitpid then reaps it.
void stop(pid_t child) {
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
}

TEST(SingleInstanceTest, SecondProcessIsToldAndACrashedHolderLocksNobodyOut) {
    TempDir dir;
    const std::string folder = dir.path() / "instance";
    const pid_t first = holdLockInChild(folder);
    SingleInstance second(folder);
    EXPECT_EQ(second.acquire(), SingleInstance::Outcome::second);
    stop(first); // killed like a crash: the lock file stays behind
    SingleInstance next(folder);
    // The folder is created private, with mode 0700.
    EXPECT_EQ(next.acquire(), SingleInstance::Outcome::first);
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(SingleInstanceTest, AProgramStartedByTheOneItReplacesWaitsForItToEnd) {
    TempDir dir;
    const std::string folder = dir.path() / "instance";
    const pid_t old = holdLockInChild(folder);
    SingleInstance next(folder);
    EXPECT_EQ(next.acquireWaiting(3, 1), SingleInstance::Outcome::second) << "it never ended";
    // The old instance ends while the new one waits.
    const pid_t ender = ::fork();
    // This process kills the holder after 100 ms, while the parent is blocked in acquireWaiting.
    if (ender == 0) {
        ::usleep(100 * 1000);
        ::kill(old, SIGKILL);
        ::_exit(0);
    }
    // The longer wait spans the kill, so the lock is taken as first.
    EXPECT_EQ(next.acquireWaiting(200, 10), SingleInstance::Outcome::first);
    int status = 0;
    ::waitpid(ender, &status, 0);
    ::waitpid(old, &status, 0);
}

TEST(SingleInstanceTest, RefusesAFolderOthersCanReach) {
    TempDir dir;
    const std::string folder = dir.path() / "shared";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // chmod sets 0755 whatever bits the umask removed from mkdir's mode.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    SingleInstance instance(folder);
    EXPECT_EQ(instance.acquire(), SingleInstance::Outcome::failed);
    EXPECT_NE(instance.error().find("not a private folder"), std::string::npos);
}

TEST(SingleInstanceTest, ShowSettingsRequestReachesTheListenerOrGivesUp) {
    TempDir dir;
    SingleInstance instance(dir.path().string());
    ASSERT_EQ(instance.acquire(), SingleInstance::Outcome::first);
    // Nobody listens yet: every attempt fails and the request gives up.
    EXPECT_FALSE(instance.requestShowSettings(3, 1));

    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, instance.socketPath().c_str());
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // A bound, listening socket at socketPath is enough for the request to succeed; the backlog
    // lets connect complete before accept.
    ASSERT_EQ(::listen(server, 4), 0);
    EXPECT_TRUE(instance.requestShowSettings(3, 1));
    const int connection = ::accept(server, nullptr, nullptr);
    char buffer[64] = {};
    // A failed read yields an empty string, so the comparison fails cleanly.
    const ssize_t n = ::recv(connection, buffer, sizeof(buffer) - 1, 0);
    EXPECT_EQ(std::string(buffer, n > 0 ? size_t(n) : 0), "show-settings\n");
    ::close(connection);
    ::close(server);
}

} // namespace
