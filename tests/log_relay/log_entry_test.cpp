// Decoding of log entries and the lines written to the platform log.
#include "log_entry.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <memory>

#include "child_process.h"
#include "platform_log.h"
#include "recording_log.h"
#include "wire.h"

namespace {

// Delivers `bytes` to the handler in a heap buffer of exactly their size, as the comm
// library does, so memory checkers see any read past the message.
void deliver(const std::string& bytes) {
    std::unique_ptr<char[]> buffer(new char[bytes.size()]);
    bytes.copy(buffer.get(), bytes.size());
    HalvoComm::HalvoMessage message{buffer.get(), bytes.size()};
    HalvoLog::handleLogMessage(&message);
}

class LogEntryTest : public ::testing::Test {
  protected:
    void SetUp() override { clearLoggedLines(); }
};

struct RelayCase {
    const char* name;
    EntryHeader header;
    std::string payload;
    int bufferId;
    int priority;
    std::string tag;
    std::string line;
};

TEST_F(LogEntryTest, RelaysEachFieldExactly) {
    const RelayCase cases[] = {
        {"worked example",
         {0, 125, 1000000, 0, 812, 815},
         makePayload(4, "isp", "frame done"),
         0,
         4,
         "isp",
         "HALVO (02:05.001 P812 T815): frame done"},
        {"59 seconds",
         {0, 59, 0, 0, 1, 2},
         makePayload(4, "t", "x"),
         0,
         4,
         "t",
         "HALVO (00:59.000 P1 T2): x"},
        {"hours dropped",
         {0, 3600, 0, 0, 1, 2},
         makePayload(4, "t", "x"),
         0,
         4,
         "t",
         "HALVO (00:00.000 P1 T2): x"},
        {"hours and days dropped",
         {0, 90061, 0, 0, 1, 2},
         makePayload(4, "t", "x"),
         0,
         4,
         "t",
         "HALVO (01:01.000 P1 T2): x"},
        {"largest seconds",
         {0, 4294967295u, 0, 0, 1, 2},
         makePayload(4, "t", "x"),
         0,
         4,
         "t",
         "HALVO (28:15.000 P1 T2): x"},
        {"millis .999",
         {0, 0, 999999999, 0, 1, 2},
         makePayload(4, "t", "x"),
         0,
         4,
         "t",
         "HALVO (00:00.999 P1 T2): x"},
        {"millis .000",
         {0, 0, 999999, 0, 1, 2},
         makePayload(4, "t", "x"),
         0,
         4,
         "t",
         "HALVO (00:00.000 P1 T2): x"},
        {"nanoseconds past a second shown as sent",
         {0, 0, 0xffffffff, 0, 1, 2},
         makePayload(4, "t", "x"),
         0,
         4,
         "t",
         "HALVO (00:00.4294 P1 T2): x"},
        {"negative pid and tid",
         {0, 0, 0, 0, INT32_MIN, -1},
         makePayload(4, "t", "x"),
         0,
         4,
         "t",
         "HALVO (00:00.000 P-2147483648 T-1): x"},
        {"priority 200 stays unsigned",
         {0, 0, 0, 0, 1, 2},
         makePayload(200, "t", "x"),
         0,
         200,
         "t",
         "HALVO (00:00.000 P1 T2): x"},
        {"buffer id handed through",
         {3, 0, 0, 0, 1, 2},
         makePayload(6, "sys", "x"),
         3,
         6,
         "sys",
         "HALVO (00:00.000 P1 T2): x"},
        {"radio buffer handed through",
         {1, 0, 0, 0, 1, 2},
         makePayload(4, "t", "x"),
         1,
         4,
         "t",
         "HALVO (00:00.000 P1 T2): x"},
        {"crash buffer handed through",
         {4, 0, 0, 0, 1, 2},
         makePayload(7, "t", "x"),
         4,
         7,
         "t",
         "HALVO (00:00.000 P1 T2): x"},
        {"verbose, the lowest priority kept",
         {0, 0, 0, 0, 1, 2},
         makePayload(2, "t", "x"),
         0,
         2,
         "t",
         "HALVO (00:00.000 P1 T2): x"},
        {"priority 255 handed through",
         {0, 0, 0, 0, 1, 2},
         makePayload(255, "t", "x"),
         0,
         255,
         "t",
         "HALVO (00:00.000 P1 T2): x"},
        {"reserved bytes ignored",
         {0, 125, 1000000, 0xdeadbeef, 812, 815},
         makePayload(4, "isp", "frame done"),
         0,
         4,
         "isp",
         "HALVO (02:05.001 P812 T815): frame done"},
        {"empty tag",
         {0, 0, 0, 0, 1, 2},
         makePayload(4, "", "text"),
         0,
         4,
         "",
         "HALVO (00:00.000 P1 T2): text"},
        {"empty text",
         {0, 0, 0, 0, 1, 2},
         makePayload(4, "t", ""),
         0,
         4,
         "t",
         "HALVO (00:00.000 P1 T2): "},
        {"text without NUL ends with the payload",
         {0, 0, 0, 0, 1, 2},
         std::string("\x04t\0abc", 6),
         0,
         4,
         "t",
         "HALVO (00:00.000 P1 T2): abc"},
        {"tag NUL is the last payload byte",
         {0, 0, 0, 0, 1, 2},
         std::string("\x04tag\0", 5),
         0,
         4,
         "tag",
         "HALVO (00:00.000 P1 T2): "},
        {"percent signs in text are not formats",
         {0, 0, 0, 0, 1, 2},
         makePayload(4, "t", "%s %n %d"),
         0,
         4,
         "t",
         "HALVO (00:00.000 P1 T2): %s %n %d"},
    };
    for (const RelayCase& c : cases) {
        SCOPED_TRACE(c.name);
        clearLoggedLines();
        deliver(makeEntry(c.header, c.payload));
        auto lines = loggedLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].bufferId, c.bufferId);
        EXPECT_EQ(lines[0].priority, c.priority);
        EXPECT_EQ(lines[0].tag, c.tag);
        EXPECT_EQ(lines[0].text, c.line);
    }
}

TEST_F(LogEntryTest, TextAfterThePayloadIsNotRelayed) {
    // The text's NUL is missing and the message goes on past `length`: the line must stop at
    // the end of the payload.
    std::string payload("\x04t\0abc", 6);
    deliver(makeEntry({}, payload) + std::string("XYZ\0", 4));
    auto lines = loggedLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "HALVO (00:00.000 P0 T0): abc");
}

TEST_F(LogEntryTest, LongLinesAreCutSoPriorityTagAndLineFit) {
    const std::string prefix = "HALVO (00:00.000 P1 T2): ";
    struct {
        size_t tagLength;
        size_t textLength;
        size_t lineLength;
    } cases[] = {
        {3, 5000, 4068 - 5 - 1},       // cut: tag "xxx", limit 4068 - (3 + 2)
        {0, 5000, 4068 - 2 - 1},       // cut: empty tag, limit 4068 - 2
        {3, 4062 - 25, 4062},          // fits exactly
        {3, 4062 - 25 - 1, 4061},      // one short of the limit
        {100, 60000, 4068 - 102 - 1},  // long tag
        {4065, 10, 0},                 // limit 1: only the NUL fits
        {4064, 10, 1},                 // limit 2: one character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("tag " + std::to_string(c.tagLength) + ", text " +
                     std::to_string(c.textLength));
        clearLoggedLines();
        std::string tag(c.tagLength, 'g');
        std::string text(c.textLength, 'x');
        deliver(makeEntry({0, 0, 0, 0, 1, 2}, makePayload(4, tag, text)));
        auto lines = loggedLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].tag, tag);
        EXPECT_EQ(lines[0].text, (prefix + text).substr(0, c.lineLength));
        EXPECT_LE(1 + tag.size() + 1 + lines[0].text.size() + 1, 4068u);
    }
}

TEST_F(LogEntryTest, DroppedMessagesGiveOneWarning) {
    const std::string valid = makeEntry({0, 1, 2, 0, 3, 4}, makePayload(4, "tag", "text"));
    auto forBuffer = [](int32_t id) {
        return makeEntry({id, 125, 1000000, 0, 812, 815}, makePayload(4, "isp", "frame done"));
    };
    auto buffer = [](int32_t id) {
        return "dropped log entry for buffer " + std::to_string(id) +
               ": not main, radio, system or crash";
    };
    auto forPriority = [](uint8_t priority) {
        return makeEntry({3, 125, 1000000, 0, 812, 815}, makePayload(priority, "isp", "x"));
    };
    struct {
        const char* name;
        std::string message;
        std::string warning = {};  // empty: the malformed-entry warning with the message's size
    } cases[] = {
        {"empty message", ""},
        {"shorter than the header", valid.substr(0, 25)},
        {"length 0", makeEntry({}, "", 0)},
        {"length 0 with bytes after", makeEntry({}, makePayload(4, "t", "x"), 0)},
        {"length beyond the message", makeEntry({}, makePayload(4, "t", "x"), 6)},
        {"length 65535 beyond the message", makeEntry({}, makePayload(4, "t", "x"), 65535)},
        {"tag without NUL", makeEntry({}, "\x04tag")},
        {"tag NUL just past length", makeEntry({}, std::string("\x04tag\0", 5), 4)},
        {"priority byte only", makeEntry({}, "\x04")},
        {"tag leaves no room for the line",
         makeEntry({}, makePayload(4, std::string(4066, 'g'), "x"))},
        {"tag longer than the line limit",
         makeEntry({}, makePayload(4, std::string(9000, 'g'), "x"))},
        {"malformed, for another buffer, below verbose: malformed", makeEntry({2}, "\x00tag")},
        {"tag leaves no room for the line, for another buffer: malformed",
         makeEntry({2}, makePayload(4, std::string(4066, 'g'), "x"))},
        // Buffers that keep no text line: events and security take binary records, kernel
        // takes no client writes, and ids past crash name other buffers in other releases.
        {"events buffer", forBuffer(2), buffer(2)},
        {"buffer 5 (security at 8.0, stats later)", forBuffer(5), buffer(5)},
        {"buffer 6 (kernel at 8.0, security later)", forBuffer(6), buffer(6)},
        {"buffer 7 (kernel later)", forBuffer(7), buffer(7)},
        {"buffer 8", forBuffer(8), buffer(8)},
        {"buffer -1", forBuffer(-1), buffer(-1)},
        {"lowest buffer id", forBuffer(INT32_MIN), buffer(INT32_MIN)},
        // liblog at 8.0 sends the id in one byte: 258 and 261 would reach events and security.
        {"buffer 258", forBuffer(258), buffer(258)},
        {"buffer 261", forBuffer(261), buffer(261)},
        {"highest buffer id", forBuffer(INT32_MAX), buffer(INT32_MAX)},
        {"another buffer and below verbose: the buffer", makeEntry({5}, makePayload(0, "isp", "x")),
         buffer(5)},
        // The platform log never keeps these, whatever the device's settings.
        {"priority 0 (unknown)", forPriority(0),
         "dropped log entry with priority 0: below verbose"},
        {"priority 1 (default)", forPriority(1),
         "dropped log entry with priority 1: below verbose"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearLoggedLines();
        deliver(c.message);
        auto lines = loggedLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].bufferId, -1);  // a print, not a relayed entry
        EXPECT_EQ(lines[0].priority, 5);
        EXPECT_EQ(lines[0].tag, "LogClient");
        const std::string malformed =
            "dropped malformed log entry (" + std::to_string(c.message.size()) + " bytes)";
        EXPECT_EQ(lines[0].text, c.warning.empty() ? malformed : c.warning);
    }
}

// Every write into the platform log, as "<text> -> <result>", in order.
std::vector<std::string> writesMade() {
    std::vector<std::string> writes;
    for (const LoggedLine& line : loggedLines()) {
        writes.push_back(line.text + " -> " + std::to_string(line.result));
    }
    return writes;
}

std::vector<std::string> repeated(const std::string& write, size_t times) {
    return std::vector<std::string>(times, write);
}

template <typename T>
std::vector<T> concat(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// liblog answers -EAGAIN while logd's socket is full: the line is written again after pauses
// that double from 50 us up to 3.2 ms, until it is taken or the pauses add up to a second, each
// counted for as long as the monotonic clock says it lasted (the recorded clock here). A
// line not taken, or refused for any other reason than -EPERM (the device's log.tag settings),
// is counted, and the next line written is preceded by the count, once that is taken; until
// then, no line is written. A line answered 0, the relay's start line included, reached no
// logd, and no line of the process ever will: the relay ends with status 1.
TEST_F(LogEntryTest, WritesAgainWhileLogdIsBehindAndCountsWhatIsLost) {
    const std::string started = "hlvlog started";
    const std::string first = "HALVO (00:00.000 P1 T2): first";
    const std::string second = "HALVO (00:00.000 P1 T2): second";
    const std::string third = "HALVO (00:00.000 P1 T2): third";
    auto lost = [](int count) {
        return "dropped " + std::to_string(count) +
               " log entries: the platform log did not take them";
    };
    const std::string malformed = "dropped malformed log entry (3 bytes)";
    // 50 + 100 + ... + 1600 + 312 * 3200 us: the first sum of pauses of a second or more.
    const std::vector<unsigned> aSecond = concat(
        std::vector<unsigned>{50, 100, 200, 400, 800, 1600}, std::vector<unsigned>(312, 3200));
    const int kBehind = -EAGAIN;
    struct {
        const char* name;
        std::vector<int> results;  // of the writes, in order; then every write is taken
        // "start" (the relay's start, logd's socket there), "first", "second", "third" or "bad"
        std::vector<std::string> messages;
        std::vector<std::string> writes;
        std::vector<unsigned> pauses;
        bool exits = false;      // with status 1, once the writes are made
        unsigned wakesLate = 0;  // us by which each pause outlasts what was asked
    } cases[] = {
        {"taken at once", {}, {"first", "second"}, {first + " -> 1", second + " -> 1"}, {}},
        {"behind three times",
         {kBehind, kBehind, kBehind},
         {"first", "second"},
         concat(repeated(first + " -> -11", 3), {first + " -> 1", second + " -> 1"}),
         {50, 100, 200}},
        {"behind for a second: lost, and said before the next",
         std::vector<int>(319, kBehind),
         {"first", "second"},
         concat(repeated(first + " -> -11", 319), {lost(1) + " -> 1", second + " -> 1"}),
         aSecond},
        // 5 050 + 5 100 + ... + 6 600 + 118 * 8 200 us: the pauses as long as they lasted.
        {"behind for a second of pauses that each wake 5 ms late: fewer pauses",
         std::vector<int>(125, kBehind),
         {"first", "second"},
         concat(repeated(first + " -> -11", 125), {lost(1) + " -> 1", second + " -> 1"}),
         concat(std::vector<unsigned>{50, 100, 200, 400, 800, 1600},
                std::vector<unsigned>(118, 3200)),
         false,
         5000},
        {"refused: lost at once",
         {-EBADF},
         {"first", "second"},
         {first + " -> -9", lost(1) + " -> 1", second + " -> 1"},
         {}},
        {"silenced by the device: not lost",
         {-EPERM},
         {"first", "second"},
         {first + " -> -1", second + " -> 1"},
         {}},
        {"the count refused: the next line is not written, but counted",
         {-ECONNREFUSED, -ECONNREFUSED},
         {"first", "second", "third"},
         {first + " -> -111", lost(1) + " -> -111", lost(2) + " -> 1", third + " -> 1"},
         {}},
        {"the count, too, is written again while logd is behind",
         {-EBADF, kBehind},
         {"first", "second"},
         {first + " -> -9", lost(1) + " -> -11", lost(1) + " -> 1", second + " -> 1"},
         {50}},
        {"the relay's own lines are written the same way",
         {kBehind, -EBADF},
         {"bad", "bad", "first"},
         {malformed + " -> -11", malformed + " -> -9", lost(1) + " -> 1", malformed + " -> 1",
          first + " -> 1"},
         {50}},
        {"the start line taken: logd chosen",
         {},
         {"start", "first"},
         {started + " -> 1", first + " -> 1"},
         {}},
        {"the start line silenced by the device: not lost",
         {-EPERM},
         {"start", "first"},
         {started + " -> -1", first + " -> 1"},
         {}},
        {"the start line refused: logd chosen and gone since, counted",
         {-ECONNREFUSED},
         {"start", "first"},
         {started + " -> -111", lost(1) + " -> 1", first + " -> 1"},
         {}},
        // logd is not among liblog's transports, pmsg alone: it chose without logd, for good.
        {"the start line answered 0: the relay ends before it connects",
         {0},
         {"start", "first"},
         {started + " -> 0"},
         {},
         true},
        {"a line answered 0: the relay ends",
         {0},
         {"first", "second"},
         {first + " -> 0"},
         {},
         true},
        {"the count answered 0: the relay ends",
         {-EBADF, 0},
         {"first", "second"},
         {first + " -> -9", lost(1) + " -> 0"},
         {},
         true},
    };
    // The relay's start finds logd's socket at once, where the build looks for it.
    TempDir sockets;
    setenv("ANDROID_LOG_SOCKET_DIR", sockets.path().c_str(), 1);
    char socket[sizeof(sockaddr_un::sun_path)];
    HalvoLog::logdSocketPath(socket, sizeof(socket));
    writeFile(socket, "");
    auto send = [](const std::vector<std::string>& messages) {
        for (const std::string& text : messages) {
            if (text == "start") {
                HalvoLog::openPlatformLog();
            } else {
                deliver(text == "bad" ? "bad"
                                      : makeEntry({0, 0, 0, 0, 1, 2}, makePayload(4, "t", text)));
            }
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearLoggedLines();
        scriptWriteResults(c.results);
        useRecordedClock(c.wakesLate);
        if (c.exits) {
            std::string writes;
            for (const std::string& write : c.writes) writes += write + "\n";
            std::string err;
            const int status = runInChild(
                [&] {
                    echoWrites();
                    send(c.messages);
                },
                &err);
            EXPECT_TRUE(WIFEXITED(status)) << "wait status " << status;
            EXPECT_EQ(WEXITSTATUS(status), 1);
            EXPECT_EQ(err, writes);
            continue;
        }
        send(c.messages);
        EXPECT_EQ(writesMade(), c.writes);
        EXPECT_EQ(requestedPauses(), c.pauses);
    }
    clearLoggedLines();
    remove(socket);
    unsetenv("ANDROID_LOG_SOCKET_DIR");
}

TEST(ParseEntryTest, SplitsWithinTheBound) {
    struct {
        const char* name;
        std::string payload;
        unsigned short length;
        int priority;
        size_t tagLength;
    } cases[] = {
        {"worked example", makePayload(4, "isp", "frame done"), 16, 4, 3},
        {"priority is unsigned", makePayload(255, "t", "x"), 5, 255, 1},
        {"empty tag", makePayload(4, "", "x"), 4, 4, 0},
        // The search stops at length - 1 bytes even when a NUL follows later.
        {"bounded search", makePayload(4, "abcdef", "x"), 4, 4, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HalvoLog::ParsedEntry parsed = HalvoLog::parseEntry(c.payload.data(), c.length);
        EXPECT_EQ(parsed.priority, c.priority);
        EXPECT_EQ(parsed.tag, c.payload.data() + 1);
        EXPECT_EQ(parsed.text, c.payload.data() + 1 + c.tagLength + 1);
    }
}

}  // namespace
