// Android 8.0's own logd for a test: the platform log that the real hlvlog writes into, read
// back as logcat shows it on a device.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "child_process.h"

// One line as `logcat -v threadtime` shows it, and the buffer it is in.
struct LogcatLine {
    std::string buffer;  // main, radio, events, system or crash
    char priority;       // V, D, I, W, E, F, S, or ? for a priority logcat has no letter for
    std::string tag;
    std::string text;
};

// A logd on a socket folder of its own (see sockets_), started with the platform kit's run-logd
// (as root, or through sudo) and stopped, with nothing left running, when the object goes.
// Should the test process die first, a guard process it leaves behind ends logd.
class Logd {
  public:
    Logd() { start(); }
    Logd(const Logd&) = delete;
    Logd& operator=(const Logd&) = delete;
    ~Logd() { stop(); }

    // Starts logd on the socket folder, as init does when logd starts or restarts, with its
    // buffers empty. Returns whether logd answered.
    bool start();
    // Stops logd as a logd that dies: its sockets go, and what it held with it.
    void stop();
    // Whether logd runs and answered; why it did not start, otherwise.
    bool started() const { return pid_ > 0; }
    const std::string& error() const { return error_; }
    // For the programs that write into it: "ANDROID_LOG_SOCKET_DIR=<its folder>".
    std::string environment() const;
    // Sets the size of `buffer`'s ring (logcat -G; "16M", say). Returns whether logd took it.
    bool resize(const std::string& buffer, const std::string& size) const;
    // All that main, radio, events, system and crash hold, in logcat's order (logcat -d -D).
    std::vector<LogcatLine> read() const;
    // The last `count` lines of `buffer` (logcat -t), their text only.
    std::vector<std::string> lastTexts(const std::string& buffer, int count) const;

  private:
    // Runs logcat with `args` on this logd; its standard output, or "" when it failed.
    std::string logcat(const std::vector<std::string>& args, bool* ok = nullptr) const;

    TempDir dir_;
    // logd's socket folder. The device build's, as on a device, is /dev/socket, where the device's
    // liblog and the relay look for logd: its tests run in a mount namespace with a /dev/socket of
    // their own (scripts/run-on-bionic.sh), one logd at a time. Else a folder of the test's own.
#if defined(__ANDROID__)
    std::string sockets_ = "/dev/socket";
#else
    std::string sockets_ = dir_.file("logd");
#endif
    pid_t pid_ = -1;
    pid_t guard_ = -1;
    std::string error_;
};

// Splits one line of `logcat -v threadtime`; false for a line of another shape.
bool parseThreadtime(const std::string& line, LogcatLine* parsed);
// "<buffer> <P> <tag>: <text>", for messages.
std::string describe(const LogcatLine& line);
std::string describe(const std::vector<LogcatLine>& lines);
