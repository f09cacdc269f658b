#include "logd.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// run-logd needs root; the scripts that run the tests use sudo when they are not root.
std::vector<std::string> asRoot(std::vector<std::string> argv) {
    if (geteuid() != 0) argv.insert(argv.begin(), {"sudo", "-n"});
    return argv;
}

// Waits in a process of its own until the test process ends, then ends `logd`. Only
// async-signal-safe calls after the fork: the test process may have threads.
pid_t startGuard(pid_t logd) {
    sigset_t ended;
    sigemptyset(&ended);
    sigaddset(&ended, SIGTERM);
    const pid_t parent = getpid();
    const pid_t guard = fork();
    if (guard != 0) return guard;
    sigprocmask(SIG_BLOCK, &ended, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() == parent) {
        int signal = 0;
        sigwait(&ended, &signal);
    }
    kill(logd, SIGTERM);
    _exit(0);
}

}  // namespace

bool Logd::start() {
    // logd runs as user logd, which must reach the folder.
    chmod(dir_.path().c_str(), 0755);
    std::string out, err;
    int status = -1;
    const bool ran =
        runProgram(asRoot({HALVO_RUN_LOGD, "--logd", HALVO_LOGD "/bin/logd", "--dir", sockets_}),
                   {}, &out, &err, &status, StandardInput::kDevNull, 20000, Machine::kHost);
    if (!ran || status != 0) {
        error_ = "run-logd failed: " + err;
        return false;
    }
    pid_ = atoi(out.c_str());
    if (pid_ <= 0) {
        error_ = "run-logd printed no pid: " + out;
        pid_ = -1;
        return false;
    }
    guard_ = startGuard(pid_);
    return true;
}

void Logd::stop() {
    // The guard ends logd; run-logd then waits for it to be gone and removes its sockets.
    if (guard_ > 0) {
        kill(guard_, SIGTERM);
        waitpid(guard_, nullptr, 0);
        guard_ = -1;
    }
    if (pid_ > 0) {
        std::string out;
        int status;
        runProgram(asRoot({HALVO_RUN_LOGD, "--dir", sockets_, "--stop"}), {}, &out, nullptr,
                   &status, StandardInput::kDevNull, 20000, Machine::kHost);
        pid_ = -1;
    }
}

std::string Logd::environment() const {
    return "ANDROID_LOG_SOCKET_DIR=" + sockets_;
}

std::string Logd::logcat(const std::vector<std::string>& args, bool* ok) const {
    std::vector<std::string> argv = {HALVO_LOGD "/bin/logcat"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    int status = -1;
    const bool ran = runProgram(argv, {environment()}, &out, nullptr, &status,
                                StandardInput::kDevNull, 60000, Machine::kHost);
    if (ok != nullptr) *ok = ran && status == 0;
    return ran && status == 0 ? out : "";
}

bool Logd::resize(const std::string& buffer, const std::string& size) const {
    bool ok = false;
    logcat({"-b", buffer, "-G", size}, &ok);
    return ok;
}

std::vector<LogcatLine> Logd::read() const {
    std::vector<LogcatLine> lines;
    std::string buffer;
    const std::string out =
        logcat({"-b", "main,radio,events,system,crash", "-D", "-v", "threadtime", "-d"});
    for (const std::string& line : splitLines(out)) {
        // "--------- beginning of main", "--------- switch to radio"
        if (line.rfind("--------- ", 0) == 0) {
            buffer = line.substr(line.rfind(' ') + 1);
            continue;
        }
        LogcatLine parsed;
        if (!parseThreadtime(line, &parsed)) parsed = {"", '!', "", line};
        parsed.buffer = buffer;
        lines.push_back(parsed);
    }
    return lines;
}

std::vector<std::string> Logd::lastTexts(const std::string& buffer, int count) const {
    std::vector<std::string> texts;
    const std::string out = logcat({"-b", buffer, "-v", "threadtime", "-t", std::to_string(count)});
    for (const std::string& line : splitLines(out)) {
        LogcatLine parsed;
        if (parseThreadtime(line, &parsed)) texts.push_back(parsed.text);
    }
    return texts;
}

// "12-09 01:01:29.940 22621 22621 I a       : one": the date, the time, pid and tid, the
// priority's letter, then the tag, padded to 8 characters, a colon and a blank, and the text.
bool parseThreadtime(const std::string& line, LogcatLine* parsed) {
    char priority = 0;
    int head = -1;
    if (sscanf(line.c_str(), "%*2d-%*2d %*2d:%*2d:%*2d.%*3d %*d %*d %c %n", &priority, &head) !=
            1 ||
        head < 0) {
        return false;
    }
    const size_t colon = line.find(": ", static_cast<size_t>(head));
    if (colon == std::string::npos) return false;
    std::string tag = line.substr(static_cast<size_t>(head), colon - head);
    tag.erase(tag.find_last_not_of(' ') + 1);
    *parsed = {"", priority, tag, line.substr(colon + 2)};
    return true;
}

std::string describe(const LogcatLine& line) {
    return line.buffer + " " + line.priority + " " + line.tag + ": " + line.text;
}

std::string describe(const std::vector<LogcatLine>& lines) {
    std::string text;
    for (const LogcatLine& line : lines) text += describe(line) + "\n";
    return text;
}
