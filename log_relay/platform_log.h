// Writing into the platform log, as the relay writes every line: written again while logd is
// behind, and counted when it cannot be written at all, so that the next line written says how
// many were lost. A line that liblog could write to no logd ends the process with status 1.
#pragma once

#include <stddef.h>

namespace HalvoLog {

// Makes liblog choose where it writes, while logd is there to be chosen, and checks its choice.
// liblog chooses at the first write of the process, whoever makes it, once for the life of the
// process, and keeps logd only if logd's socket is there then; on a device with a pmsg device
// (most have one) it would keep pmsg alone, and no line would ever reach logd. So this waits
// until logd's socket is there, looking every 100 ms, and then writes the relay's start line,
// "hlvlog started". Answered 0, the choice fell without logd (the comm library wrote first, as
// it loaded, or logd's socket went in between): the process ends with status 1. To be called
// before anything else in the process can write to the platform log: the comm library writes
// too.
void openPlatformLog();

// Where liblog looks for logd's socket: /dev/socket/logdw. On a host, the platform log's liblog
// looks in $ANDROID_LOG_SOCKET_DIR instead when that is set and not empty, and connects to
// nothing when the path does not fit a socket address: "" then.
void logdSocketPath(char* path, size_t size);

// Writes one relayed line into `bufferId` at `priority` under `tag`.
void writeLine(int bufferId, int priority, const char* tag, const char* line);

// Writes one of the relay's own lines at `priority` under the tag "LogClient".
void writeOwnLine(int priority, const char* line);

}  // namespace HalvoLog
