// Starting the project's real programs from tests, with their output in files.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// What a started program has as its standard input: /dev/null, or no descriptor 0 at all, so
// that the first file it opens gets descriptor 0.
enum class StandardInput { kDevNull, kClosed };

// Where a started program runs: as the project's programs and the tests do (under the
// emulator, when the tests run under one), or as this machine's own, as the platform log's
// logd and logcat always do.
enum class Machine { kTarget, kHost };

// One program started by a test. Its standard output and error go to files; it runs in a
// process group of its own and is killed when the test process dies or this object goes,
// so no test leaves a process behind, pass or fail.
class ChildProcess {
  public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { kill(); }

    // Starts `argv` with `env` ("NAME=value") added to this process's environment. When the
    // tests run under an emulator, a target program runs under it too and `env` reaches only
    // the emulated program. Returns 0 or a negative errno.
    int start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
              const std::string& stdoutPath, const std::string& stderrPath,
              StandardInput input = StandardInput::kDevNull, Machine machine = Machine::kTarget);

    bool running();
    // Waits up to `timeoutMs` for the exit; returns the wait status, or -1 on time-out.
    int wait(int timeoutMs);
    // Kills the whole process group and reaps the child.
    void kill();

  private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// Runs `argv` to completion (at most `timeoutMs`); fills in its standard output, its standard
// error when `err` is not null, and its exit status, and returns false when it did not exit
// normally in time.
bool runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                std::string* out, std::string* err, int* exitStatus,
                StandardInput input = StandardInput::kDevNull, int timeoutMs = 20000,
                Machine machine = Machine::kTarget);

// Runs `body`, which is to end the process, in a child process forked from this one, as a gtest
// death test does, with the child's standard error in a file of the test's own: gtest built for
// Android keeps it under /data/local/tmp, which Android 8.0's runtime under qemu does not have.
// Fills in `err` with what the child wrote there and returns its wait status, or -1 when there
// was no child. A `body` that returns ends the child with SIGABRT, not an exit.
int runInChild(const std::function<void()>& body, std::string* err);

// A fresh folder under /tmp, removed with its contents by the object's destructor.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& contents);
// Polls `condition` every 10 ms until it holds or `timeoutMs` passes.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs);
std::vector<std::string> splitLines(const std::string& text);
