/*
 * Runs the connection on its own thread: it opens the comm client for service 4, waiting up to
 * 2000 ms, then registers handleLogMessage, and logs either failure as one of the relay's own
 * lines. start() refuses a second run, and the destructor joins the thread before it closes the
 * client.
 */
#include "log_client.h"

#include <android/log.h>
#include <errno.h>
#include <stdio.h>

#include "log_entry.h"
#include "platform_log.h"

namespace HalvoLog {

LogClient::~LogClient() {
    // The receive thread is the only other user of the client: join it before touching it.
    if (receiveThread_.joinable()) receiveThread_.join();
    if (client_.isConnected()) client_.close();
}

int LogClient::start() {
    if (receiveThread_.joinable() || client_.isConnected()) return -EBUSY;
    receiveThread_ = std::thread(&LogClient::receiveLogThread, this);
    return 0;
}

void LogClient::receiveLogThread() {
    char line[64];
    int rc = client_.open(4, 2000);
    if (rc != 0) {
        // Saved at once, because the formatting and logging below may change errno.
        int error = errno;
        snprintf(line, sizeof(line), "open halvocomm client error (%d, %d)", rc, error);
        writeOwnLine(ANDROID_LOG_ERROR, line);
        return;
    }
    rc = client_.startMessageHandlerThread(handleLogMessage);
    if (rc != 0) {
        snprintf(line, sizeof(line), "could not start log thread error (%d)", rc);
        writeOwnLine(ANDROID_LOG_ERROR, line);
    }
}

}  // namespace HalvoLog
