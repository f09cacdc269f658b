// The log client's life cycle against a fake comm library.
#include "log_client.h"

#include <android/log.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

#include "child_process.h"
#include "fake_halvocomm.h"
#include "platform_log.h"
#include "recording_log.h"
#include "wire.h"

namespace {

using Calls = std::vector<std::string>;

class LogClientTest : public ::testing::Test {
  protected:
    void SetUp() override { clearLoggedLines(); }

    // Waits until the receive thread has made `count` calls on the client.
    static bool waitForCalls(size_t count) {
        return waitUntil([count] { return fakeCalls().size() >= count; }, 5000);
    }
};

TEST_F(LogClientTest, ConnectsRegistersTheHandlerAndClosesOnTeardown) {
    resetFakeComm({});
    {
        HalvoLog::LogClient client;
        ASSERT_EQ(client.start(), 0);
        ASSERT_TRUE(waitForCalls(2));
        EXPECT_EQ(fakeCalls(), (Calls{"open(4, 2000)", "startMessageHandlerThread"}));

        // The registered handler is the entry relay.
        auto handler = fakeHandler();
        ASSERT_TRUE(handler);
        std::string entry =
            makeEntry({0, 125, 1000000, 0, 812, 815}, makePayload(4, "isp", "frame done"));
        HalvoComm::HalvoMessage message{entry.data(), entry.size()};
        handler(&message);
    }
    EXPECT_EQ(fakeCalls(),
              (Calls{"open(4, 2000)", "startMessageHandlerThread", "close", "~HalvoComm"}));
    auto lines = loggedLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "HALVO (02:05.001 P812 T815): frame done");
}

// Whether thread `tid` of this process sleeps in the kernel, as a thread blocked in a join does.
bool threadSleeps(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // The state follows the thread's name, which is in parentheses and may hold anything.
    const size_t end = stat.rfind(") ");
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'S';
}

TEST_F(LogClientTest, TeardownDuringOpenWaitsForItThenCloses) {
    FakeComm script;
    script.openBlocks = true;
    resetFakeComm(script);
    auto client = std::make_unique<HalvoLog::LogClient>();
    ASSERT_EQ(client->start(), 0);
    ASSERT_TRUE(waitForCalls(1));  // the receive thread is in open(), which blocks

    // Destroyed on a thread of its own, which owns all it touches, so that it can be left
    // behind should teardown never end.
    struct Teardown {
        std::atomic<pid_t> tid{0};
        std::atomic<bool> done{false};
    };
    auto teardown = std::make_shared<Teardown>();
    std::thread destroyer([teardown, client = std::move(client)]() mutable {
        teardown->tid = gettid();
        client.reset();
        teardown->done = true;
    });
    // Teardown is under way once that thread sleeps: in the join, and past anything it would
    // do before the join. Only then does open() connect.
    EXPECT_TRUE(waitUntil(
        [&] {
            const pid_t tid = teardown->tid;
            return teardown->done || (tid != 0 && threadSleeps(tid));
        },
        5000));
    releaseOpen();
    if (!waitUntil([&] { return teardown->done.load(); }, 10000)) {
        destroyer.detach();
        FAIL() << "teardown did not end";
    }
    destroyer.join();
    // The connection open() made is closed by teardown, once the receive thread is joined.
    EXPECT_EQ(fakeCalls(),
              (Calls{"open(4, 2000)", "startMessageHandlerThread", "close", "~HalvoComm"}));
}

TEST_F(LogClientTest, SecondStartIsRefusedAndStartsNothing) {
    resetFakeComm({});
    {
        HalvoLog::LogClient client;
        ASSERT_EQ(client.start(), 0);
        EXPECT_EQ(client.start(), -16);
        ASSERT_TRUE(waitForCalls(2));
        // Even once the receive thread has finished, it stays joinable until teardown.
        EXPECT_EQ(client.start(), -16);
    }
    EXPECT_EQ(fakeCalls(),
              (Calls{"open(4, 2000)", "startMessageHandlerThread", "close", "~HalvoComm"}));
}

TEST_F(LogClientTest, StartWhileConnectedIsRefused) {
    FakeComm script;
    script.connectedBeforeOpen = true;
    resetFakeComm(script);
    {
        HalvoLog::LogClient client;
        EXPECT_EQ(client.start(), -16);
    }
    EXPECT_EQ(fakeCalls(), (Calls{"close", "~HalvoComm"}));
    EXPECT_TRUE(loggedLines().empty());
}

TEST_F(LogClientTest, FailuresAreLoggedOnceAndNotRetried) {
    struct {
        const char* name;
        int openResult;
        int openErrno;
        int startResult;
        Calls callsBeforeTeardown;  // once the receive thread has ended
        bool connectedBeforeTeardown;
        Calls calls;
        std::string line;
    } cases[] = {
        {"open fails: no close, the client is not connected",
         -1,
         2,
         0,
         {"open(4, 2000)"},
         false,
         {"open(4, 2000)", "~HalvoComm"},
         "open halvocomm client error (-1, 2)"},
        {"open fails with another result",
         -110,
         111,
         0,
         {"open(4, 2000)"},
         false,
         {"open(4, 2000)", "~HalvoComm"},
         "open halvocomm client error (-110, 111)"},
        // Any result but 0 is a failure, a positive one too.
        {"open fails with a positive result",
         1,
         5,
         0,
         {"open(4, 2000)"},
         false,
         {"open(4, 2000)", "~HalvoComm"},
         "open halvocomm client error (1, 5)"},
        {"handler thread fails: the connection stays open until teardown",
         0,
         0,
         -12,
         {"open(4, 2000)", "startMessageHandlerThread"},
         true,
         {"open(4, 2000)", "startMessageHandlerThread", "close", "~HalvoComm"},
         "could not start log thread error (-12)"},
        {"handler thread fails with a positive result",
         0,
         0,
         1,
         {"open(4, 2000)", "startMessageHandlerThread"},
         true,
         {"open(4, 2000)", "startMessageHandlerThread", "close", "~HalvoComm"},
         "could not start log thread error (1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearLoggedLines();
        FakeComm script;
        script.openResult = c.openResult;
        script.openErrno = c.openErrno;
        script.startResult = c.startResult;
        resetFakeComm(script);
        {
            HalvoLog::LogClient client;
            ASSERT_EQ(client.start(), 0);
            // All the receive thread did is in the fake once it has ended.
            ASSERT_TRUE(waitForOpenThreadEnd(5000));
            EXPECT_EQ(fakeCalls(), c.callsBeforeTeardown);
            EXPECT_EQ(fakeConnected(), c.connectedBeforeTeardown);
        }
        EXPECT_EQ(fakeCalls(), c.calls);
        auto lines = loggedLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].priority, 6);
        EXPECT_EQ(lines[0].tag, "LogClient");
        EXPECT_EQ(lines[0].text, c.line);
    }
}

TEST_F(LogClientTest, TeardownWithoutStartTouchesNothing) {
    resetFakeComm({});
    { HalvoLog::LogClient client; }
    EXPECT_EQ(fakeCalls(), (Calls{"~HalvoComm"}));
}

// Sets ANDROID_LOG_SOCKET_DIR for the life of the object, or unsets it for nullptr.
class SocketDirVariable {
  public:
    explicit SocketDirVariable(const char* value) {
        const char* old = getenv("ANDROID_LOG_SOCKET_DIR");
        if (old != nullptr) old_ = old;
        hadOld_ = old != nullptr;
        if (value != nullptr) {
            setenv("ANDROID_LOG_SOCKET_DIR", value, 1);
        } else {
            unsetenv("ANDROID_LOG_SOCKET_DIR");
        }
    }
    ~SocketDirVariable() {
        if (hadOld_) {
            setenv("ANDROID_LOG_SOCKET_DIR", old_.c_str(), 1);
        } else {
            unsetenv("ANDROID_LOG_SOCKET_DIR");
        }
    }

  private:
    std::string old_;
    bool hadOld_ = false;
};

// The relay looks for logd's socket where the platform log's liblog looks for it on a host.
TEST(LogdSocketPathTest, IsWhereLiblogLooks) {
    // 101 characters and "/logdw" fill a socket address's 108 bytes with the NUL.
    const std::string longest = "/" + std::string(100, 'd');
    const std::string tooLong = longest + "d";
    const struct {
        const char* name;
        const char* dir;
        std::string path;
    } cases[] = {
        {"unset: the device's folder", nullptr, "/dev/socket/logdw"},
        {"empty: the device's folder", "", "/dev/socket/logdw"},
        {"a folder", "/tmp/halvo/logd", "/tmp/halvo/logd/logdw"},
        {"the longest folder that fits", longest.c_str(), longest + "/logdw"},
        {"one longer: liblog connects to nothing", tooLong.c_str(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SocketDirVariable variable(c.dir);
        char path[sizeof(sockaddr_un::sun_path)];
        memset(path, 'x', sizeof(path));
        HalvoLog::logdSocketPath(path, sizeof(path));
#if defined(__ANDROID__)
        // The device's liblog looks in /dev/socket alone, whatever the variable says.
        EXPECT_EQ(std::string(path), "/dev/socket/logdw");
#else
        EXPECT_EQ(std::string(path), c.path);
#endif
    }
}

// Until logd's socket is there the relay writes nothing, and looks again after a pause; then it
// writes its start line, the write at which liblog chooses where it writes.
TEST_F(LogClientTest, OpenPlatformLogWaitsForLogdsSocketThenWritesTheStartLine) {
    TempDir dir;
    SocketDirVariable variable(dir.path().c_str());
    char socket[sizeof(sockaddr_un::sun_path)];
    HalvoLog::logdSocketPath(socket, sizeof(socket));
    // Owned by the thread too, so that it can be left behind should it never end.
    auto opened = std::make_shared<std::atomic<bool>>(false);
    std::thread opener([opened] {
        HalvoLog::openPlatformLog();
        *opened = true;
    });
    // The recording sink's usleep returns at once: the pauses pile up while the socket is away.
    EXPECT_TRUE(waitUntil([] { return requestedPauses().size() >= 3; }, 5000));
    EXPECT_FALSE(*opened);
    EXPECT_TRUE(loggedLines().empty());
    writeFile(socket, "");
    if (!waitUntil([&] { return opened->load(); }, 5000)) {
        opener.detach();
        FAIL() << "it did not see logd's socket";
    }
    opener.join();
    remove(socket);
    for (unsigned pause : requestedPauses()) {
        ASSERT_GE(pause, 50000u);
        ASSERT_LE(pause, 100000u);
    }
    const auto lines = loggedLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, ANDROID_LOG_INFO);
    EXPECT_EQ(lines[0].tag, "LogClient");
    EXPECT_EQ(lines[0].text, "hlvlog started");
}

}  // namespace
