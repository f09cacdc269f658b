// The log client's life cycle against a fake comm library.
#include "log_client.h"

#include <gtest/gtest.h>

#include "child_process.h"
#include "fake_halvocomm.h"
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
        {"handler thread fails: the connection stays open until teardown",
         0,
         0,
         -12,
         {"open(4, 2000)", "startMessageHandlerThread"},
         true,
         {"open(4, 2000)", "startMessageHandlerThread", "close", "~HalvoComm"},
         "could not start log thread error (-12)"},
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

}  // namespace
