// libFuzzer target: each input is one message for the relay's handler.
//
// The input is copied into a heap buffer of exactly its size, as the comm library hands
// messages over, so AddressSanitizer reports any read past the message. The log sink below
// checks every string the handler gives it, and compares the call with what this file works
// out on its own from the same bytes: a well-formed entry for a buffer that keeps text lines,
// at verbose priority or above, gives exactly one line in that buffer, at its priority and
// under its tag; anything else gives exactly one warning.
// Any difference aborts, which libFuzzer reports as a crash and saves the input.
#include <android/log.h>
#include <log/log_id.h>  // __android_log_buf_write, declared here at 8.0
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "HalvoComm.h"
#include "log_entry.h"

namespace {

constexpr size_t kHeaderSize = 26;
// The priority byte, the tag with its NUL and the line with its NUL fit in this many bytes.
constexpr size_t kLineLimit = 4068;

struct Expected {
    bool relayed = false;
    int bufferId = 0;
    int priority = 0;
    std::string tag;
    std::string line;
    std::string warning;
};

Expected gExpected;
const char* gMessageBegin = nullptr;
const char* gMessageEnd = nullptr;
int gCalls = 0;

[[noreturn]] void fail(const char* what) {
    fprintf(stderr, "log sink: %s\n", what);
    abort();
}

[[noreturn]] void failMismatch(const char* what, const std::string& got,
                               const std::string& expected) {
    fprintf(stderr, "log sink: %s\n  got:      \"%s\"\n  expected: \"%s\"\n", what, got.c_str(),
            expected.c_str());
    abort();
}

uint32_t readLe(const uint8_t* bytes, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; i++) value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return value;
}

// What the handler must do with the message `data`, from the wire layout alone.
Expected expect(const uint8_t* data, size_t size) {
    Expected expected;
    expected.warning = "dropped malformed log entry (" + std::to_string(size) + " bytes)";
    if (size < kHeaderSize) return expected;
    const size_t length = readLe(data + 24, 2);
    if (length == 0 || kHeaderSize + length > size) return expected;

    const char* payload = reinterpret_cast<const char*>(data) + kHeaderSize;
    const char* payloadEnd = payload + length;
    const char* tagEnd = std::find(payload + 1, payloadEnd, '\0');
    if (tagEnd == payloadEnd) return expected;
    const size_t headSize = static_cast<size_t>(tagEnd + 1 - payload);
    if (headSize >= kLineLimit) return expected;
    // Only main (0), radio (1), system (3) and crash (4) keep text lines, then only from
    // verbose (2) up.
    const int32_t bufferId = static_cast<int32_t>(readLe(data, 4));
    if (bufferId != 0 && bufferId != 1 && bufferId != 3 && bufferId != 4) {
        expected.warning = "dropped log entry for buffer " + std::to_string(bufferId) +
                           ": not main, radio, system or crash";
        return expected;
    }
    const int priority = data[kHeaderSize];
    if (priority < 2) {
        expected.warning =
            "dropped log entry with priority " + std::to_string(priority) + ": below verbose";
        return expected;
    }

    expected.relayed = true;
    expected.bufferId = bufferId;
    expected.priority = priority;
    expected.tag.assign(payload + 1, tagEnd);
    const uint32_t seconds = readLe(data + 4, 4);
    const uint32_t nanoseconds = readLe(data + 8, 4);
    char prefix[64];
    snprintf(prefix, sizeof(prefix), "HALVO (%02u:%02u.%03u P%d T%d): ", seconds / 60 % 60,
             seconds % 60, nanoseconds / 1000000, static_cast<int32_t>(readLe(data + 16, 4)),
             static_cast<int32_t>(readLe(data + 20, 4)));
    const char* text = tagEnd + 1;
    expected.line = prefix + std::string(text, std::find(text, payloadEnd, '\0'));
    expected.line.resize(std::min(expected.line.size(), kLineLimit - headSize - 1));
    return expected;
}

}  // namespace

int __android_log_buf_write(int bufID, int prio, const char* tag, const char* text) {
    gCalls++;
    if (tag == nullptr || text == nullptr) fail("null tag or text");
    if (prio < 0 || prio > 255) fail("priority outside 0..255");
    // strlen stops at the NUL; without one, AddressSanitizer reports the read past the buffer.
    const size_t tagLength = strlen(tag);
    const size_t textLength = strlen(text);
    if (1 + tagLength + 1 + textLength + 1 > kLineLimit)
        fail("priority, tag and line with their NULs exceed 4068 bytes");
    if (tag < gMessageBegin || tag + tagLength >= gMessageEnd)
        fail("tag and its NUL not inside the message");

    if (!gExpected.relayed)
        failMismatch("relayed a message it should drop", text, gExpected.warning);
    if (bufID != gExpected.bufferId)
        failMismatch("buffer", std::to_string(bufID), std::to_string(gExpected.bufferId));
    if (prio != gExpected.priority)
        failMismatch("priority", std::to_string(prio), std::to_string(gExpected.priority));
    if (tag != gExpected.tag) failMismatch("tag", tag, gExpected.tag);
    if (text != gExpected.line) failMismatch("line", text, gExpected.line);
    return 1;
}

int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
    gCalls++;
    if (prio != ANDROID_LOG_WARN) fail("warning not at priority 5");
    if (tag == nullptr || strcmp(tag, "LogClient") != 0) fail("warning not under tag LogClient");
    char text[kLineLimit];
    va_list args;
    va_start(args, fmt);
    const int written = vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    if (written < 0 || static_cast<size_t>(written) >= sizeof(text)) fail("warning too long");
    if (gExpected.relayed) failMismatch("dropped a message it should relay", text, gExpected.line);
    if (text != gExpected.warning) failMismatch("warning", text, gExpected.warning);
    return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gExpected = expect(data, size);
    char* buffer = new char[size];
    if (size > 0) memcpy(buffer, data, size);
    gMessageBegin = buffer;
    gMessageEnd = buffer + size;
    gCalls = 0;

    HalvoComm::HalvoMessage message{buffer, size};
    HalvoLog::handleLogMessage(&message);
    if (gCalls != 1) fail("not exactly one log call for the message");

    delete[] buffer;
    return 0;
}
