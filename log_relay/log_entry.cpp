#include "log_entry.h"

#include <android/log.h>
// Android 8.0 declares the buffer ids in liblog's own <log/log_id.h>, not in <android/log.h>;
// the NDK has only <android/log.h>, which declares them itself.
#if __has_include(<log/log_id.h>)
#include <log/log_id.h>
#endif
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "platform_log.h"

namespace HalvoLog {

namespace {

// The priority byte, the tag with its NUL and the line with its NUL fit in this many bytes.
constexpr size_t kLineLimit = 4068;

// The received bytes of a message. The comm library's message record is named here and
// nowhere else, so a port to the vendor's own header of that library changes only this
// function.
struct MessageBytes {
    const char* data;
    size_t size;
};

MessageBytes messageBytes(const HalvoComm::HalvoMessage* message) {
    return {message->data, message->size};
}

void dropMessage(size_t size) {
    char line[64];
    snprintf(line, sizeof(line), "dropped malformed log entry (%zu bytes)", size);
    writeOwnLine(ANDROID_LOG_WARN, line);
}

void dropBuffer(int bufferId) {
    char line[96];
    snprintf(line, sizeof(line),
             "dropped log entry for buffer %d: not main, radio, system or crash", bufferId);
    writeOwnLine(ANDROID_LOG_WARN, line);
}

void dropPriority(int priority) {
    char line[64];
    snprintf(line, sizeof(line), "dropped log entry with priority %d: below verbose", priority);
    writeOwnLine(ANDROID_LOG_WARN, line);
}

// The buffers that keep a text line (priority byte, tag, text) in every release, under the
// same ids. Events and security take binary records only, the kernel buffer takes no writes
// from clients, and the other ids name other buffers in other releases: liblog refuses a
// text line for them or drops it without a word.
bool takesText(int32_t bufferId) {
    return bufferId == LOG_ID_MAIN || bufferId == LOG_ID_RADIO || bufferId == LOG_ID_SYSTEM ||
           bufferId == LOG_ID_CRASH;
}

}  // namespace

ParsedEntry parseEntry(const char* payload, unsigned short length) {
    ParsedEntry parsed;
    parsed.priority = static_cast<unsigned char>(payload[0]);
    parsed.tag = payload + 1;
    parsed.text = parsed.tag + strnlen(parsed.tag, length - 1u) + 1;
    return parsed;
}

void handleLogMessage(HalvoComm::HalvoMessage* message) {
    const MessageBytes bytes = messageBytes(message);
    const size_t size = bytes.size;
    if (size < sizeof(LogEntry)) return dropMessage(size);
    const LogEntry* entry = reinterpret_cast<const LogEntry*>(bytes.data);
    const size_t length = entry->length;
    if (length == 0 || sizeof(LogEntry) + length > size) return dropMessage(size);

    const char* payload = bytes.data + sizeof(LogEntry);
    const ParsedEntry parsed = parseEntry(payload, entry->length);
    const size_t headSize = static_cast<size_t>(parsed.text - payload);  // priority + tag + NUL
    // No NUL within the payload: the tag would run past it.
    if (headSize > length) return dropMessage(size);
    // The line must have room for at least its NUL.
    if (headSize >= kLineLimit) return dropMessage(size);
    if (!takesText(entry->bufferId)) return dropBuffer(entry->bufferId);
    // liblog and logd keep an entry only at or above its tag's level, never below verbose.
    if (parsed.priority < ANDROID_LOG_VERBOSE) return dropPriority(parsed.priority);

    const unsigned minutes = entry->seconds / 60 % 60;
    const unsigned secs = entry->seconds % 60;
    const unsigned millis = entry->nanoseconds / 1000000;
    // The text ends at its NUL or, lacking one, at the end of the payload.
    const int textBound = static_cast<int>(length - headSize);
    char line[kLineLimit];
    snprintf(line, kLineLimit - headSize, "HALVO (%02d:%02d.%03d P%d T%d): %.*s",
             static_cast<int>(minutes), static_cast<int>(secs), static_cast<int>(millis),
             entry->pid, entry->tid, textBound, parsed.text);
    writeLine(entry->bufferId, parsed.priority, parsed.tag, line);
}

}  // namespace HalvoLog
