// hlvlog: relays the co-processor's log entries into the platform log.
//
// Takes no arguments and prints nothing; its own failures go to the platform log under the
// tag "LogClient". The relaying happens on the comm library's thread; this one only waits.
#include <unistd.h>

#include "log_client.h"

int main() {
    HalvoLog::LogClient client;
    client.start();
    pause();
    return 0;
}
