// The real hlvlog binary against the simulated co-processor, writing into Android 8.0's own
// logd through that release's liblog: what is checked is what logcat shows on a device.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "child_process.h"
#include "logd.h"
#include "wire.h"

namespace {

using Lines = std::vector<std::string>;

Lines described(const std::vector<LogcatLine>& lines) {
    Lines texts;
    for (const LogcatLine& line : lines) texts.push_back(describe(line));
    return texts;
}

// The relay's first line, once logd is there and before it connects.
const std::string kStarted = "main I LogClient: hlvlog started";

// The lines the comm library writes itself, under its own tag: as its client connects, and as
// the connection is lost.
const std::string kOpened = "main I HalvoComm: client for service 4 opened";
std::string connectionLost(const std::string& why) {
    return "main W HalvoComm: client for service 4 lost its connection: " + why;
}

// The relay's count of the lines the platform log did not take.
std::string lost(int count) {
    return "main W LogClient: dropped " + std::to_string(count) +
           " log entries: the platform log did not take them";
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

class RelayEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(logd_.started()) << logd_.error(); }

    std::string socketPath() const { return dir_.file("halvocomm.sock"); }

    void startSimulator(const Lines& args, const std::string& socket = "") {
        Lines argv{HALVO_SIM_PATH, "--socket", socket.empty() ? socketPath() : socket};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_EQ(simulator_.start(argv, {}, dir_.file("sim.out"), dir_.file("sim.err")), 0);
    }
    void startRelay(const Lines& env = {}) {
        Lines environment{"HALVOCOMM_SOCKET=" + socketPath(), logd_.environment()};
        environment.insert(environment.end(), env.begin(), env.end());
        ASSERT_EQ(relay_.start({HLVLOG_PATH}, environment, dir_.file("hlvlog.out"),
                               dir_.file("hlvlog.err")),
                  0);
    }
    // A file of `count` entries "<name> <i>" for main under the tag "t", framed back to back,
    // for the simulator's --raw; returns its path.
    std::string entries(const std::string& name, int count) const {
        std::string raw;
        for (int i = 1; i <= count; i++) {
            raw += frameMessage(
                makeEntry({0, 1, 0, 0, 1, 2}, makePayload(4, "t", name + " " + std::to_string(i))));
        }
        writeFile(dir_.file(name), raw);
        return dir_.file(name);
    }
    // `lines`, then those entries as logcat shows them.
    static Lines shown(const std::string& name, int count, Lines lines = {}) {
        for (int i = 1; i <= count; i++) {
            lines.push_back("main I t: HALVO (00:01.000 P1 T2): " + name + " " + std::to_string(i));
        }
        return lines;
    }
    // Waits until logd holds as many lines as `expected`, and checks that it holds exactly
    // those, with the relay up.
    void expectShown(const Lines& expected) {
        ASSERT_TRUE(waitForLines(expected.size())) << describe(logd_.read());
        // Anything more would show up now.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(described(logd_.read()), expected);
        EXPECT_TRUE(relay_.running());
    }
    // Waits until logd holds `count` lines.
    bool waitForLines(size_t count, int timeoutMs = 15000) {
        return waitUntil([&] { return logd_.read().size() >= count; }, timeoutMs);
    }

    Logd logd_;
    TempDir dir_;
    ChildProcess simulator_;
    ChildProcess relay_;
};

// Each message the co-processor sends, and what it leaves in logcat, as "<buffer> <priority's
// letter> <tag>: <text>". The rows are sent in order over one connection; everything logd
// holds afterwards, in every buffer but security, must be exactly their lines, in order.
TEST_F(RelayEndToEndTest, EachEntryLandsInItsBufferAtItsPriorityUnderItsTag) {
    auto entry = [](int32_t bufferId, uint8_t priority, const std::string& tag,
                    const std::string& text) {
        return makeEntry({bufferId, 125, 1000000, 0, 812, 815}, makePayload(priority, tag, text));
    };
    const std::string line = "HALVO (02:05.001 P812 T815): ";
    auto dropped = [](int32_t bufferId) {
        return "main W LogClient: dropped log entry for buffer " + std::to_string(bufferId) +
               ": not main, radio, system or crash";
    };
    // The longest texts that fit: priority, tag and line with their NULs make 4068 bytes.
    const std::string longest(4068 - 5 - 1 - line.size(), 'x');
    // logcat shows a line's time, ids, priority and tag in at most 127 bytes: a tag of more
    // than about 90 characters is cut on the screen, though logd holds it whole.
    const std::string longTag(64, 't');
    const std::string longestUnderLongTag(4068 - 66 - 1 - line.size(), 'y');
    const std::string tooLong(5000, 'z');
    const struct {
        const char* name;
        std::string message;
        Lines shown;
    } rows[] = {
        {"worked example",
         entry(0, 4, "isp", "frame done"),
         {"main I isp: " + line + "frame done"}},
        {"radio", entry(1, 3, "modem", "attached"), {"radio D modem: " + line + "attached"}},
        {"system", entry(3, 5, "thermal", "hot"), {"system W thermal: " + line + "hot"}},
        {"crash", entry(4, 6, "dsp", "fault at 0x40"), {"crash E dsp: " + line + "fault at 0x40"}},
        {"time, pid and tid as sent",
         makeEntry({0, 59, 999999999, 7, -5, 9}, makePayload(4, "t", "x")),
         {"main I t: HALVO (00:59.999 P-5 T9): x"}},
        {"verbose", entry(0, 2, "isp", "v"), {"main V isp: " + line + "v"}},
        {"fatal", entry(0, 7, "isp", "f"), {"main F isp: " + line + "f"}},
        {"silent, kept all the same", entry(0, 8, "isp", "s"), {"main S isp: " + line + "s"}},
        {"priority 255", entry(0, 255, "isp", "255"), {"main ? isp: " + line + "255"}},
        {"empty tag", entry(0, 4, "", "no tag"), {"main I : " + line + "no tag"}},
        {"empty text", entry(3, 4, "isp", ""), {"system I isp: " + line}},
        {"longest line, short tag", entry(0, 4, "isp", longest), {"main I isp: " + line + longest}},
        {"longest line, long tag",
         entry(0, 4, longTag, longestUnderLongTag),
         {"main I " + longTag + ": " + line + longestUnderLongTag}},
        {"too long: cut by the relay",
         entry(3, 4, "isp", tooLong),
         {"system I isp: " + (line + tooLong).substr(0, 4068 - 5 - 1)}},
        // liblog moves these tags into radio, renamed, whatever buffer they name.
        {"RIL tag", entry(0, 4, "RILJ", "ril"), {"radio I use-Rlog/RLOG-RILJ: " + line + "ril"}},
        {"IMS tag", entry(3, 4, "IMS_X", "ims"), {"radio I use-Rlog/RLOG-IMS_X: " + line + "ims"}},
        {"events", entry(2, 4, "isp", "e"), {dropped(2)}},
        {"buffer 5", entry(5, 4, "isp", "5"), {dropped(5)}},
        {"buffer 6", entry(6, 4, "isp", "6"), {dropped(6)}},
        {"buffer 7", entry(7, 4, "isp", "7"), {dropped(7)}},
        {"buffer 258, events in one byte", entry(258, 4, "isp", "258"), {dropped(258)}},
        {"buffer 261, security in one byte", entry(261, 4, "isp", "261"), {dropped(261)}},
        {"buffer -1", entry(-1, 4, "isp", "-1"), {dropped(-1)}},
        {"priority 0",
         entry(0, 0, "isp", "0"),
         {"main W LogClient: dropped log entry with priority 0: below verbose"}},
        {"priority 1",
         entry(3, 1, "isp", "1"),
         {"main W LogClient: dropped log entry with priority 1: below verbose"}},
        {"shorter than a header",
         "short",
         {"main W LogClient: dropped malformed log entry (5 bytes)"}},
        {"empty message", "", {"main W LogClient: dropped malformed log entry (0 bytes)"}},
        {"length beyond the message",
         makeEntry({0, 0, 0, 0, 1, 2}, makePayload(4, "t", "x"), 200),
         {"main W LogClient: dropped malformed log entry (31 bytes)"}},
        {"after them all", entry(0, 4, "isp", "last"), {"main I isp: " + line + "last"}},
    };
    std::string raw;
    Lines expected{kStarted, kOpened};
    for (const auto& row : rows) {
        raw += frameMessage(row.message);
        expected.insert(expected.end(), row.shown.begin(), row.shown.end());
    }
    writeFile(dir_.file("entries"), raw);
    startSimulator({"--raw", dir_.file("entries"), "--linger-ms", "30000"});
    startRelay();

    ASSERT_TRUE(waitForLines(expected.size())) << describe(logd_.read());
    // Anything more would show up now.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const Lines shown = described(logd_.read());
    ASSERT_EQ(shown.size(), expected.size()) << describe(logd_.read());
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(shown[i], expected[i]) << "line " << i + 1;
    }
    EXPECT_EQ(splitLines(readFile(dir_.file("sim.out")))[1],
              "halvo_sim: client connected to service 4");
    EXPECT_EQ(readFile(dir_.file("hlvlog.out")), "");
    EXPECT_EQ(readFile(dir_.file("hlvlog.err")), "");
    EXPECT_TRUE(relay_.running());
}

TEST_F(RelayEndToEndTest, WithNoCoprocessorLogsOneErrorAndStaysUp) {
    startRelay();
    ASSERT_TRUE(waitForLines(2));
    // Long enough for a retry to show up, if there were one.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(described(logd_.read()),
              (Lines{kStarted, "main E LogClient: open halvocomm client error (-1, 2)"}));
    EXPECT_TRUE(relay_.running());
}

TEST_F(RelayEndToEndTest, ReachesACoprocessorThatComesUpLate) {
    startRelay();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    writeFile(dir_.file("entries"),
              frameMessage(makeEntry({0, 1, 0, 0, 1, 2}, makePayload(4, "late", "hello"))));
    startSimulator({"--raw", dir_.file("entries"), "--linger-ms", "30000"});
    ASSERT_TRUE(waitForLines(3));
    EXPECT_EQ(described(logd_.read()),
              (Lines{kStarted, kOpened, "main I late: HALVO (00:01.000 P1 T2): hello"}));
}

TEST_F(RelayEndToEndTest, SurvivesTheConnectionEnding) {
    const std::string entry =
        frameMessage(makeEntry({0, 1, 0, 0, 1, 2}, makePayload(4, "t", "before")));
    struct {
        const char* name;
        std::string tail;
        std::string why;  // as the comm library says it
    } cases[] = {
        {"co-processor closes", "", "the service closed it"},
        {"frame over 1 MiB", std::string("\x01\x00\x10\x00", 4) + std::string(64, 'x'),
         "a message of 1048577 bytes, over 1 MiB"},
        {"dies mid-message", frameMessage(std::string(100, 'x')).substr(0, 50),
         "it ended within a message"},
        {"dies mid-length", std::string("\x10\x00", 2), "it ended within a message"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // logd anew, with its buffers empty: the device build has one logd at a time.
        logd_.stop();
        ASSERT_TRUE(logd_.start()) << logd_.error();
        TempDir dir;
        const std::string socket = dir.file("sock");
        writeFile(dir.file("entries"), entry + c.tail);
        ChildProcess simulator, relay;
        ASSERT_EQ(simulator.start({HALVO_SIM_PATH, "--socket", socket, "--raw", dir.file("entries"),
                                   "--linger-ms", "0"},
                                  {}, dir.file("sim.out"), dir.file("sim.err")),
                  0);
        ASSERT_EQ(relay.start({HLVLOG_PATH}, {"HALVOCOMM_SOCKET=" + socket, logd_.environment()},
                              dir.file("out"), dir.file("err")),
                  0);
        int simStatus = simulator.wait(15000);
        ASSERT_TRUE(WIFEXITED(simStatus));
        ASSERT_TRUE(waitUntil([&] { return logd_.read().size() >= 4; }, 15000));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(described(logd_.read()),
                  (Lines{kStarted, kOpened, "main I t: HALVO (00:01.000 P1 T2): before",
                         connectionLost(c.why)}));
        EXPECT_TRUE(relay.running());
    }
}

// liblog chooses where it writes at the first write of the process, whoever makes it, once for
// its life: with logd's socket missing then and a pmsg device present, as on most 8.0 devices,
// it keeps pmsg alone, and no later line ever reaches logd. The comm library writes a line as
// its client connects. So a relay started before logd waits for it before it connects: every
// entry the co-processor sends then reaches logd, after the comm library's line, in order.
TEST_F(RelayEndToEndTest, WaitsForLogdBeforeItConnects) {
    logd_.stop();
    const std::string pmsg = dir_.file("pmsg");  // a file serves as the pmsg device
    writeFile(pmsg, "");
    startSimulator({"--raw", entries("before", 3), "--wait-for", dir_.file("logd-up"), "--raw",
                    entries("after", 2), "--linger-ms", "30000"});
    startRelay({"ANDROID_LOG_PMSG=" + pmsg});
    // Time for a relay that did not wait to connect and take the first entries.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(readFile(dir_.file("sim.out")).find("client connected"), std::string::npos)
        << "the relay connected before logd was there";
    ASSERT_TRUE(logd_.start()) << logd_.error();
    writeFile(dir_.file("logd-up"), "");
    expectShown(shown("after", 2, shown("before", 3, {kStarted, kOpened})));
}

// A library in the relay's process that writes as it loads, before main, makes liblog choose
// while logd's socket is missing: with a pmsg device, it keeps pmsg alone, and no line of that
// process would ever reach logd. The relay sees its start line reach no logd, and exits with
// status 1 before it connects. Started again, as init starts a service that exited, once logd is
// there, it relays every entry the co-processor sends, in order.
TEST_F(RelayEndToEndTest, ExitsWhenLiblogChoseWithoutLogdAndRelaysWhenStartedAgain) {
    logd_.stop();
    const std::string pmsg = dir_.file("pmsg");  // a file serves as the pmsg device
    writeFile(pmsg, "");
    startSimulator({"--raw", entries("entry", 3), "--linger-ms", "30000"});
    const std::string loaded = dir_.file("loaded");
    const Lines env{std::string("LD_PRELOAD=") + LOGS_AS_IT_LOADS_PATH, "ANDROID_LOG_PMSG=" + pmsg,
                    "LOGGED_AS_IT_LOADED=" + loaded};
    startRelay(env);
    ASSERT_TRUE(waitUntil([&] { return access(loaded.c_str(), F_OK) == 0; }, 10000));
    ASSERT_TRUE(logd_.start()) << logd_.error();
    const int status = relay_.wait(15000);
    ASSERT_NE(status, -1) << "the relay did not end";
    ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(readFile(dir_.file("sim.out")).find("client connected"), std::string::npos)
        << "the relay connected before it ended";
    EXPECT_TRUE(logd_.read().empty()) << describe(logd_.read());

    remove(loaded.c_str());
    startRelay(env);
    expectShown(
        shown("entry", 3, {"main I HalvoVendor: libhalvocomm 1.0 loaded", kStarted, kOpened}));
}

// Once the relay has made liblog choose logd, logd may go before the relay connects. The comm
// library's line as its client connects then finds no logd, and, the choice made, liblog does
// not choose again: the entries that came while logd was gone are counted, and said once it is
// back, before the entries that follow.
TEST_F(RelayEndToEndTest, KeepsLogdWhenLogdGoesBeforeItConnects) {
    const std::string pmsg = dir_.file("pmsg");  // a file serves as the pmsg device
    writeFile(pmsg, "");
    // The co-processor's service comes up under another name, and takes the one the relay
    // tries only once logd is gone.
    const std::string later = dir_.file("halvocomm.later");
    startSimulator({"--raw", entries("before", 3), "--wait-for", dir_.file("logd-up"), "--raw",
                    entries("after", 2), "--linger-ms", "30000"},
                   later);
    ASSERT_TRUE(waitUntil([&] { return access(later.c_str(), F_OK) == 0; }, 10000));
    startRelay({"ANDROID_LOG_PMSG=" + pmsg});
    // liblog has chosen logd once logd holds the relay's start line.
    ASSERT_TRUE(waitForLines(1));
    ASSERT_EQ(described(logd_.read()), Lines{kStarted});
    logd_.stop();
    ASSERT_EQ(rename(later.c_str(), socketPath().c_str()), 0);
    // Time for the relay to connect and take the first entries, with no logd to write them into.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ASSERT_TRUE(logd_.start()) << logd_.error();
    writeFile(dir_.file("logd-up"), "");
    expectShown(shown("after", 2, {lost(3)}));
}

// logd restarted under a relay that has written into it: liblog connects again by itself. The
// entries that came while logd was gone are counted and said once it is back, before the
// entries that follow, every one of them in order.
TEST_F(RelayEndToEndTest, CountsWhatCameWhileLogdRestartedAndGoesOn) {
    startSimulator({"--raw", entries("before", 4), "--wait-for", dir_.file("logd-gone"), "--raw",
                    entries("while", 5), "--wait-for", dir_.file("logd-back"), "--raw",
                    entries("after", 3), "--linger-ms", "30000"});
    startRelay();
    const Lines before = shown("before", 4, {kStarted, kOpened});
    ASSERT_TRUE(waitForLines(before.size())) << describe(logd_.read());
    ASSERT_EQ(described(logd_.read()), before);

    logd_.stop();
    writeFile(dir_.file("logd-gone"), "");
    // Time for the relay to take the entries, with no logd to write them into.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ASSERT_TRUE(logd_.start()) << logd_.error();
    writeFile(dir_.file("logd-back"), "");
    expectShown(shown("after", 3, {lost(5)}));
}

// A co-processor's backlog, sent back to back: logd falls behind and liblog refuses writes
// with -EAGAIN, which the relay writes again. Every entry must reach logcat, in order.
TEST_F(RelayEndToEndTest, RelaysEveryEntryOfALongBurstInOrder) {
    constexpr int kCount = 100000;
    const std::string last = "): entry " + std::to_string(kCount) + " of " + std::to_string(kCount);
    // Room for them all: what the ring cannot hold, logd prunes.
    ASSERT_TRUE(logd_.resize("main", "32M"));
    startSimulator({"--count", std::to_string(kCount), "--linger-ms", "600000"});
    const auto start = std::chrono::steady_clock::now();
    startRelay();
    // Four minutes, a minute under what ctest allows a test (the test presets' timeout):
    // a relay too slow or stuck fails here, with the line it reached, rather than being killed.
    std::string reached;
    const bool done = waitUntil(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const Lines texts = logd_.lastTexts("main", 1);
            reached = texts.empty() ? "" : texts[0];
            return endsWith(reached, last);
        },
        240000);
    ASSERT_TRUE(done) << "the last line in main: " << reached;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Anything more would show up now.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    int entries = 0;
    int wrong = 0;
    for (const LogcatLine& line : logd_.read()) {
        // liblog notes the writes it refused as its event 1006, whether or not they were
        // written again; the relay says it has started, the comm library that its client
        // connected.
        if (line.buffer == "events" && line.tag == "[1006]") continue;
        if (describe(line) == kStarted || describe(line) == kOpened) continue;
        const std::string suffix =
            "): entry " + std::to_string(entries + 1) + " of " + std::to_string(kCount);
        const bool ok = line.buffer == "main" && line.priority == 'I' && line.tag == "load" &&
                        endsWith(line.text, suffix);
        if (!ok && wrong++ < 5) ADD_FAILURE() << "line " << entries + 1 << ": " << describe(line);
        entries++;
    }
    EXPECT_EQ(entries, kCount);
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(relay_.running());
    printf("relayed %d entries into logd in %.2f s: %.0f entries/s\n", kCount, seconds,
           kCount / seconds);
    RecordProperty("entries_per_second", static_cast<int>(kCount / seconds));
}

}  // namespace
