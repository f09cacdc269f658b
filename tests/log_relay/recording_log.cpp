#include "recording_log.h"

#include <android/log.h>
#include <log/log_id.h>  // __android_log_buf_write, declared here at 8.0
#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>

#include <deque>
#include <mutex>

namespace {

std::mutex gMutex;
std::vector<LoggedLine> gLines;
std::deque<int> gResults;
std::vector<unsigned> gPauses;
bool gEcho = false;

int record(int bufferId, int priority, const char* tag, const char* text) {
    std::lock_guard<std::mutex> lock(gMutex);
    int result = 1;
    if (!gResults.empty()) {
        result = gResults.front();
        gResults.pop_front();
    }
    gLines.push_back({bufferId, priority, tag, text, result});
    if (gEcho) fprintf(stderr, "%s -> %d\n", text, result);
    return result;
}

}  // namespace

std::vector<LoggedLine> loggedLines() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gLines;
}

void clearLoggedLines() {
    std::lock_guard<std::mutex> lock(gMutex);
    gLines.clear();
    gResults.clear();
    gPauses.clear();
}

void scriptWriteResults(const std::vector<int>& results) {
    std::lock_guard<std::mutex> lock(gMutex);
    gResults.assign(results.begin(), results.end());
}

void echoWrites() {
    std::lock_guard<std::mutex> lock(gMutex);
    gEcho = true;
}

std::vector<unsigned> requestedPauses() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gPauses;
}

int __android_log_buf_write(int bufID, int prio, const char* tag, const char* text) {
    return record(bufID, prio, tag, text);
}

int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
    char text[4096];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    return record(-1, prio, tag, text);
}

// In place of the C library's: the pause is recorded, and the test goes on at once.
int usleep(useconds_t microseconds) {
    std::lock_guard<std::mutex> lock(gMutex);
    gPauses.push_back(microseconds);
    return 0;
}
