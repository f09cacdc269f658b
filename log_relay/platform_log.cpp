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
#include <unistd.h>

#include <atomic>

namespace HalvoLog {

namespace {

// Lines the platform log did not take since the last line that said how many. With the flag
// below, the relay's only state, shared by the comm library's thread and the receive thread.
std::atomic<int> gLost{0};

// Whether a line has reached logd yet. liblog chooses where it writes at its first write, once
// for the life of the process, and keeps logd only if logd's socket is there then. On a device
// with a pmsg device (most have one) it would otherwise keep pmsg alone, answer every later
// write with 0, and no line would ever reach logd: so, until one has, a line is written only
// while logd's socket is there.
std::atomic<bool> gReachedLogd{false};

// Whether logd's socket is there for liblog to write to, as liblog itself looks at its first
// write. On a host, where the platform log's liblog looks for it in $ANDROID_LOG_SOCKET_DIR,
// the relay looks there too.
bool logdSocketThere() {
#if defined(__ANDROID__)
    return access("/dev/socket/logdw", W_OK) == 0;
#else
    const char* dir = getenv("ANDROID_LOG_SOCKET_DIR");
    char path[108];  // sizeof(sockaddr_un::sun_path): liblog connects to nothing beyond it
    const int n = snprintf(path, sizeof(path), "%s/logdw",
                           dir != nullptr && dir[0] != '\0' ? dir : "/dev/socket");
    return static_cast<size_t>(n) < sizeof(path) && access(path, W_OK) == 0;
#endif
}

// Calls `write`, one write into the platform log that returns liblog's result. liblog answers
// -EAGAIN when logd's socket is full: logd is behind, as it may be when the co-processor sends
// its backlog at boot. The write is then tried again after a pause that doubles from 50 us up
// to 3.2 ms, until logd takes it or the pauses add up to a second. Returns the last result, or
// -ENOENT, as liblog answers for a missing socket, when no line has reached logd yet and its
// socket is not there.
template <typename Write>
int writeWhileBehind(Write write) {
    if (!gReachedLogd.load() && !logdSocketThere()) return -ENOENT;
    int rc = write();
    useconds_t pause = 50;
    useconds_t paused = 0;
    while (rc == -EAGAIN && paused < 1000000) {
        usleep(pause);
        paused += pause;
        if (pause < 3200) pause *= 2;
        rc = write();
    }
    if (rc > 0) gReachedLogd.store(true);
    return rc;
}

// Whether the platform log took a line, or left it out on purpose: -EPERM means the device's
// log.tag settings silence that tag at that priority, the engineer's choice. liblog answers a
// line that logd's transport took with its size. It answers 0 when it had no transport for the
// line but pmsg, which keeps text lines on debuggable builds only and is read only after a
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

void writeLine(int bufferId, int priority, const char* tag, const char* line) {
    writeCounted([&] { return __android_log_buf_write(bufferId, priority, tag, line); });
}

void writeOwnLine(int priority, const char* line) {
    writeCounted([&] { return __android_log_print(priority, "LogClient", "%s", line); });
}

}  // namespace HalvoLog
