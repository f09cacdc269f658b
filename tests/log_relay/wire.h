// Builds co-processor log entries byte by byte, as the co-processor puts them on the wire.
#pragma once

#include <stdint.h>

#include <string>

struct EntryHeader {
    int32_t bufferId = 0;
    uint32_t seconds = 0;
    uint32_t nanoseconds = 0;
    uint32_t reserved = 0;
    int32_t pid = 0;
    int32_t tid = 0;
};

inline void appendLe(std::string* out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++) out->push_back(static_cast<char>(value >> (8 * i)));
}

// Priority byte, tag and NUL, text and NUL.
inline std::string makePayload(uint8_t priority, const std::string& tag, const std::string& text) {
    std::string payload(1, static_cast<char>(priority));
    payload += tag;
    payload.push_back('\0');
    payload += text;
    payload.push_back('\0');
    return payload;
}

// The 26-byte header followed by `payload`; `length` defaults to the payload's size.
inline std::string makeEntry(const EntryHeader& h, const std::string& payload, int length = -1) {
    std::string entry;
    appendLe(&entry, static_cast<uint32_t>(h.bufferId), 4);
    appendLe(&entry, h.seconds, 4);
    appendLe(&entry, h.nanoseconds, 4);
    appendLe(&entry, h.reserved, 4);
    appendLe(&entry, static_cast<uint32_t>(h.pid), 4);
    appendLe(&entry, static_cast<uint32_t>(h.tid), 4);
    appendLe(&entry, static_cast<uint32_t>(length < 0 ? payload.size() : length), 2);
    return entry + payload;
}

// A message as the comm transport frames it: 4-byte little-endian size, then the bytes.
inline std::string frameMessage(const std::string& message) {
    std::string frame;
    appendLe(&frame, static_cast<uint32_t>(message.size()), 4);
    return frame + message;
}
