/*
 * Starts test programs as child processes with output redirected to files, and provides the file,
 * temporary-folder and polling helpers those tests use. ChildProcess::start forks into a new
 * process group, optionally prefixed by the emulator command from TEST_EMULATOR, and running, wait
 * and kill then reap that one pid. status_ stays -1 until the child is reaped. runProgram combines
 * a TempDir, start, wait and readFile into a single call, while runInChild forks the current
 * process itself to run a closure.
 */
#include "child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Splits TEST_EMULATOR on single spaces and skips the empty items from repeated spaces, so an
// empty macro gives no prefix and programs run directly.
std::vector<std::string> emulatorPrefix() {
    std::vector<std::string> prefix;
    std::stringstream list(TEST_EMULATOR);
    std::string item;
    while (std::getline(list, item, ' ')) {
        if (!item.empty()) prefix.push_back(item);
    }
    return prefix;
}

// Removes one file or folder of a tree, visited deepest first; what cannot go stays.
int removeEntry(const char* path, const struct stat*, int, FTW*) {
    remove(path);
    return 0;
}

}  // namespace

int ChildProcess::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                        const std::string& stdoutPath, const std::string& stderrPath,
                        StandardInput input, Machine machine) {
    std::vector<std::string> command;
    if (machine == Machine::kTarget) command = emulatorPrefix();
    const bool emulated = !command.empty();
    // The emulator gets each variable as a "-E" pair, so the emulated program sees it but the
    // emulator's own environment does not change.
    if (emulated) {
        for (const std::string& variable : env) {
            command.push_back("-E");
            command.push_back(variable);
        }
    }
    command.insert(command.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    for (std::string& arg : command) args.push_back(arg.data());
    args.push_back(nullptr);

    // Recorded before fork so the child can tell whether its parent has already died.
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) return -errno;
    if (pid == 0) {
        // The parent also calls setpgid, so the group exists before either side continues and
        // kill(-pid_) always finds it.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl ran, the death signal would never arrive, so the child
        // quits instead.
        if (getppid() != parent) _exit(127);
        int out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0) _exit(127);
        dup2(out, 1);
        dup2(err, 2);
        // With descriptor 0 closed, the next open in the program returns 0.
        if (input == StandardInput::kClosed) {
            close(0);
        } else {
            int in = open("/dev/null", O_RDONLY);
            if (in < 0) _exit(127);
            dup2(in, 0);
        }
        if (!emulated) {
            // putenv keeps the pointer it is given, so each string is copied onto the heap.
            for (const std::string& variable : env) putenv(strdup(variable.c_str()));
        }
        execvp(args[0], args.data());
        _exit(127);
    }
    setpgid(pid, pid);
    pid_ = pid;
    status_ = -1;
    return 0;
}

bool ChildProcess::running() {
    if (pid_ < 0 || status_ != -1) return false;
    int status;
    // With WNOHANG, waitpid returns 0 while the child still runs and returns the pid only once it
    // has been reaped.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        return false;
    }
    return true;
}

int ChildProcess::wait(int timeoutMs) {
    waitUntil([this] { return !running(); }, timeoutMs);
    // On time-out the child is not reaped, so status_ is still -1.
    return status_;
}

void ChildProcess::kill() {
    if (pid_ < 0) return;
    ::kill(-pid_, SIGKILL);
    // Skipped when running already reaped the child. Setting pid_ to -1 makes any later call,
    // including the destructor's, do nothing.
    if (status_ == -1) waitpid(pid_, &status_, 0);
    pid_ = -1;
}

bool runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                std::string* out, std::string* err, int* exitStatus, StandardInput input,
                int timeoutMs, Machine machine) {
    TempDir dir;
    ChildProcess child;
    if (child.start(argv, env, dir.file("stdout"), dir.file("stderr"), input, machine) != 0) {
        return false;
    }
    // On time-out, the destructor of child kills the process group, and out still receives
    // whatever was written so far.
    int status = child.wait(timeoutMs);
    *out = readFile(dir.file("stdout"));
    if (err != nullptr) *err = readFile(dir.file("stderr"));
    if (status == -1 || !WIFEXITED(status)) return false;
    *exitStatus = WEXITSTATUS(status);
    return true;
}

int runInChild(const std::function<void()>& body, std::string* err) {
    TempDir dir;
    const std::string path = dir.file("stderr");
    // Flushing first keeps buffered stdio output from being written by both processes.
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 2) < 0) _exit(127);
        body();
        abort();
    }
    int status = -1;
    // Retries only when a signal interrupts the wait.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    *err = readFile(path);
    return status;
}

TempDir::TempDir() {
    char pattern[] = "/tmp/halvo-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made != nullptr ? made : "/tmp";
}

TempDir::~TempDir() {
    // When mkdtemp fails, path_ falls back to /tmp itself, which must not be removed.
    if (path_ == "/tmp") return;
    // FTW_DEPTH visits contents before their folder, and FTW_PHYS keeps the walk from following
    // symbolic links.
    nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

void writeFile(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The condition is checked before the deadline, so a timeoutMs of 0 still tests it once.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}
