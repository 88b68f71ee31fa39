// The running instance's listener for later launches, with real sockets: requests sent by
// SingleInstance::requestShowSettings (what a later launch does) and by hand.

#include "linux/runner/show_settings_listener.h"
#include "linux/runner/single_instance.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace lumivo::host;
using lumivo::testing::TempDir;

namespace {

class ShowSettingsListenerTest : public ::testing::Test {
protected:
    ShowSettingsListenerTest() : application(argc, argv), instance(dir.path().string()) {
        EXPECT_EQ(instance.acquire(), SingleInstance::Outcome::first);
    }

    // Runs the event loop until `done` holds or 5 s have passed.
    template <typename Predicate> bool runUntil(Predicate done) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!done() && elapsed.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }
    // Runs the event loop for a while: long enough for anything sent to arrive.
    void settle() {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    int connectAndSend(const std::string& bytes) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, instance.socketPath().c_str());
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
        return fd;
    }

    int argc = 1;
    char name[16] = "host_tests";
    char* argv[2] = {name, nullptr};
    QCoreApplication application;
    TempDir dir;
    SingleInstance instance;
    int requests = 0;
    ShowSettingsListener listener{[this] { ++requests; }};
};

TEST_F(ShowSettingsListenerTest, ALaterLaunchsRequestsReachIt) {
    // A socket left behind by an instance that crashed is replaced.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, instance.socketPath().c_str());
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(stale);

    ASSERT_TRUE(listener.listen(instance.socketPath())) << listener.error();
    struct stat info {};
    ASSERT_EQ(::stat(instance.socketPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    EXPECT_TRUE(instance.requestShowSettings(3, 1));
    EXPECT_TRUE(runUntil([&] { return requests == 1; }));
    EXPECT_TRUE(instance.requestShowSettings(3, 1));
    EXPECT_TRUE(runUntil([&] { return requests == 2; }));
    // The connections of both launches are closed once they have ended.
    EXPECT_TRUE(runUntil([&] { return listener.connectionCount() == 0; }));
}

// What arrives on one connection, and what it counts as.
TEST_F(ShowSettingsListenerTest, EachRequestLineCountsAndAnythingElseIsDropped) {
    ASSERT_TRUE(listener.listen(instance.socketPath())) << listener.error();
    struct Case {
        const char* what;
        std::string bytes;
        int expected;
        bool closed; // the listener closed it while the sender still held it open
    };
    const std::vector<Case> cases{
        {"two requests at once", "show-settings\nshow-settings\n", 2, false},
        {"another line and a request", "hello\nshow-settings\n", 1, false},
        {"a request without its end of line", "show-settings", 0, false},
        {"more than 256 bytes without a line end", std::string(300, 'x'), 0, true},
        {"a request in a long line", std::string(300, 'x') + "show-settings\n", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        requests = 0;
        const int fd = connectAndSend(c.bytes);
        settle();
        EXPECT_EQ(requests, c.expected);
        EXPECT_EQ(listener.connectionCount(), c.closed ? 0 : 1);
        ::close(fd);
        EXPECT_TRUE(runUntil([&] { return listener.connectionCount() == 0; }));
    }
}

TEST_F(ShowSettingsListenerTest, APathItCannotUseIsAnError) {
    ShowSettingsListener other([] {});
    EXPECT_FALSE(other.listen((dir.path() / "missing" / "show-settings.sock").string()));
    EXPECT_NE(other.error().find("No such file or directory"), std::string::npos)
        << other.error();
    EXPECT_FALSE(other.listen(std::string(200, 'a')));
    EXPECT_NE(other.error().find("too long"), std::string::npos) << other.error();
}

} // namespace
