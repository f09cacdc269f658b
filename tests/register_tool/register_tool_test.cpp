// Runs the real hlvspi against the simulated spidev device and checks what a user sees: the
// output, the exit status and, from the device's trace, every call the tool made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kUsage =
    "ERROR: usage:\n"
    "           For reads,  hlvspi {addr}\n"
    "           For writes, hlvspi {addr} [data]\n";

std::string joined(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

std::string outcome(int err) {
    return err == 0 ? " -> ok" : " -> errno " + std::to_string(err);
}

std::string openCall(int err = 0) {
    char flags[16];
    snprintf(flags, sizeof(flags), "0x%x", O_RDWR);
    return std::string("open flags=") + flags + outcome(err);
}

// The tool's lock on the device, taken without waiting.
std::string lockCall(int err = 0) {
    return "flock LOCK_EX|LOCK_NB" + outcome(err);
}

std::string setting(const std::string& name, unsigned int value, int err = 0) {
    return "ioctl " + name + " " + std::to_string(value) + outcome(err);
}

std::string transfer(const std::string& tx, bool rx, int err) {
    return "ioctl MESSAGE(1) tx=" + tx + " rx=" + (rx ? "buf" : "none") +
           " len=12 speed_hz=0 delay_usecs=0 bits_per_word=0 cs_change=0 tx_nbits=0 rx_nbits=0"
           " word_delay_usecs=0 pad=0" +
           outcome(err);
}

std::string command(const std::string& tx, int err = 0) {
    return transfer(tx, false, err);
}

std::string response(int err = 0) {
    return transfer("000000000000000000000000", true, err);
}

const std::string kClose = "close -> ok";

// The pause between the command and the response transfer, as the tool asks for it.
const std::string kPause = "usleep usec=1000 -> ok";

// The pause before the lock is tried again, while another process holds the device.
const std::string kLockPause = "usleep usec=5000 -> ok";

// Open, the lock and the three settings, all accepted.
Lines setUp() {
    return {openCall(), lockCall(), setting("WR_MODE", 0), setting("WR_MAX_SPEED_HZ", 10000000),
            setting("WR_BITS_PER_WORD", 8)};
}

// A whole access: set-up, the command frame `tx`, the pause, the response and the close.
Lines access(const std::string& tx) {
    Lines calls = setUp();
    calls.insert(calls.end(), {command(tx), kPause, response(), kClose});
    return calls;
}

struct Result {
    std::string out;
    std::string err;
    int status = -1;
    Lines calls;                   // trace lines without their time stamps
    std::vector<long long> times;  // their time stamps, in nanoseconds
};

// Each test has its own folder for the device's register bank and trace.
class HlvspiTest : public testing::Test {
  protected:
    void setBank(const std::string& contents) { writeFile(dir_.file("bank"), contents); }

    // The simulated device on this test's bank, without a trace.
    Lines deviceEnv() const {
        return {std::string("LD_PRELOAD=") + SPIDEV_SIM_PATH,
                "SPIDEV_SIM_BANK=" + dir_.file("bank")};
    }

    // Another process's hold on the device: the file the simulated device's processes share,
    // locked as the tool locks it. Returns its descriptor.
    int holdDevice() {
        const int fd = open(dir_.file("bank.bus").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(flock(fd, LOCK_EX), 0);
        return fd;
    }

    Result run(const Lines& args, const Lines& env = {},
               StandardInput input = StandardInput::kDevNull) {
        Lines argv = {HLVSPI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        Lines fullEnv = deviceEnv();
        fullEnv.push_back("SPIDEV_SIM_TRACE=" + dir_.file("trace"));
        fullEnv.insert(fullEnv.end(), env.begin(), env.end());
        Result result;
        EXPECT_TRUE(runProgram(argv, fullEnv, &result.out, &result.err, &result.status, input));
        const std::string trace = readFile(dir_.file("trace"));
        for (const std::string& line : splitLines(trace)) {
            size_t blank = line.find(' ');
            result.times.push_back(std::stoll(line.substr(0, blank)));
            result.calls.push_back(line.substr(blank + 1));
        }
        remove(dir_.file("trace").c_str());
        return result;
    }

    // The command transfer and the response transfer of an access are at least 1000 us apart:
    // the pause asked for is really taken.
    static void expectPause(const Result& result) {
        std::vector<size_t> transfers;
        for (size_t i = 0; i < result.calls.size(); i++) {
            if (result.calls[i].rfind("ioctl MESSAGE(1) ", 0) == 0) transfers.push_back(i);
        }
        ASSERT_EQ(transfers.size(), 2u);
        EXPECT_GE(result.times[transfers[1]] - result.times[transfers[0]], 1000000)
            << "no pause between transfers";
    }

    TempDir dir_;
};

TEST_F(HlvspiTest, ReadSendsReadCommandThenZerosAndPrintsValue) {
    setBank("0x00001000 0x00000005\n");
    Result result = run({"0x1000"});
    EXPECT_EQ(result.out, "ADDR[0x00001000] -> 0x00000005\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.calls, access("000000030000100000000000"));
    expectPause(result);
}

// With standard input closed, the device is opened as descriptor 0: a valid descriptor, used
// and closed like any other.
TEST_F(HlvspiTest, ReadsThroughDeviceOpenedAsDescriptorZero) {
    setBank("0x00001000 0x00000005\n");
    Result result = run({"0x1000"}, {}, StandardInput::kClosed);
    EXPECT_EQ(result.out, "ADDR[0x00001000] -> 0x00000005\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.calls, access("000000030000100000000000"));
}

TEST_F(HlvspiTest, WriteSendsValueAndIsReadBackByNextRun) {
    Result write = run({"4096", "5"});
    EXPECT_EQ(write.out, "ADDR[0x00001000] <- 0x00000005\n");
    EXPECT_EQ(write.status, 0);
    EXPECT_EQ(write.calls, access("000000020000100000000005"));
    expectPause(write);

    Result read = run({"0x1000"});
    EXPECT_EQ(read.out, "ADDR[0x00001000] -> 0x00000005\n");
    EXPECT_EQ(read.status, 0);
}

// The value is response bytes 8..11, most significant first; bytes 0..7 change nothing.
struct ValueCase {
    const char* name;
    const char* bank;
    const char* junk;
    Lines args;
    const char* out;
};

class HlvspiValueTest : public HlvspiTest, public testing::WithParamInterface<ValueCase> {};

TEST_P(HlvspiValueTest, PrintsBigEndianWordIgnoringBytesBeforeIt) {
    const ValueCase& c = GetParam();
    setBank(c.bank);
    Result result = run(c.args, {std::string("SPIDEV_SIM_JUNK=") + c.junk});
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.calls.size(), 9u);
}

const ValueCase kValueCases[] = {
    {"NotSwapped",
     "0x00000010 0x00000102\n",
     "ffffffffffffffff",
     {"16"},
     "ADDR[0x00000010] -> 0x00000102\n"},
    {"TopBitSet",
     "0x00000010 0x80000001\n",
     "0102030405060708",
     {"16"},
     "ADDR[0x00000010] -> 0x80000001\n"},
    {"AllBytesDiffer",
     "0x00000010 0xdeadbeef\n",
     "0000000000000000",
     {"16"},
     "ADDR[0x00000010] -> 0xdeadbeef\n"},
    {"ZeroUnderJunk", "", "ffffffffffffffff", {"16"}, "ADDR[0x00000010] -> 0x00000000\n"},
    {"WriteReadBackUnderJunk",
     "",
     "a5a5a5a5a5a5a5a5",
     {"16", "0x01020304"},
     "ADDR[0x00000010] <- 0x01020304\n"},
};

INSTANTIATE_TEST_SUITE_P(Values, HlvspiValueTest, testing::ValuesIn(kValueCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Numbers as strtol reads them with base 0, negatives as their two's complement.
struct NumberCase {
    const char* name;
    Lines args;
    const char* out;
    const char* tx;
};

class HlvspiNumberTest : public HlvspiTest, public testing::WithParamInterface<NumberCase> {};

TEST_P(HlvspiNumberTest, ReadsNumberSyntax) {
    const NumberCase& c = GetParam();
    Result result = run(c.args);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.calls, access(c.tx));
}

const NumberCase kNumberCases[] = {
    {"MinusOne", {"-1"}, "ADDR[0xffffffff] -> 0x00000000\n", "00000003ffffffff00000000"},
    {"Octal", {"010"}, "ADDR[0x00000008] -> 0x00000000\n", "000000030000000800000000"},
    {"HexMax", {"0xffffffff"}, "ADDR[0xffffffff] -> 0x00000000\n", "00000003ffffffff00000000"},
    {"UpperHex", {"0X1F"}, "ADDR[0x0000001f] -> 0x00000000\n", "000000030000001f00000000"},
    {"LeadingBlank", {" 0x10"}, "ADDR[0x00000010] -> 0x00000000\n", "000000030000001000000000"},
    {"PlusSign", {"+12"}, "ADDR[0x0000000c] -> 0x00000000\n", "000000030000000c00000000"},
    {"DecimalMax", {"4294967295"}, "ADDR[0xffffffff] -> 0x00000000\n", "00000003ffffffff00000000"},
    {"SignedMin", {"-2147483648"}, "ADDR[0x80000000] -> 0x00000000\n", "000000038000000000000000"},
    {"Zero", {"0"}, "ADDR[0x00000000] -> 0x00000000\n", "000000030000000000000000"},
    {"WriteNegatives",
     {"-1", "-2"},
     "ADDR[0xffffffff] <- 0xfffffffe\n",
     "00000002fffffffffffffffe"},
    {"WriteOctalAndHex",
     {"010", "0x7fffffff"},
     "ADDR[0x00000008] <- 0x7fffffff\n",
     "00000002000000087fffffff"},
    {"WriteLeadingBlank",
     {"1", "  077"},
     "ADDR[0x00000001] <- 0x0000003f\n",
     "00000002000000010000003f"},
};

INSTANTIATE_TEST_SUITE_P(Numbers, HlvspiNumberTest, testing::ValuesIn(kNumberCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Refused arguments: a message and the usage text, status 1. Refused settings of the
// simulated device: its one line on standard error, status 2, before hlvspi's main runs.
// Either way the device is never opened.
struct RefusedCase {
    const char* name;
    Lines args;
    const char* bad;  // the argument named in the message, or null for a wrong count
    Lines env = {};
    std::string refusal = "";  // the simulated device's line, when it refuses `env`
};

class HlvspiRefusedTest : public HlvspiTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(HlvspiRefusedTest, RefusesWithoutTouchingDevice) {
    const RefusedCase& c = GetParam();
    Result result = run(c.args, c.env);
    std::string out = kUsage;
    if (c.bad != nullptr) out = "ERROR: invalid number '" + std::string(c.bad) + "'\n" + kUsage;
    if (!c.refusal.empty()) out = "";
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, c.refusal.empty() ? "" : c.refusal + "\n");
    EXPECT_EQ(result.status, c.refusal.empty() ? 1 : 2);
    EXPECT_EQ(result.calls, Lines{});
}

std::string refusal(const std::string& setting, const std::string& expected) {
    return "libspidev_sim: " + setting + ": expected " + expected;
}

const std::string kStepAndErrno =
    "step:errno, step one of open, lock, mode, speed, bits, command, response, errno a positive "
    "decimal number";

const RefusedCase kRefusedCases[] = {
    {"NoArguments", {}, nullptr},
    {"ThreeArguments", {"1", "2", "3"}, nullptr},
    {"Empty", {""}, ""},
    {"BlanksOnly", {" "}, " "},
    {"TrailingText", {"12abc"}, "12abc"},
    {"TrailingBlank", {"5 "}, "5 "},
    {"TrailingHighByte", {"12\xe9"}, "12\xe9"},  // negative where char is signed
    {"BadHexDigit", {"0x1g"}, "0x1g"},
    {"HexPrefixOnly", {"0x"}, "0x"},
    {"BadOctalDigit", {"08"}, "08"},
    {"AboveUnsigned", {"4294967296"}, "4294967296"},
    {"BelowSigned", {"-2147483649"}, "-2147483649"},
    {"Beyond64Bits", {"99999999999999999999"}, "99999999999999999999"},
    {"BadAddressOfWrite", {"abc", "5"}, "abc"},
    {"BadData", {"0x10", "abc"}, "abc"},
    {"DataTooLarge", {"1", "0x100000000"}, "0x100000000"},
    {"SimFailNoErrno",
     {"0x1000"},
     nullptr,
     {"SPIDEV_SIM_FAIL=response"},
     refusal("SPIDEV_SIM_FAIL=response", kStepAndErrno)},
    {"SimFailNoStep",
     {"0x1000"},
     nullptr,
     {"SPIDEV_SIM_FAIL=bogus"},
     refusal("SPIDEV_SIM_FAIL=bogus", kStepAndErrno)},
    {"SimFailUnknownStep",
     {"0x1000"},
     nullptr,
     {"SPIDEV_SIM_FAIL=respons:5"},
     refusal("SPIDEV_SIM_FAIL=respons:5", kStepAndErrno)},
    {"SimFailNegativeErrno",
     {"0x1000"},
     nullptr,
     {"SPIDEV_SIM_FAIL=open:-2"},
     refusal("SPIDEV_SIM_FAIL=open:-2", kStepAndErrno)},
    {"SimFailRxShort",
     {"0x1000"},
     nullptr,
     {"SPIDEV_SIM_FAIL_RX=a5a5a5a5a5a5a5a5"},
     refusal("SPIDEV_SIM_FAIL_RX=a5a5a5a5a5a5a5a5", "24 hex digits")},
    {"SimJunkNotHex",
     {"0x1000"},
     nullptr,
     {"SPIDEV_SIM_JUNK=zz"},
     refusal("SPIDEV_SIM_JUNK=zz", "16 hex digits")},
    {"SimBankFolderMissing",
     {"0x1000", "5"},
     nullptr,
     {"SPIDEV_SIM_BANK=/nonexistent-halvo-folder/bank"},
     refusal("SPIDEV_SIM_BANK=/nonexistent-halvo-folder/bank", "a file in an existing folder")},
    {"SimIgnoreWritesNotOne",
     {"0x1000", "5"},
     nullptr,
     {"SPIDEV_SIM_IGNORE_WRITES=yes"},
     refusal("SPIDEV_SIM_IGNORE_WRITES=yes", "1")},
    {"SimTraceFolderMissing",
     {"0x1000"},
     nullptr,
     {"SPIDEV_SIM_TRACE=/nonexistent-halvo-folder/trace"},
     refusal("SPIDEV_SIM_TRACE=/nonexistent-halvo-folder/trace", "a file in an existing folder")},
};

INSTANTIATE_TEST_SUITE_P(Refused, HlvspiRefusedTest, testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One device step fails: its line, the tool's line, the exit status and the calls made.
struct FailureCase {
    const char* name;
    const char* fail;  // SPIDEV_SIM_FAIL
    Lines args;
    Lines out;
    Lines calls;
    Lines env = {};  // further settings of the simulated device
};

class HlvspiFailureTest : public HlvspiTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(HlvspiFailureTest, ReportsStepAndStops) {
    const FailureCase& c = GetParam();
    setBank("0x00001000 0x00000005\n");
    Lines env = {std::string("SPIDEV_SIM_FAIL=") + c.fail};
    env.insert(env.end(), c.env.begin(), c.env.end());
    Result result = run(c.args, env);
    EXPECT_EQ(result.out, joined(c.out));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.calls, c.calls);
}

Lines setUpThen(const Lines& more) {
    Lines calls = setUp();
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
}

const std::string kReadCommand = "000000030000100000000000";
const std::string kWriteCommand = "000000020000100000000009";

const FailureCase kFailureCases[] = {
    {"OpenAbsent",
     "open:2",
     {"0x1000"},
     {"ERROR: failed to open spidev file (-2)", "ERROR: failed to initialize spi device (-2)"},
     {openCall(2)}},
    {"OpenDenied",
     "open:13",
     {"0x1000", "9"},
     {"ERROR: failed to open spidev file (-13)", "ERROR: failed to initialize spi device (-13)"},
     {openCall(13)}},
    // Any flock error but another holder's is a failure at once: no setting is written.
    {"Lock",
     "lock:37",
     {"0x1000"},
     {"ERROR: failed to lock spidev file (-37)", "ERROR: failed to initialize spi device (-37)"},
     {openCall(), lockCall(37), kClose}},
    // Numbered below EWOULDBLOCK, and failing at once all the same.
    {"LockInterrupted",
     "lock:4",
     {"0x1000"},
     {"ERROR: failed to lock spidev file (-4)", "ERROR: failed to initialize spi device (-4)"},
     {openCall(), lockCall(4), kClose}},
    {"Mode",
     "mode:22",
     {"0x1000"},
     {"ERROR: failed to write spidev mode (-22)", "ERROR: failed to initialize spi device (-22)"},
     {openCall(), lockCall(), setting("WR_MODE", 0, 22), kClose}},
    {"Speed",
     "speed:22",
     {"0x1000"},
     {"ERROR: failed to write spidev max speed (-22)",
      "ERROR: failed to initialize spi device (-22)"},
     {openCall(), lockCall(), setting("WR_MODE", 0), setting("WR_MAX_SPEED_HZ", 10000000, 22),
      kClose}},
    {"BitsPerWord",
     "bits:95",
     {"0x1000", "9"},
     {"ERROR: failed to write spidev bits per word (-95)",
      "ERROR: failed to initialize spi device (-95)"},
     {openCall(), lockCall(), setting("WR_MODE", 0), setting("WR_MAX_SPEED_HZ", 10000000),
      setting("WR_BITS_PER_WORD", 8, 95), kClose}},
    {"ReadCommand",
     "command:5",
     {"0x1000"},
     {"ERROR: failed to send spidev message (-5)", "ERROR: failed read address 0x00001000 (-5)",
      "ADDR[0x00001000] -> 0x00000000"},
     setUpThen({command(kReadCommand, 5), kClose})},
    // EPERM's -1 is a failure like any other: the response is not sent.
    {"ReadCommandNotPermitted",
     "command:1",
     {"0x1000"},
     {"ERROR: failed to send spidev message (-1)", "ERROR: failed read address 0x00001000 (-1)",
      "ADDR[0x00001000] -> 0x00000000"},
     setUpThen({command(kReadCommand, 1), kClose})},
    {"ReadResponse",
     "response:110",
     {"0x1000"},
     {"ERROR: failed to send spidev message (-110)", "ERROR: failed read address 0x00001000 (-110)",
      "ADDR[0x00001000] -> 0x00000000"},
     setUpThen({command(kReadCommand), kPause, response(110), kClose})},
    // The failed response clocked bytes in, the value too: it is not taken.
    {"ReadResponseWithBytesClockedIn",
     "response:110",
     {"0x1000"},
     {"ERROR: failed to send spidev message (-110)", "ERROR: failed read address 0x00001000 (-110)",
      "ADDR[0x00001000] -> 0x00000000"},
     setUpThen({command(kReadCommand), kPause, response(110), kClose}),
     {"SPIDEV_SIM_FAIL_RX=a5a5a5a5a5a5a5a5deadbeef"}},
    {"WriteCommand",
     "command:16",
     {"0x1000", "9"},
     {"ERROR: failed to send spidev message (-16)", "ERROR: failed write address 0x00001000 (-16)",
      "ADDR[0x00001000] <- 0x00000009"},
     setUpThen({command(kWriteCommand, 16), kClose})},
    {"WriteResponse",
     "response:71",
     {"0x1000", "9"},
     {"ERROR: failed to send spidev message (-71)", "ERROR: failed write address 0x00001000 (-71)",
      "ADDR[0x00001000] <- 0x00000009"},
     setUpThen({command(kWriteCommand), kPause, response(71), kClose})},
};

INSTANTIATE_TEST_SUITE_P(Failures, HlvspiFailureTest, testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Another process holds the device throughout: the tool tries again every 5 ms, and after a
// second of pauses gives up with the last error, having written nothing to the device.
TEST_F(HlvspiTest, GivesUpAfterASecondWhileAnotherHoldsTheDevice) {
    const int holder = holdDevice();
    Result result = run({"0x1000"});
    close(holder);
    EXPECT_EQ(result.out,
              "ERROR: failed to lock spidev file (-11)\n"
              "ERROR: failed to initialize spi device (-11)\n");
    EXPECT_EQ(result.status, 1);
    Lines calls = {openCall()};
    for (int i = 0; i < 200; i++) calls.insert(calls.end(), {lockCall(11), kLockPause});
    calls.insert(calls.end(), {lockCall(11), kClose});
    EXPECT_EQ(result.calls, calls);
    ASSERT_EQ(result.times.size(), calls.size());
    EXPECT_GE(result.times[calls.size() - 2] - result.times[1], 1000000000LL)
        << "the pauses between the first and the last try are not a second";
}

// The holder lets go while the tool waits: the tool takes the device at its next try and
// makes its access as usual.
TEST_F(HlvspiTest, TakesTheDeviceWhenTheHolderLetsGo) {
    setBank("0x00001000 0x00000005\n");
    const int holder = holdDevice();
    Result result;
    std::thread tool([&] { result = run({"0x1000"}); });
    const bool refused = waitUntil(
        [&] { return readFile(dir_.file("trace")).find(lockCall(11)) != std::string::npos; },
        20000);
    close(holder);
    tool.join();
    ASSERT_TRUE(refused) << "the tool never found the device held";
    EXPECT_EQ(result.out, "ADDR[0x00001000] -> 0x00000005\n");
    EXPECT_EQ(result.status, 0);
    // The open, one or more refusals each with its pause, then the lock and the access.
    const Lines usual = access(kReadCommand);
    ASSERT_GE(result.calls.size(), usual.size() + 2);
    const size_t refusals = (result.calls.size() - usual.size()) / 2;
    Lines calls = {openCall()};
    for (size_t i = 0; i < refusals; i++) calls.insert(calls.end(), {lockCall(11), kLockPause});
    calls.insert(calls.end(), usual.begin() + 1, usual.end());
    EXPECT_EQ(result.calls, calls);
}

// The device keeps its old value: the read-back line, the tool's line with -5, status 1.
struct MismatchCase {
    const char* name;
    const char* bank;
    Lines args;
    const char* tx;
    Lines out;
};

class HlvspiMismatchTest : public HlvspiTest, public testing::WithParamInterface<MismatchCase> {};

TEST_P(HlvspiMismatchTest, ReportsReadBackOnceAndFails) {
    const MismatchCase& c = GetParam();
    setBank(c.bank);
    Result result = run(c.args, {"SPIDEV_SIM_IGNORE_WRITES=1"});
    EXPECT_EQ(result.out, joined(c.out));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.calls, access(c.tx));
    expectPause(result);
}

const MismatchCase kMismatchCases[] = {
    {"OldValue",
     "0x00000020 0x00000007\n",
     {"0x20", "5"},
     "000000020000002000000005",
     {"ERROR: failed write, 0x00000007, expected 0x00000005",
      "ERROR: failed write address 0x00000020 (-5)", "ADDR[0x00000020] <- 0x00000005"}},
    {"NeverWritten",
     "",
     {"-1", "0xffffffff"},
     "00000002ffffffffffffffff",
     {"ERROR: failed write, 0x00000000, expected 0xffffffff",
      "ERROR: failed write address 0xffffffff (-5)", "ADDR[0xffffffff] <- 0xffffffff"}},
};

INSTANTIATE_TEST_SUITE_P(Mismatches, HlvspiMismatchTest, testing::ValuesIn(kMismatchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every step failing with each of several error numbers, for reads and writes: the error
// number reaches both error lines as given, the status is 1, and the device is closed exactly
// once on every path where it was opened.
TEST_F(HlvspiTest, EveryStepFailingClosesWhatItOpened) {
    const char* steps[] = {"open", "lock", "mode", "speed", "bits", "command", "response"};
    const int errnos[] = {1, 5, 16, 19, 110};
    for (const char* step : steps) {
        for (int err : errnos) {
            for (const Lines& args : {Lines{"0x1000"}, Lines{"0x1000", "9"}}) {
                const std::string name = std::string(step) + ":" + std::to_string(err);
                SCOPED_TRACE(name + (args.size() == 1 ? " read" : " write"));
                Result result = run(args, {"SPIDEV_SIM_FAIL=" + name});
                EXPECT_EQ(result.status, 1);
                const Lines out = splitLines(result.out);
                ASSERT_GE(out.size(), 2u);
                const std::string number = "(" + std::to_string(-err) + ")";
                EXPECT_NE(out[0].find(number), std::string::npos) << out[0];
                EXPECT_NE(out[1].find(number), std::string::npos) << out[1];
                const bool opened = std::string(step) != "open";
                EXPECT_EQ(std::count(result.calls.begin(), result.calls.end(), kClose),
                          opened ? 1 : 0);
                if (opened) {
                    EXPECT_EQ(result.calls.back(), kClose);
                }
            }
        }
    }
}

// Three hlvspi at a time on one device, each for a register of its own, run after run: two
// read theirs, one writes a new value to its own each time. Every exchange is the tool's own,
// whatever the others send in its pause: each read prints its own register's value, each
// write is read back as written, and the bank ends with the last value written.
TEST_F(HlvspiTest, ToolsRunAtOnceEachGetTheirOwnRegister) {
    setBank("0x00000010 0x11111111\n0x00000020 0x22222222\n0x00000030 0x00000000\n");
    constexpr int kRuns = 50;
    // A thread's i-th run: the arguments and the output.
    using Run = std::function<std::pair<Lines, std::string>(int)>;
    const Run runs[] = {
        [](int) { return std::make_pair(Lines{"0x10"}, "ADDR[0x00000010] -> 0x11111111\n"); },
        [](int) { return std::make_pair(Lines{"0x20"}, "ADDR[0x00000020] -> 0x22222222\n"); },
        [](int i) {
            char value[16];
            snprintf(value, sizeof(value), "0x%08x", i + 1);
            return std::make_pair(Lines{"0x30", value},
                                  "ADDR[0x00000030] <- " + std::string(value) + "\n");
        },
    };
    constexpr size_t kThreads = sizeof(runs) / sizeof(runs[0]);
    int wrong[kThreads] = {};
    std::string first[kThreads];  // the first wrong run of each thread
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRuns; i++) {
                const auto [args, expected] = runs[t](i);
                Lines argv = {HLVSPI_PATH};
                argv.insert(argv.end(), args.begin(), args.end());
                std::string out;
                int status = -1;
                if (runProgram(argv, deviceEnv(), &out, nullptr, &status) && status == 0 &&
                    out == expected) {
                    continue;
                }
                if (wrong[t]++ == 0) {
                    first[t] = "run " + std::to_string(i) + ": status " + std::to_string(status) +
                               ", output:\n" + out;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (size_t t = 0; t < kThreads; t++) {
        EXPECT_EQ(wrong[t], 0) << "thread " << t << ": " << wrong[t] << " of " << kRuns
                               << " runs wrong; the first, " << first[t];
    }
    char last[64];
    snprintf(last, sizeof(last), "0x00000030 0x%08x\n", kRuns);
    EXPECT_EQ(readFile(dir_.file("bank")),
              "0x00000010 0x11111111\n0x00000020 0x22222222\n" + std::string(last));
}

}  // namespace
