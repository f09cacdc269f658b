// hlvlog: relays the co-processor's log entries into the platform log.
//
// Takes no arguments and prints nothing; its own failures go to the platform log under the
// tag "LogClient". It waits for logd and writes its start line before it connects; the relaying
// then happens on the comm library's thread, and this one only waits. It exits, with status 1,
// only when liblog writes its lines to no logd, for init to start it again.
#include <unistd.h>

#include "log_client.h"
#include "platform_log.h"

int main() {
    // Before the comm library's client is constructed and opened: it writes to the platform log
    // too.
    HalvoLog::openPlatformLog();
    HalvoLog::LogClient client;
    client.start();
    pause();
    return 0;
}
