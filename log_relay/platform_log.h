// Writing into the platform log, as the relay writes every line: written again while logd is
// behind, and counted when it cannot be written at all, so that the next line written says how
// many were lost.
#pragma once

namespace HalvoLog {

// Writes one relayed line into `bufferId` at `priority` under `tag`.
void writeLine(int bufferId, int priority, const char* tag, const char* line);

// Writes one of the relay's own lines at `priority` under the tag "LogClient".
void writeOwnLine(int priority, const char* line);

}  // namespace HalvoLog
