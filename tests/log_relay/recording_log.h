// A platform log sink linked in place of liblog: it records every write.
#pragma once

#include <string>
#include <vector>

struct LoggedLine {
    int bufferId;  // -1 for __android_log_print, which names no buffer
    int priority;
    std::string tag;
    std::string text;
};

std::vector<LoggedLine> loggedLines();
void clearLoggedLines();
