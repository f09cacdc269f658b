#include "platform_log.h"

#include <android/log.h>
// Android 8.0 declares __android_log_buf_write in liblog's own <log/log_id.h>, not in
// <android/log.h>; the NDK has only <android/log.h>, which declares it itself.
#if __has_include(<log/log_id.h>)
#include <log/log_id.h>
#endif
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>

namespace HalvoLog {

namespace {

// Lines the platform log did not take since the last line that said how many: the relay's only
// state, shared by the comm library's thread and the receive thread.
std::atomic<int> gLost{0};

// Calls `write`, one write into the platform log that returns liblog's result. liblog answers
// -EAGAIN when logd's socket is full: logd is behind, as it may be when the co-processor sends
// its backlog at boot. The write is then tried again after a pause that doubles from 50 us up
// to 3.2 ms, until logd takes it or the pauses add up to a second. Returns the last result.
template <typename Write>
int writeWhileBehind(Write write) {
    int rc = write();
    useconds_t pause = 50;
    useconds_t paused = 0;
    while (rc == -EAGAIN && paused < 1000000) {
        usleep(pause);
        paused += pause;
        if (pause < 3200) pause *= 2;
        rc = write();
    }
    return rc;
}

// Whether the platform log took a line, or left it out on purpose: -EPERM means the device's
// log.tag settings silence that tag at that priority, the engineer's choice. liblog answers a
// line that logd's transport took with its size. It answers 0 when it had no transport for the
// line but pmsg (should it have chosen while logd's socket was missing after all, see
// openPlatformLog), which keeps text lines on debuggable builds only and is read only after a
// reboot: the line is not in logd, and written again it would give 0 again.
bool taken(int rc) {
    return rc > 0 || rc == -EPERM;
}

// Says how many lines were lost, if any, before the next line; they stay counted until the
// platform log takes the saying.
void reportLost() {
    const int lost = gLost.load();
    if (lost == 0) return;
    char line[96];
    snprintf(line, sizeof(line), "dropped %d log entries: the platform log did not take them",
             lost);
    const int rc = writeWhileBehind(
        [&] { return __android_log_print(ANDROID_LOG_WARN, "LogClient", "%s", line); });
    if (taken(rc)) gLost.fetch_sub(lost);
}

template <typename Write>
void writeCounted(Write write) {
    reportLost();
    if (!taken(writeWhileBehind(write))) gLost.fetch_add(1);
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
    // A line below verbose: liblog chooses its transports first, then refuses the line with
    // -EPERM, whatever the device's log.tag settings, and nothing reaches logd.
    __android_log_buf_write(LOG_ID_MAIN, ANDROID_LOG_DEFAULT, "LogClient", "");
}

void writeLine(int bufferId, int priority, const char* tag, const char* line) {
    writeCounted([&] { return __android_log_buf_write(bufferId, priority, tag, line); });
}

void writeOwnLine(int priority, const char* line) {
    writeCounted([&] { return __android_log_print(priority, "LogClient", "%s", line); });
}

}  // namespace HalvoLog
