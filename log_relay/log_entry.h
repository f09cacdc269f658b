// Decoding of one co-processor log entry and its relay into the platform log.
#pragma once

#include <stdint.h>

#include "HalvoComm.h"

namespace HalvoLog {

// The wire record that one message carries: a packed 26-byte header in the co-processor's
// (and this host's) little-endian order, read in place, followed by `length` payload bytes:
// the priority byte, the NUL-terminated tag and the NUL-terminated text.
struct __attribute__((packed)) LogEntry {
    int32_t bufferId;
    uint32_t seconds;
    uint32_t nanoseconds;
    uint8_t reserved[4];
    int32_t pid;
    int32_t tid;
    uint16_t length;
};
static_assert(sizeof(LogEntry) == 26, "the entry header is 26 bytes on the wire");

// Views into a received payload; valid only while the message buffer is.
struct ParsedEntry {
    int priority;
    const char* tag;
    const char* text;
};

// Splits a payload into priority, tag and text. The tag's NUL is searched for within the
// `length` - 1 bytes after the priority byte; `length` must be at least 1.
ParsedEntry parseEntry(const char* payload, unsigned short length);

// The message handler registered with the comm library: decodes the entry in `message` and
// writes its line into the platform log. Malformed messages, entries for a buffer that does
// not keep text lines and entries below verbose priority are dropped with a warning.
void handleLogMessage(HalvoComm::HalvoMessage* message);

}  // namespace HalvoLog
