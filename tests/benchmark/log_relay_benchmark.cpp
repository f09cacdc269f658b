// The relay handler's cost per message, and its floor: one bare snprintf of the same line.
//
// For a short, a typical and a maximal entry it times HalvoLog::handleLogMessage with a log
// sink that discards the line, and snprintf of that line with the handler's format and
// arguments. Heap allocations are counted, not assumed: this program replaces the global
// operator new and delete and interposes malloc, calloc, realloc and the aligned forms (which
// libc's own functions, snprintf among them, call through the dynamic linker), and reports
// allocations per message. It exits non-zero if the handler allocated at all, or if a case
// could not be set up as intended (the handler dropping the entry, or writing another line).
//
// It also times how long the handler holds the comm library's thread per line while logd takes
// nothing (every write answered -EAGAIN, as while logd's socket stays full): the retry's second
// for the pending count of lost lines, and no write of the line itself.
#include <android/log.h>
#include <benchmark/benchmark.h>
#include <errno.h>
#include <log/log_id.h>  // __android_log_buf_write, declared here at 8.0
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "log_entry.h"
#include "wire.h"

// ---- Allocation counting -----------------------------------------------------------------

extern "C" {
void* __libc_malloc(size_t size) noexcept;
void* __libc_calloc(size_t count, size_t size) noexcept;
void* __libc_realloc(void* pointer, size_t size) noexcept;
void* __libc_memalign(size_t alignment, size_t size) noexcept;
void __libc_free(void* pointer) noexcept;
}

namespace {

std::atomic<unsigned long> gAllocations{0};

void countAllocation() {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
}
unsigned long allocations() {
    return gAllocations.load(std::memory_order_relaxed);
}

}  // namespace

extern "C" void* malloc(size_t size) noexcept {
    countAllocation();
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size) noexcept {
    countAllocation();
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* pointer, size_t size) noexcept {
    countAllocation();
    return __libc_realloc(pointer, size);
}

extern "C" void* memalign(size_t alignment, size_t size) noexcept {
    countAllocation();
    return __libc_memalign(alignment, size);
}

extern "C" void* aligned_alloc(size_t alignment, size_t size) noexcept {
    countAllocation();
    return __libc_memalign(alignment, size);
}

extern "C" int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    countAllocation();
    void* pointer = __libc_memalign(alignment, size);
    if (pointer == nullptr) return ENOMEM;
    *out = pointer;
    return 0;
}

extern "C" void free(void* pointer) noexcept {
    __libc_free(pointer);
}

// The nothrow and aligned forms of libstdc++ go through these or through the functions above.
void* operator new(size_t size) {
    countAllocation();
    void* pointer = __libc_malloc(size == 0 ? 1 : size);
    if (pointer == nullptr) throw std::bad_alloc();
    return pointer;
}
void* operator new[](size_t size) {
    return ::operator new(size);
}
void operator delete(void* pointer) noexcept {
    __libc_free(pointer);
}
void operator delete[](void* pointer) noexcept {
    __libc_free(pointer);
}
void operator delete(void* pointer, size_t) noexcept {
    __libc_free(pointer);
}
void operator delete[](void* pointer, size_t) noexcept {
    __libc_free(pointer);
}

// ---- The discarding log sink -------------------------------------------------------------

namespace {

unsigned long gWrites = 0;
unsigned long gDrops = 0;
int gAnswer = 1;                  // what every write returns: 1, a line logd took
std::string* gCapture = nullptr;  // when set, the next line written is copied here
volatile char gSinkByte;

}  // namespace

int __android_log_buf_write(int, int, const char* tag, const char* text) {
    gWrites++;
    if (gCapture != nullptr) gCapture->assign(text);
    benchmark::DoNotOptimize(tag);
    benchmark::DoNotOptimize(text);
    gSinkByte = text[0];
    return gAnswer;
}

int __android_log_print(int, const char*, const char*, ...) {
    gDrops++;
    return gAnswer;
}

// ---- The cases ---------------------------------------------------------------------------

namespace {

constexpr size_t kLineLimit = 4068;  // priority, tag and NUL, line and NUL
const EntryHeader kHeader{0, 125, 1000000, 0, 812, 815};
const char kTag[] = "isp";
constexpr size_t kHeadSize = 1 + sizeof(kTag);  // priority byte, tag and its NUL
constexpr size_t kPrefixSize = sizeof("HALVO (02:05.001 P812 T815): ") - 1;

struct Case {
    const char* name;
    std::string text;
    std::string message;  // the entry as the handler receives it
};

std::vector<Case> makeCases() {
    // The longest text whose line still fits whole.
    std::string maximal;
    while (maximal.size() < kLineLimit - kHeadSize - 1 - kPrefixSize)
        maximal += "0123456789abcdef"[maximal.size() % 16];
    std::vector<Case> cases = {
        {"short", "ok", ""},
        {"typical",
         "frame 1042 done: exposure 33.2 ms, gain 4.0x, 3 faces, AF locked at 0.61 m, 30 fps", ""},
        {"maximal", maximal, ""},
    };
    for (Case& c : cases) c.message = makeEntry(kHeader, makePayload(4, kTag, c.text));
    return cases;
}

bool gHandlerAllocated = false;
bool gCaseBroken = false;

void fail(benchmark::State& state, const char* what) {
    gCaseBroken = true;
    state.SkipWithError(what);
}

// The floor: the handler's snprintf alone, with its format and arguments as it derives them.
void formatLine(char* line, const Case& c) {
    const int textBound = static_cast<int>(c.text.size() + 1);
    snprintf(line, kLineLimit - kHeadSize, "HALVO (%02d:%02d.%03d P%d T%d): %.*s",
             static_cast<int>(kHeader.seconds / 60 % 60), static_cast<int>(kHeader.seconds % 60),
             static_cast<int>(kHeader.nanoseconds / 1000000), kHeader.pid, kHeader.tid, textBound,
             c.text.c_str());
}

void benchHandler(benchmark::State& state, Case* c) {
    HalvoComm::HalvoMessage message{&c->message[0], c->message.size()};
    // The handler must write the very line the floor formats, or the two are not comparable.
    std::string written;
    gCapture = &written;
    HalvoLog::handleLogMessage(&message);
    gCapture = nullptr;
    char expected[kLineLimit];
    formatLine(expected, *c);
    if (written != expected) return fail(state, "the handler wrote another line than the floor");

    gWrites = 0;
    gDrops = 0;
    const unsigned long before = allocations();
    for (auto _ : state) HalvoLog::handleLogMessage(&message);
    const unsigned long allocated = allocations() - before;

    if (gDrops != 0 || gWrites != static_cast<unsigned long>(state.iterations()))
        return fail(state, "the handler did not write one line per message");
    if (allocated != 0) gHandlerAllocated = true;
    state.counters["allocs/msg"] =
        benchmark::Counter(static_cast<double>(allocated), benchmark::Counter::kAvgIterations);
}

void benchFloor(benchmark::State& state, Case* c) {
    const unsigned long before = allocations();
    for (auto _ : state) {
        char line[kLineLimit];
        formatLine(line, *c);
        benchmark::DoNotOptimize(line);
    }
    const unsigned long allocated = allocations() - before;
    state.counters["allocs/msg"] =
        benchmark::Counter(static_cast<double>(allocated), benchmark::Counter::kAvgIterations);
}

// A logd that takes nothing: once a line is lost, each line costs the retry of the count.
void benchStall(benchmark::State& state, Case* c) {
    HalvoComm::HalvoMessage message{&c->message[0], c->message.size()};
    gAnswer = -EAGAIN;
    HalvoLog::handleLogMessage(&message);  // lost after a second: a count is pending from now on
    for (auto _ : state) HalvoLog::handleLogMessage(&message);
    gAnswer = 1;
    HalvoLog::handleLogMessage(&message);  // the count said, for the benchmarks that follow
}

// Makes sure the counting sees allocations from this program, from libstdc++ and from within
// libc; otherwise a count of 0 would prove nothing.
bool countingWorks() {
    const unsigned long before = allocations();
    void* fromMalloc = malloc(32);
    benchmark::DoNotOptimize(fromMalloc);
    free(fromMalloc);
    char* fromNew = new char[32];
    benchmark::DoNotOptimize(fromNew);
    delete[] fromNew;
    char* fromLibc = strdup("allocated inside libc");
    benchmark::DoNotOptimize(fromLibc);
    free(fromLibc);
    std::string fromLibstdcxx(100, 'x');
    benchmark::DoNotOptimize(fromLibstdcxx.data());
    const unsigned long counted = allocations() - before;
    if (counted == 4) return true;
    fprintf(stderr, "allocation counting is broken: 4 allocations made, %lu counted\n", counted);
    return false;
}

// Prints what it is given as usual, and keeps each benchmark's time per message (the median
// when repeated) and allocations per message for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!single && !median) continue;
            if (run.run_name.function_name == "stall/line") {
                stallSeconds_ = run.GetAdjustedRealTime() / 1000;  // reported in ms
                continue;
            }
            repeated_ = repeated_ || median;
            Result& result = results_[run.run_name.function_name];
            result.nanoseconds = run.GetAdjustedCPUTime();
            const auto counter = run.counters.find("allocs/msg");
            if (counter != run.counters.end()) result.allocations = counter->second.value;
        }
    }

    void printSummary(const std::vector<Case>& cases) const {
        printf("\nper message, CPU time%s:\n", repeated_ ? " (median of the repetitions)" : "");
        printf("%-8s %10s %12s %12s %8s %11s\n", "entry", "text", "handler", "floor", "ratio",
               "allocs/msg");
        for (const Case& c : cases) {
            const auto handler = results_.find(std::string("handler/") + c.name);
            const auto floor = results_.find(std::string("floor/") + c.name);
            if (handler == results_.end() || floor == results_.end()) continue;
            printf("%-8s %4zu chars %9.1f ns %9.1f ns %7.3fx %11g\n", c.name, c.text.size(),
                   handler->second.nanoseconds, floor->second.nanoseconds,
                   handler->second.nanoseconds / floor->second.nanoseconds,
                   handler->second.allocations);
        }
        if (stallSeconds_ >= 0) {
            printf(
                "\nin a stall, every write answered -EAGAIN: %.3f s per line (goal: at most "
                "1.05 s)\n",
                stallSeconds_);
        }
    }

  private:
    struct Result {
        double nanoseconds = 0;
        double allocations = -1;
    };
    bool repeated_ = false;
    std::map<std::string, Result> results_;
    double stallSeconds_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
    if (!countingWorks()) return 1;
    std::vector<Case> cases = makeCases();
    for (Case& c : cases) {
        benchmark::RegisterBenchmark((std::string("handler/") + c.name).c_str(), benchHandler, &c)
            ->Unit(benchmark::kNanosecond);
        benchmark::RegisterBenchmark((std::string("floor/") + c.name).c_str(), benchFloor, &c)
            ->Unit(benchmark::kNanosecond);
    }
    // A second a line: three lines are enough, once.
    benchmark::RegisterBenchmark("stall/line", benchStall, &cases[1])
        ->Iterations(3)
        ->Repetitions(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.printSummary(cases);

    if (gCaseBroken) {
        fprintf(stderr, "FAILED: a case could not be measured as intended (see above)\n");
        return 1;
    }
    if (gHandlerAllocated) {
        fprintf(stderr, "FAILED: the handler allocated on the heap\n");
        return 1;
    }
    return 0;
}
