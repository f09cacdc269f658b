#include "recording_log.h"

#include <android/log.h>
#include <log/log_id.h>  // __android_log_buf_write, declared here at 8.0
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <deque>
#include <mutex>

namespace {

std::mutex gMutex;
std::vector<LoggedLine> gLines;
std::deque<int> gResults;
std::vector<unsigned> gPauses;
bool gEcho = false;
bool gRecordedClock = false;
unsigned gLateMicroseconds = 0;
int64_t gClockMicroseconds = 0;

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
    gRecordedClock = false;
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

void useRecordedClock(unsigned lateMicroseconds) {
    std::lock_guard<std::mutex> lock(gMutex);
    gRecordedClock = true;
    gLateMicroseconds = lateMicroseconds;
    // Half-way through a second, so that a reading of the clock in the wrong unit shows: the
    // pauses would seem to last no time, and then a whole second at once.
    gClockMicroseconds = 1000500000;
}

// In place of the C library's: the pause is recorded, and the test goes on at once.
int usleep(useconds_t microseconds) {
    std::lock_guard<std::mutex> lock(gMutex);
    gPauses.push_back(microseconds);
    gClockMicroseconds += microseconds + gLateMicroseconds;
    return 0;
}

// In place of the C library's: the recorded clock for CLOCK_MONOTONIC once asked for, else the
// kernel's clock.
int clock_gettime(clockid_t clock, timespec* now) {
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (clock == CLOCK_MONOTONIC && gRecordedClock) {
            now->tv_sec = static_cast<time_t>(gClockMicroseconds / 1000000);
            now->tv_nsec = static_cast<long>(gClockMicroseconds % 1000000 * 1000);
            return 0;
        }
    }
    return static_cast<int>(syscall(SYS_clock_gettime, clock, now));
}
