// A platform log sink linked in place of liblog: it records every write, and answers each with
// a scripted result. The pauses the code under test asks for with usleep are recorded too, and
// not slept; once asked, the monotonic clock is a recorded one that only those pauses move.
#pragma once

#include <string>
#include <vector>

struct LoggedLine {
    int bufferId;  // -1 for __android_log_print, which names no buffer
    int priority;
    std::string tag;
    std::string text;
    int result;  // what the write returned
};

std::vector<LoggedLine> loggedLines();
// Forgets the lines, the pauses and any results still scripted, and gives the monotonic clock
// back to the C library.
void clearLoggedLines();
// The next writes return these, in order; after them every write returns 1, as a write of a
// line that logd took.
void scriptWriteResults(const std::vector<int>& results);
// From now on every write is printed to standard error too, as "<text> -> <result>" and a
// newline: what a process wrote before it ended, for a test that sees only its output.
void echoWrites();
// The pauses asked for, in microseconds, in order.
std::vector<unsigned> requestedPauses();
// From now on CLOCK_MONOTONIC stands still but for the pauses: each moves it on by what was
// asked and `lateMicroseconds` more, as a thread that a busy machine wakes late.
void useRecordedClock(unsigned lateMicroseconds);
