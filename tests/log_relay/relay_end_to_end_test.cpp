// The real hlvlog binary against the simulated co-processor, its platform log captured.
//
// On a host, liblog writes each line to standard error as
//   "<tag> <P> MM-DD hh:mm:ss <pid> <tid> <text>"
// which names neither the buffer nor priorities beyond its letters; the exact buffer id and
// priority are checked by the decoding tests with a recording log.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "child_process.h"
#include "wire.h"

namespace {

struct PlatformLine {
    std::string tag;
    std::string priority;
    std::string text;
};

// Splits "<tag> <P> MM-DD hh:mm:ss <pid> <tid> <text>"; a line of another shape is kept whole
// as the text, with "?" for tag and priority.
PlatformLine parsePlatformLine(const std::string& line) {
    const size_t blank = line.find(' ');
    if (blank != std::string::npos && blank + 2 < line.size() && line[blank + 2] == ' ') {
        int textStart = -1;
        const char* fields = line.c_str() + blank + 3;
        if (sscanf(fields, "%*2d-%*2d %*2d:%*2d:%*2d %*d %*d %n", &textStart) == 0 &&
            textStart > 0) {
            return {line.substr(0, blank), line.substr(blank + 1, 1),
                    std::string(fields + textStart)};
        }
    }
    return {"?", "?", line};
}

std::vector<PlatformLine> platformLines(const std::string& output) {
    std::vector<PlatformLine> lines;
    for (const std::string& line : splitLines(output)) lines.push_back(parsePlatformLine(line));
    return lines;
}

std::string describe(const std::vector<PlatformLine>& lines) {
    std::string text;
    for (const auto& line : lines) text += line.tag + " " + line.priority + " " + line.text + "\n";
    return text;
}

class RelayEndToEndTest : public ::testing::Test {
  protected:
    std::string socketPath() const { return dir_.file("halvocomm.sock"); }
    std::vector<std::string> socketEnv() const { return {"HALVOCOMM_SOCKET=" + socketPath()}; }

    void startSimulator(const std::vector<std::string>& args) {
        std::vector<std::string> argv{HALVO_SIM_PATH, "--socket", socketPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_EQ(simulator_.start(argv, {}, dir_.file("sim.out"), dir_.file("sim.err")), 0);
    }
    void startRelay() {
        ASSERT_EQ(relay_.start({HLVLOG_PATH}, socketEnv(), dir_.file("hlvlog.out"),
                               dir_.file("hlvlog.err")),
                  0);
    }
    std::vector<PlatformLine> relayLines() const {
        return platformLines(readFile(dir_.file("hlvlog.err")));
    }
    // Waits until the relay has written `count` lines.
    bool waitForLines(size_t count, int timeoutMs = 15000) {
        return waitUntil([&] { return relayLines().size() >= count; }, timeoutMs);
    }

    TempDir dir_;
    ChildProcess simulator_;
    ChildProcess relay_;
};

TEST_F(RelayEndToEndTest, RelaysEveryEntryInOrderAndSkipsMalformedOnes) {
    std::string raw;
    raw += frameMessage(
        makeEntry({0, 125, 1000000, 0, 812, 815}, makePayload(4, "isp", "frame done")));
    raw += frameMessage(makeEntry({3, 59, 999999999, 7, -5, 9}, makePayload(5, "thermal", "hot")));
    raw += frameMessage("short");
    raw += frameMessage(makeEntry({0, 3600, 0, 0, 1, 2}, makePayload(6, "", "empty tag")));
    raw += frameMessage("");
    raw += frameMessage(makeEntry({0, 0, 0, 0, 1, 2}, makePayload(4, "t", "x"), 200));
    raw += frameMessage(makeEntry({1, 61, 2000000, 0, 3, 4}, makePayload(4, "radio", "")));
    writeFile(dir_.file("entries"), raw);
    startSimulator({"--raw", dir_.file("entries"), "--linger-ms", "30000"});
    startRelay();

    ASSERT_TRUE(waitForLines(7)) << describe(relayLines());
    auto lines = relayLines();
    const std::vector<std::string> expected = {
        "isp I HALVO (02:05.001 P812 T815): frame done",
        "thermal W HALVO (00:59.999 P-5 T9): hot",
        "LogClient W dropped malformed log entry (5 bytes)",
        " E HALVO (00:00.000 P1 T2): empty tag",
        "LogClient W dropped malformed log entry (0 bytes)",
        "LogClient W dropped malformed log entry (31 bytes)",
        "radio I HALVO (01:01.002 P3 T4): ",
    };
    ASSERT_EQ(lines.size(), expected.size()) << describe(lines);
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(lines[i].tag + " " + lines[i].priority + " " + lines[i].text, expected[i]);
    }
    EXPECT_EQ(splitLines(readFile(dir_.file("sim.out")))[1],
              "halvo_sim: client connected to service 4");
    EXPECT_EQ(readFile(dir_.file("hlvlog.out")), "");
    EXPECT_TRUE(relay_.running());
}

TEST_F(RelayEndToEndTest, WithNoCoprocessorLogsOneErrorAndStaysUp) {
    startRelay();
    ASSERT_TRUE(waitForLines(1));
    // Long enough for a retry to show up, if there were one.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto lines = relayLines();
    ASSERT_EQ(lines.size(), 1u) << describe(lines);
    EXPECT_EQ(lines[0].tag, "LogClient");
    EXPECT_EQ(lines[0].priority, "E");
    EXPECT_EQ(lines[0].text, "open halvocomm client error (-1, 2)");
    EXPECT_TRUE(relay_.running());
}

TEST_F(RelayEndToEndTest, ReachesACoprocessorThatComesUpLate) {
    startRelay();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    writeFile(dir_.file("entries"),
              frameMessage(makeEntry({0, 1, 0, 0, 1, 2}, makePayload(4, "late", "hello"))));
    startSimulator({"--raw", dir_.file("entries"), "--linger-ms", "30000"});
    ASSERT_TRUE(waitForLines(1));
    auto lines = relayLines();
    ASSERT_EQ(lines.size(), 1u) << describe(lines);
    EXPECT_EQ(lines[0].tag, "late");
    EXPECT_EQ(lines[0].text, "HALVO (00:01.000 P1 T2): hello");
}

TEST_F(RelayEndToEndTest, SurvivesTheConnectionEnding) {
    const std::string entry =
        frameMessage(makeEntry({0, 1, 0, 0, 1, 2}, makePayload(4, "t", "before")));
    struct {
        const char* name;
        std::string tail;
    } cases[] = {
        {"co-processor closes", ""},
        {"frame over 1 MiB", std::string("\x01\x00\x10\x00", 4) + std::string(64, 'x')},
        {"dies mid-message", frameMessage(std::string(100, 'x')).substr(0, 50)},
        {"dies mid-length", std::string("\x10\x00", 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string socket = dir.file("sock");
        writeFile(dir.file("entries"), entry + c.tail);
        ChildProcess simulator, relay;
        ASSERT_EQ(simulator.start({HALVO_SIM_PATH, "--socket", socket, "--raw", dir.file("entries"),
                                   "--linger-ms", "0"},
                                  {}, dir.file("sim.out"), dir.file("sim.err")),
                  0);
        ASSERT_EQ(relay.start({HLVLOG_PATH}, {"HALVOCOMM_SOCKET=" + socket}, dir.file("out"),
                              dir.file("err")),
                  0);
        int simStatus = simulator.wait(15000);
        ASSERT_TRUE(WIFEXITED(simStatus));
        ASSERT_TRUE(
            waitUntil([&] { return !platformLines(readFile(dir.file("err"))).empty(); }, 15000));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto lines = platformLines(readFile(dir.file("err")));
        ASSERT_EQ(lines.size(), 1u) << describe(lines);
        EXPECT_EQ(lines[0].text, "HALVO (00:01.000 P1 T2): before");
        EXPECT_TRUE(relay.running());
    }
}

TEST_F(RelayEndToEndTest, RelaysEveryEntryOfALongBurstInOrder) {
    constexpr int kCount = 100000;
    startSimulator({"--count", std::to_string(kCount), "--linger-ms", "600000"});
    const auto start = std::chrono::steady_clock::now();
    startRelay();
    auto lineCount = [&] {
        const std::string log = readFile(dir_.file("hlvlog.err"));
        return std::count(log.begin(), log.end(), '\n');
    };
    // Four minutes, a minute under what ctest allows a test (TEST_TIMEOUT in scripts/lib.sh):
    // a relay too slow or stuck fails here, with the count it reached, rather than being killed.
    ASSERT_TRUE(waitUntil([&] { return lineCount() >= kCount; }, 240000))
        << lineCount() << " of " << kCount << " lines";
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Anything more would show up now.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    const std::vector<std::string> lines = splitLines(readFile(dir_.file("hlvlog.err")));
    ASSERT_EQ(lines.size(), static_cast<size_t>(kCount));
    int wrong = 0;
    for (int i = 0; i < kCount; i++) {
        const std::string& line = lines[i];
        const std::string suffix = "): entry " + std::to_string(i + 1) + " of 100000";
        bool ok = line.rfind("load I ", 0) == 0 && line.size() > suffix.size() &&
                  line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0;
        if (!ok && wrong++ < 5) ADD_FAILURE() << "line " << i + 1 << ": " << line;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(relay_.running());
    printf("relayed %d entries in %.2f s: %.0f entries/s\n", kCount, seconds, kCount / seconds);
    RecordProperty("entries_per_second", static_cast<int>(kCount / seconds));
}

}  // namespace
