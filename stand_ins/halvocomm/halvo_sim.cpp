// halvo_sim: a simulated co-processor log service for trying hlvlog on a host.
//
// Serves the comm library stand-in's Unix-domain socket, takes one connection, prints the
// service number the client asked for, sends what its modes ask for (--raw, --malformed,
// --demo, --count; at least one) and closes. --wait-for holds the sending back, between two
// --raw files, until a path exists: a test's cue for the next part of the co-processor's log.
// kHelp below, printed by --help, lists every option with its default. A usage error is named
// in one line on standard error, with exit status 2. On SIGINT or SIGTERM the socket file is
// removed before the program ends.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// One --raw FILE or --wait-for PATH, in the order given.
struct RawStep {
    const char* path;
    bool wait;          // wait until `path` exists; else send the file's bytes
    std::string bytes;  // the file's, read before serving
};

struct Options {
    std::string socketPath;
    bool demo = false;
    bool malformed = false;
    long count = -1;
    std::vector<RawStep> rawSteps;
    long intervalMs = -1;
    long lingerMs = 200;
};

void putLe(std::string* out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++) out->push_back(static_cast<char>(value >> (8 * i)));
}

// The 26-byte entry header, then the payload; `length` is the header's payload length.
std::string encodeMessage(int32_t bufferId, uint32_t seconds, uint32_t nanoseconds, int32_t pid,
                          int32_t tid, const std::string& payload, size_t length) {
    std::string message;
    putLe(&message, static_cast<uint32_t>(bufferId), 4);
    putLe(&message, seconds, 4);
    putLe(&message, nanoseconds, 4);
    putLe(&message, 0, 4);
    putLe(&message, static_cast<uint32_t>(pid), 4);
    putLe(&message, static_cast<uint32_t>(tid), 4);
    putLe(&message, static_cast<uint32_t>(length), 2);
    return message + payload;
}

// The length prefix, then the message.
std::string frameMessage(const std::string& message) {
    std::string frame;
    putLe(&frame, static_cast<uint32_t>(message.size()), 4);
    return frame + message;
}

std::string makePayload(uint8_t priority, const std::string& tag, const std::string& text) {
    std::string payload(1, static_cast<char>(priority));
    payload += tag;
    payload.push_back('\0');
    payload += text;
    payload.push_back('\0');
    return payload;
}

// Appends one whole entry, framed for the wire, to `out`.
void appendEntry(std::string* out, int32_t bufferId, uint32_t seconds, uint32_t nanoseconds,
                 int32_t pid, int32_t tid, uint8_t priority, const char* tag, const char* text) {
    const size_t tagSize = strlen(tag) + 1;
    const size_t textSize = strlen(text) + 1;
    const size_t length = 1 + tagSize + textSize;
    putLe(out, static_cast<uint32_t>(26 + length), 4);
    putLe(out, static_cast<uint32_t>(bufferId), 4);
    putLe(out, seconds, 4);
    putLe(out, nanoseconds, 4);
    putLe(out, 0, 4);
    putLe(out, static_cast<uint32_t>(pid), 4);
    putLe(out, static_cast<uint32_t>(tid), 4);
    putLe(out, static_cast<uint32_t>(length), 2);
    out->push_back(static_cast<char>(priority));
    out->append(tag, tagSize);
    out->append(text, textSize);
}

// What a faulty co-processor might send, each followed by a valid entry "after malformed
// <i>": the relay must drop each (the text without its NUL is relayed up to the end of its
// payload) and go on with the next.
std::string malformedFrames() {
    const std::string good = makePayload(4, "tag", "text");
    const std::string messages[] = {
        "",                                                       // empty
        encodeMessage(0, 1, 2, 3, 4, "", 0).substr(0, 25),        // short header
        encodeMessage(0, 1, 2, 3, 4, "", 0),                      // bare header, length 0
        encodeMessage(0, 1, 2, 3, 4, good, 0),                    // length 0, bytes after
        encodeMessage(0, 1, 2, 3, 4, good, good.size() + 1),      // length past the end
        encodeMessage(0, 1, 2, 3, 4, good, 65535),                // largest length
        encodeMessage(0, 1, 2, 3, 4, std::string("\x04tag"), 4),  // tag without NUL
        encodeMessage(0, 1, 2, 3, 4, makePayload(4, std::string(5000, 'g'), "x"), 5003),
        encodeMessage(0, 1, 2, 3, 4, std::string("\x04tag\0text", 9), 9),  // text without NUL
    };
    std::string frames;
    int i = 0;
    for (const std::string& message : messages) {
        frames += frameMessage(message);
        appendEntry(&frames, 0, 1, 0, 1, 2, 4, "sim",
                    ("after malformed " + std::to_string(++i)).c_str());
    }
    return frames;
}

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool readAll(int fd, void* buffer, size_t size) {
    char* out = static_cast<char*>(buffer);
    while (size > 0) {
        ssize_t n = read(fd, out, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void sleepMs(long ms) {
    if (ms <= 0) return;
    timespec pause = {ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

// The co-processor's clock: time since the simulator started.
void coprocessorTime(const timespec& start, uint32_t* seconds, uint32_t* nanoseconds) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t ns = (now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec);
    *seconds = static_cast<uint32_t>(ns / 1000000000LL + 3725);  // up for an hour already
    *nanoseconds = static_cast<uint32_t>(ns % 1000000000LL);
}

struct DemoLine {
    int32_t bufferId;
    int32_t pid;
    int32_t tid;
    uint8_t priority;
    const char* tag;
    const char* text;
};

const DemoLine kDemoLines[] = {
    {0, 812, 815, 4, "isp", "frame %d done"},
    {0, 812, 816, 4, "isp", "exposure 8333 us, gain 2.50 (frame %d)"},
    {3, 1, 1, 4, "halvo_init", "thermal zone 0 at 41 C (sample %d)"},
    {0, 903, 903, 5, "dsp", "queue depth 14 of 16, throttling (job %d)"},
    {0, 812, 815, 6, "isp", "frame %d dropped: sensor timeout after 33 ms"},
    {0, 903, 907, 4, "dsp", "job %d finished in 1.8 ms"},
};

const char kHelp[] =
    "usage: halvo_sim [--socket PATH] MODE... [--interval-ms MS] [--linger-ms MS]\n"
    "\n"
    "A simulated co-processor log service: serves the comm library's socket, takes one\n"
    "client, sends it what the modes ask for, in the order listed, and closes.\n"
    "\n"
    "Modes, at least one:\n"
    "  --raw FILE        FILE's bytes as they are: whole frames, each a 4-byte little-endian\n"
    "                    length N and N bytes, as on the wire; any bytes are sent unchanged.\n"
    "                    May be given more than once: the files go out in the order given\n"
    "  --malformed       the messages a faulty co-processor might send, each followed by a\n"
    "                    valid entry \"after malformed <i>\"\n"
    "  --demo            entries from a few co-processor programs (20, unless --count says)\n"
    "  --count N         N numbered entries \"entry <i> of <N>\", or N entries of --demo\n"
    "\n"
    "Options:\n"
    "  --socket PATH     the socket to serve (default: $HALVOCOMM_SOCKET, else\n"
    "                    /tmp/halvocomm.sock)\n"
    "  --interval-ms MS  pause after each entry of --demo or --count (default: 0; 150 with\n"
    "                    --demo)\n"
    "  --linger-ms MS    keep the connection open this long after sending (default: 200)\n"
    "  --wait-for PATH   at this place among the --raw files, wait until PATH exists before\n"
    "                    sending on\n"
    "  --help            this text\n"
    "\n"
    "Exit status: 0 when all was sent, 1 when serving, reading FILE or sending failed, 2 for a\n"
    "usage error. SIGINT and SIGTERM remove the socket file.\n";

// Names a usage error in one line on standard error; returns the exit status for it.
// NOLINTNEXTLINE(cert-dcl50-cpp): printf-like on purpose, formats checked by the attribute
__attribute__((format(printf, 1, 2))) int refuse(const char* format, ...) {
    fputs("halvo_sim: ", stderr);
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputs(" (see halvo_sim --help)\n", stderr);
    return 2;
}

// A whole number: decimal digits only, no sign or blank.
bool parseNumber(const char* text, long* value) {
    if (text[0] < '0' || text[0] > '9') return false;
    char* end;
    errno = 0;
    *value = strtol(text, &end, 10);
    return errno == 0 && *end == '\0';
}

// The text for the current errno.
const char* errorText() {
    return strerror(errno);  // NOLINT(concurrency-mt-unsafe): the simulator has one thread
}

// The socket's path for the signal handler, in a buffer it can read as it is.
char gSocketPath[sizeof(sockaddr_un::sun_path)];

// Only async-signal-safe calls: the process may be anywhere when the signal arrives.
void removeSocketAndExit(int signal) {
    unlink(gSocketPath);
    _exit(128 + signal);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const char* fromEnv = getenv("HALVOCOMM_SOCKET");
    options.socketPath = fromEnv != nullptr && fromEnv[0] != '\0' ? fromEnv : "/tmp/halvocomm.sock";
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            fputs(kHelp, stdout);
            return 0;
        }
        if (arg == "--demo") {
            options.demo = true;
            continue;
        }
        if (arg == "--malformed") {
            options.malformed = true;
            continue;
        }
        if (arg != "--socket" && arg != "--raw" && arg != "--wait-for" && arg != "--count" &&
            arg != "--interval-ms" && arg != "--linger-ms") {
            return refuse("unknown option '%s'", argv[i]);
        }
        if (i + 1 == argc) return refuse("%s: missing its value", argv[i]);
        const char* value = argv[++i];
        if (arg == "--socket") {
            options.socketPath = value;
        } else if (arg == "--raw" || arg == "--wait-for") {
            options.rawSteps.push_back({value, arg == "--wait-for", ""});
        } else {
            long* number = arg == "--count"         ? &options.count
                           : arg == "--interval-ms" ? &options.intervalMs
                                                    : &options.lingerMs;
            if (!parseNumber(value, number)) {
                return refuse("%s: expected a whole number, got '%s'", arg.c_str(), value);
            }
        }
    }
    const bool raw = std::any_of(options.rawSteps.begin(), options.rawSteps.end(),
                                 [](const RawStep& step) { return !step.wait; });
    if (!options.demo && !options.malformed && options.count < 0 && !raw) {
        return refuse("nothing to send: give --raw FILE, --malformed, --demo or --count N");
    }
    if (options.demo && options.count < 0) options.count = 20;
    if (options.intervalMs < 0) options.intervalMs = options.demo ? 150 : 0;
    for (RawStep& step : options.rawSteps) {
        if (step.wait) continue;
        FILE* in = fopen(step.path, "rb");
        if (in == nullptr) {
            fprintf(stderr, "halvo_sim: cannot read %s: %s\n", step.path, errorText());
            return 1;
        }
        char chunk[65536];
        size_t n;
        while ((n = fread(chunk, 1, sizeof(chunk), in)) > 0) step.bytes.append(chunk, n);
        fclose(in);
    }

    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (options.socketPath.size() >= sizeof(address.sun_path)) {
        fprintf(stderr, "halvo_sim: socket path too long\n");
        return 1;
    }
    memcpy(address.sun_path, options.socketPath.c_str(), options.socketPath.size() + 1);
    memcpy(gSocketPath, address.sun_path, sizeof(gSocketPath));
    struct sigaction action = {};
    action.sa_handler = removeSocketAndExit;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    unlink(address.sun_path);
    if (server < 0 || bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(server, 1) != 0) {
        fprintf(stderr, "halvo_sim: cannot serve %s: %s\n", address.sun_path, errorText());
        return 1;
    }
    printf("halvo_sim: serving %s\n", address.sun_path);
    fflush(stdout);

    int client = accept(server, nullptr, nullptr);
    if (client < 0) {
        fprintf(stderr, "halvo_sim: accept: %s\n", errorText());
        unlink(address.sun_path);
        return 1;
    }
    unsigned char hello[4];
    if (!readAll(client, hello, sizeof(hello))) {
        fprintf(stderr, "halvo_sim: client sent no service number\n");
        unlink(address.sun_path);
        return 1;
    }
    int32_t service = static_cast<int32_t>(hello[0] | hello[1] << 8 | hello[2] << 16 |
                                           static_cast<uint32_t>(hello[3]) << 24);
    printf("halvo_sim: client connected to service %d\n", service);
    fflush(stdout);

    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    bool ok = true;
    for (const RawStep& step : options.rawSteps) {
        if (!ok) break;
        if (!step.wait) {
            ok = writeAll(client, step.bytes);
            continue;
        }
        while (access(step.path, F_OK) != 0) sleepMs(10);
    }
    if (ok && options.malformed) ok = writeAll(client, malformedFrames());
    // Entries sent back to back go out in batches of about 64 KiB, as a burst arrives.
    std::string batch;
    for (long i = 0; ok && i < options.count; i++) {
        uint32_t seconds, nanoseconds;
        coprocessorTime(start, &seconds, &nanoseconds);
        char text[128];
        if (options.demo) {
            const DemoLine& line = kDemoLines[i % (sizeof(kDemoLines) / sizeof(kDemoLines[0]))];
            snprintf(text, sizeof(text), line.text, static_cast<int>(i + 1));
            appendEntry(&batch, line.bufferId, seconds, nanoseconds, line.pid, line.tid,
                        line.priority, line.tag, text);
        } else {
            snprintf(text, sizeof(text), "entry %ld of %ld", i + 1, options.count);
            appendEntry(&batch, 0, seconds, nanoseconds, 700, 701, 4, "load", text);
        }
        if (options.intervalMs > 0 || batch.size() >= 65536 || i + 1 == options.count) {
            ok = writeAll(client, batch);
            batch.clear();
        }
        sleepMs(options.intervalMs);
    }
    if (!ok) fprintf(stderr, "halvo_sim: client went away: %s\n", errorText());
    printf("halvo_sim: sent, closing\n");
    fflush(stdout);
    sleepMs(options.lingerMs);
    close(client);
    close(server);
    unlink(address.sun_path);
    return ok ? 0 : 1;
}
