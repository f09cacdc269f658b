#include "recording_log.h"

#include <android/log.h>
#include <stdarg.h>
#include <stdio.h>

#include <mutex>

namespace {

std::mutex gMutex;
std::vector<LoggedLine> gLines;

void record(int bufferId, int priority, const char* tag, const char* text) {
    std::lock_guard<std::mutex> lock(gMutex);
    gLines.push_back({bufferId, priority, tag, text});
}

}  // namespace

std::vector<LoggedLine> loggedLines() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gLines;
}

void clearLoggedLines() {
    std::lock_guard<std::mutex> lock(gMutex);
    gLines.clear();
}

int __android_log_buf_write(int bufID, int prio, const char* tag, const char* text) {
    record(bufID, prio, tag, text);
    return 1;
}

int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
    char text[4096];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    record(-1, prio, tag, text);
    return 1;
}
