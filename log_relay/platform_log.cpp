#include "platform_log.h"

#include <android/log.h>
// Android 8.0 declares __android_log_buf_write in liblog's own <log/log_id.h>, not in
// <android/log.h>; the NDK has only <android/log.h>, which declares it itself.
#if __has_include(<log/log_id.h>)
#include <log/log_id.h>
#endif
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace HalvoLog {

namespace {

// Lines the platform log did not take since the last line that said how many: the relay's only
// state, shared by the comm library's thread and the receive thread.
std::atomic<int> gLost{0};

int64_t monotonicMicroseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Calls `write`, one write into the platform log that returns liblog's result. liblog answers
// -EAGAIN when logd's socket is full: logd is behind, as it may be when the co-processor sends
// its backlog at boot. The write is then tried again after a pause that doubles from 50 us up
// to 3.2 ms, until logd takes it or the pauses add up to a second. Each pause counts for as long
// as it lasted, at least what was asked: a busy machine wakes a thread late, and three hundred
// late wakings would hold the caller well over a second. Returns the last result.
//
// liblog answers 0 when logd is not among the transports it chose, pmsg alone: it chose where
// it writes while logd's socket was missing (see openPlatformLog), and keeps that choice for the
// life of the process, so that no line of this process will ever reach logd. The process then ends
// with status 1, for init to start it again, with a liblog that chooses anew. It ends at once:
// the comm library's threads may be running, and no destructor may run under them.
template <typename Write>
int writeWhileBehind(Write write) {
    int rc = write();
    useconds_t pause = 50;
    int64_t paused = 0;
    while (rc == -EAGAIN && paused < 1000000) {
        const int64_t before = monotonicMicroseconds();
        usleep(pause);
        paused += std::max<int64_t>(pause, monotonicMicroseconds() - before);
        if (pause < 3200) pause *= 2;
        rc = write();
    }
    if (rc == 0) _exit(1);
    return rc;
}

// Whether the platform log took a line, or left it out on purpose: -EPERM means the device's
// log.tag settings silence that tag at that priority, the engineer's choice. liblog answers a
// line that logd's transport took with its size.
bool taken(int rc) {
    return rc > 0 || rc == -EPERM;
}

// Says how many lines were lost, if any; they stay counted until the platform log takes the
// saying. Returns whether no count is left to say.
bool reportLost() {
    const int lost = gLost.load();
    if (lost == 0) return true;
    char line[96];
    snprintf(line, sizeof(line), "dropped %d log entries: the platform log did not take them",
             lost);
    const int rc = writeWhileBehind(
        [&] { return __android_log_print(ANDROID_LOG_WARN, "LogClient", "%s", line); });
    if (!taken(rc)) return false;
    gLost.fetch_sub(lost);
    return true;
}

// Writes a line after the count of the lines lost before it. While the count is not taken, the
// line is not written but counted too: no line in logd comes between a lost line and the count
// that covers it, and a logd that takes nothing holds the caller a second a line, not two.
template <typename Write>
void writeCounted(Write write) {
    if (!reportLost() || !taken(writeWhileBehind(write))) gLost.fetch_add(1);
}

}  // namespace

void logdSocketPath(char* path, size_t size) {
#if defined(__ANDROID__)
    snprintf(path, size, "/dev/socket/logdw");
#else
    const char* dir = getenv("ANDROID_LOG_SOCKET_DIR");
    if (dir == nullptr || dir[0] == '\0') dir = "/dev/socket";
    const int n = snprintf(path, size, "%s/logdw", dir);
    if (static_cast<size_t>(n) >= size) path[0] = '\0';  // a failure, negative, as well
#endif
}

void openPlatformLog() {
    char path[sizeof(sockaddr_un::sun_path)];
    logdSocketPath(path, sizeof(path));
    while (access(path, W_OK) != 0) usleep(100000);
    // The first line of the process's own, and, unless the comm library wrote first as it
    // loaded, the write at which liblog chooses.
    writeOwnLine(ANDROID_LOG_INFO, "hlvlog started");
}

void writeLine(int bufferId, int priority, const char* tag, const char* line) {
    writeCounted([&] { return __android_log_buf_write(bufferId, priority, tag, line); });
}

void writeOwnLine(int priority, const char* line) {
    writeCounted([&] { return __android_log_print(priority, "LogClient", "%s", line); });
}

}  // namespace HalvoLog
