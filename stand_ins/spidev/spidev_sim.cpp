// Simulated spidev device for a program run with LD_PRELOAD=libspidev_sim.so.
//
// Opening "/dev/spidev10.0" (open, open64, openat, openat64 and their fortified forms) gives a
// descriptor that stands for the device. On that descriptor, ioctl answers SPI_IOC_WR_MODE,
// SPI_IOC_WR_MAX_SPEED_HZ, SPI_IOC_WR_BITS_PER_WORD and SPI_IOC_MESSAGE(1) like a co-processor
// with a bank of 32-bit registers, and flock is the C library's own, traced; every other path
// and descriptor goes to the C library unchanged. usleep, nanosleep and clock_nanosleep sleep
// as the C library's own and are traced.
//
// The co-processor: a 12-byte transfer with no command pending is a command frame of three
// big-endian words: code (3 = read, 2 = write), address, value. A write stores the value. The
// next transfer is the response: its receive bytes 8..11 get the register's value, big-endian
// (0 for a register never written or an unknown code), and bytes 0..7 get filler bytes. A
// failing transfer leaves no command pending.
//
// The bus is shared, as a real one is. With SPIDEV_SIM_BANK=path, the device's descriptor is an
// open of the file "path.bus" (created when missing), which holds the co-processor's side of
// the bus: whether a command is pending and its response's value, one line "<1|0> 0x%08x". Every
// process on that bank opens the same file, so each transfer is taken in the order the
// processes make them: a transfer of another process between a command and its response is
// taken as that response, and the response transfer then as a new command. A command whose
// response never comes stays pending for the next transfer of any process. Each transfer reads
// and writes the bus file and the bank under an fcntl lock of the open file (F_OFD_SETLKW), so
// processes cannot tear them; flock does not see those locks, so a program's flock on the
// descriptor locks "path.bus" against other processes' flocks, as on the device. Without a
// bank, the descriptor is a file of the process's own, in /tmp and unlinked as it is made: its
// bus and flocks meet no other process.
//
// Environment:
//   SPIDEV_SIM_BANK=path          register bank file, read on every command and rewritten
//                                 after every stored write; one "0x%08x 0x%08x" (address,
//                                 value) pair a line; the bus is "path.bus" (above). Unset:
//                                 every register reads 0 and writes are kept only for the
//                                 process.
//   SPIDEV_SIM_FAIL=step:errno    makes one step fail with -1 and errno set to the decimal
//                                 number; steps: open, lock (any flock on the device, which is
//                                 then not taken), mode, speed, bits, command, response.
//   SPIDEV_SIM_FAIL_RX=hex        24 hex digits: the bytes a failing transfer leaves in its
//                                 12-byte receive buffer, as a driver may have clocked some
//                                 in before the error (default: the buffer is not touched).
//   SPIDEV_SIM_IGNORE_WRITES=1    write commands do not change the bank.
//   SPIDEV_SIM_JUNK=hex           16 hex digits: the response's bytes 0..7 (default zeros).
//   SPIDEV_SIM_TRACE=path         appends one line per device call, and one per sleep the
//                                 program asks for, with the duration it asks for:
//       <CLOCK_MONOTONIC ns> open flags=0x<flags> -> ok|errno <n>
//       <ns> ioctl WR_MODE <value> -> ...        (also WR_MAX_SPEED_HZ, WR_BITS_PER_WORD)
//       <ns> ioctl MESSAGE(1) tx=<hex bytes>|none rx=buf|none len=<n> speed_hz=<n>
//            delay_usecs=<n> bits_per_word=<n> cs_change=<n> tx_nbits=<n> rx_nbits=<n>
//            word_delay_usecs=<n> pad=<n> -> ...  (one line)
//       <ns> ioctl 0x<request> -> errno 25        (any other request)
//       <ns> flock LOCK_EX|LOCK_NB -> ...          (the operation's flags by name)
//       <ns> close -> ok
//       <ns> usleep usec=<n> -> ...
//       <ns> nanosleep tv_sec=<n> tv_nsec=<n> -> ...   ("nanosleep null -> ..." without one)
//       <ns> clock_nanosleep clock=<id> flags=0x<flags> tv_sec=<n> tv_nsec=<n> -> ...
//     The time stamp is taken after the call's work is done: for a sleep, once it is over.
//
// A mistaken setting would make the device behave as if it were unset, and a test pass for
// the wrong reason. So each variable that is set is checked once, as the library loads: one
// that is not as above (or a bank or trace path that is a folder, or in a folder that does
// not exist) is named in one line on standard error, with what it expects, and the program
// exits with status 2 before its main runs.

// The library defines open and friends itself, so the C library's inline wrappers must not.
#undef _FORTIFY_SOURCE

#include <ctype.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/spi/spidev.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <type_traits>

namespace {

constexpr const char* kDevicePath = "/dev/spidev10.0";
constexpr size_t kFrameSize = 12;
constexpr int kMaxRegisters = 256;

using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);
// The request's type as the C library declares ioctl: bionic's takes an int.
#if defined(__BIONIC__)
using IoctlRequest = int;
#else
using IoctlRequest = unsigned long;
#endif
using IoctlFn = int (*)(int, IoctlRequest, ...);
using CloseFn = int (*)(int);
using FlockFn = int (*)(int, int);
using UsleepFn = int (*)(useconds_t);
using NanosleepFn = int (*)(const timespec*, timespec*);
using ClockNanosleepFn = int (*)(clockid_t, int, const timespec*, timespec*);

int deviceFd = -1;
// Whether this thread is in a traced sleep.
thread_local bool inSleep = false;

struct Register {
    uint32_t address;
    uint32_t value;
};
Register bank[kMaxRegisters];
int bankSize = 0;

template <typename Fn>
Fn next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

CloseFn realClose() {
    static CloseFn fn = next<CloseFn>("close");
    return fn;
}

// The errno that `step` is told to fail with, or 0.
int failureFor(const char* step) {
    const char* fail = getenv("SPIDEV_SIM_FAIL");
    if (fail == nullptr) return 0;
    const char* colon = strchr(fail, ':');
    if (colon == nullptr || strncmp(fail, step, colon - fail) != 0 || step[colon - fail] != '\0') {
        return 0;
    }
    return static_cast<int>(strtol(colon + 1, nullptr, 10));  // checked as the library loads
}

// Appends one line to the trace file. It takes printf's arguments, and the compiler checks each
// call's format against them.
// NOLINTNEXTLINE(cert-dcl50-cpp): printf-like on purpose, formats checked by the attribute
__attribute__((format(printf, 1, 2))) void trace(const char* format, ...) {
    const char* path = getenv("SPIDEV_SIM_TRACE");
    if (path == nullptr) return;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[512];
    int n = snprintf(line, sizeof(line), "%lld ",
                     static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    va_list args;
    va_start(args, format);
    n += vsnprintf(line + n, sizeof(line) - n - 1, format, args);
    va_end(args);
    if (n > static_cast<int>(sizeof(line)) - 2) n = sizeof(line) - 2;
    line[n++] = '\n';
    static OpenFn realOpen = next<OpenFn>("open");
    int fd = realOpen(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ssize_t ignored = write(fd, line, n);
    (void)ignored;
    realClose()(fd);
}

// " -> ok" or " -> errno N", for the end of a trace line.
const char* outcome(int err, char* buffer, size_t size) {
    if (err == 0) return " -> ok";
    snprintf(buffer, size, " -> errno %d", err);
    return buffer;
}

// "tv_sec=<s> tv_nsec=<ns>" for a sleep's requested duration, or "null".
const char* duration(const timespec* request, char* buffer, size_t size) {
    if (request == nullptr) return "null";
    snprintf(buffer, size, "tv_sec=%lld tv_nsec=%ld", static_cast<long long>(request->tv_sec),
             request->tv_nsec);
    return buffer;
}

// The flags of a flock operation by name, "LOCK_EX|LOCK_NB", and any others in hex.
const char* lockOperation(int operation, char* buffer, size_t size) {
    struct Flag {
        int flag;
        const char* name;
    };
    const Flag flags[] = {
        {LOCK_SH, "LOCK_SH"}, {LOCK_EX, "LOCK_EX"}, {LOCK_UN, "LOCK_UN"}, {LOCK_NB, "LOCK_NB"}};
    size_t used = 0;
    int rest = operation;
    buffer[0] = '\0';
    for (const Flag& flag : flags) {
        if ((operation & flag.flag) == 0) continue;
        used += snprintf(buffer + used, size - used, "%s%s", used > 0 ? "|" : "", flag.name);
        rest &= ~flag.flag;
    }
    if (rest != 0 || used == 0) {
        snprintf(buffer + used, size - used, "%s0x%x", used > 0 ? "|" : "", rest);
    }
    return buffer;
}

void loadBank() {
    const char* path = getenv("SPIDEV_SIM_BANK");
    if (path == nullptr) return;
    bankSize = 0;
    FILE* file = fopen(path, "re");
    if (file == nullptr) return;
    unsigned int address, value;
    // The bank holds what saveBank (or a test) wrote: pairs of hex numbers of 32 bits.
    // NOLINTNEXTLINE(cert-err34-c): a file of the library's own format, not user input
    while (bankSize < kMaxRegisters && fscanf(file, "%x %x", &address, &value) == 2) {
        bank[bankSize++] = {address, value};
    }
    fclose(file);
}

void saveBank() {
    const char* path = getenv("SPIDEV_SIM_BANK");
    if (path == nullptr) return;
    FILE* file = fopen(path, "we");
    if (file == nullptr) return;
    for (int i = 0; i < bankSize; i++)
        fprintf(file, "0x%08x 0x%08x\n", bank[i].address, bank[i].value);
    fclose(file);
}

Register* findRegister(uint32_t address) {
    for (int i = 0; i < bankSize; i++) {
        if (bank[i].address == address) return &bank[i];
    }
    return nullptr;
}

uint32_t getWord(const unsigned char* frame, size_t word) {
    const unsigned char* in = frame + word * 4;
    return static_cast<uint32_t>(in[0]) << 24 | static_cast<uint32_t>(in[1]) << 16 |
           static_cast<uint32_t>(in[2]) << 8 | static_cast<uint32_t>(in[3]);
}

// Runs a command frame; returns the value its response carries.
uint32_t runCommand(const unsigned char* frame) {
    loadBank();
    const uint32_t code = getWord(frame, 0);
    const uint32_t address = getWord(frame, 1);
    Register* reg = findRegister(address);
    if (code == 2 && getenv("SPIDEV_SIM_IGNORE_WRITES") == nullptr) {
        if (reg == nullptr && bankSize < kMaxRegisters) {
            reg = &bank[bankSize++];
            reg->address = address;
        }
        if (reg != nullptr) reg->value = getWord(frame, 2);
        saveBank();
    }
    return (code == 2 || code == 3) && reg != nullptr ? reg->value : 0;
}

// Puts `count` bytes, two hex digits each in `hex` (checked as the library loads), in `out`.
void putHexBytes(const char* hex, unsigned char* out, size_t count) {
    for (size_t i = 0; i < count; i++) {
        const char digits[3] = {hex[2 * i], hex[2 * i + 1], '\0'};
        out[i] = static_cast<unsigned char>(strtoul(digits, nullptr, 16));
    }
}

void fillResponse(unsigned char* frame, uint32_t value) {
    memset(frame, 0, kFrameSize);
    const char* junk = getenv("SPIDEV_SIM_JUNK");
    if (junk != nullptr) putHexBytes(junk, frame, 8);
    frame[8] = static_cast<unsigned char>(value >> 24);
    frame[9] = static_cast<unsigned char>(value >> 16);
    frame[10] = static_cast<unsigned char>(value >> 8);
    frame[11] = static_cast<unsigned char>(value);
}

// A transfer's buffer: spi_ioc_transfer carries buffer addresses as 64-bit integers.
unsigned char* bufferAt(uint64_t address) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): how the spidev interface passes a buffer
    return reinterpret_cast<unsigned char*>(static_cast<uintptr_t>(address));
}

// The co-processor's side of the bus, kept in the device file: whether a command waits for
// its response, and the value that response carries. The file holds one line of
// kBusLineSize bytes, "1 0x%08x" or "0 0x%08x"; a new, empty file is a bus with no command
// pending.
struct Bus {
    bool pending = false;
    uint32_t value = 0;
};

constexpr size_t kBusLineSize = 13;

Bus readBus() {
    char line[kBusLineSize + 1] = {};
    Bus bus;
    if (pread(deviceFd, line, kBusLineSize, 0) == static_cast<ssize_t>(kBusLineSize)) {
        bus.pending = line[0] == '1';
        bus.value = static_cast<uint32_t>(strtoul(line + 2, nullptr, 16));
    }
    return bus;
}

void writeBus(const Bus& bus) {
    char line[kBusLineSize + 1];
    snprintf(line, sizeof(line), "%d 0x%08x\n", bus.pending ? 1 : 0, bus.value);
    ssize_t ignored = pwrite(deviceFd, line, kBusLineSize, 0);
    (void)ignored;
}

// Takes (F_WRLCK) or lets go of (F_UNLCK) the whole device file, waiting while another
// process holds it, so that each transfer's reading and writing of the bus and the bank is one
// step for every process sharing them. A lock of the open file, which flock's locks do not
// see. Returns 0 or the errno; a transfer that cannot take it fails with that errno.
int holdBus(short type) {
    struct flock lock;
    memset(&lock, 0, sizeof(lock));
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return fcntl(deviceFd, F_OFD_SETLKW, &lock) == 0 ? 0 : errno;
}

// The transfer's last two bytes: word_delay_usecs and pad in today's <linux/spi/spidev.h>, one
// 16-bit pad in older ones, such as Android 8.0's. Taken as bytes, they are traced alike.
unsigned int byteAfterRxNbits(const spi_ioc_transfer* xfer, size_t n) {
    return reinterpret_cast<const unsigned char*>(xfer)[offsetof(spi_ioc_transfer, rx_nbits) + n];
}

int transfer(const spi_ioc_transfer* xfer) {
    const int lockErr = holdBus(F_WRLCK);
    int err = lockErr;
    if (lockErr == 0) {
        Bus bus = readBus();
        err = failureFor(bus.pending ? "response" : "command");
        if (err != 0) {
            bus.pending = false;  // a failed transfer leaves no command pending
        } else if (xfer->len == kFrameSize) {
            if (bus.pending) {
                if (xfer->rx_buf != 0) fillResponse(bufferAt(xfer->rx_buf), bus.value);
                bus.pending = false;
            } else if (xfer->tx_buf != 0) {
                bus.value = runCommand(bufferAt(xfer->tx_buf));
                bus.pending = true;
            }
        }
        writeBus(bus);
    }
    const char* failedRx = getenv("SPIDEV_SIM_FAIL_RX");
    if (err != 0 && failedRx != nullptr && xfer->len == kFrameSize && xfer->rx_buf != 0) {
        putHexBytes(failedRx, bufferAt(xfer->rx_buf), kFrameSize);
    }
    char tx[2 * 64 + 1] = "none";
    if (xfer->tx_buf != 0) {
        const unsigned char* bytes = bufferAt(xfer->tx_buf);
        for (size_t i = 0; i < xfer->len && i < 64; i++) snprintf(tx + 2 * i, 3, "%02x", bytes[i]);
    }
    char buffer[32];
    trace(
        "ioctl MESSAGE(1) tx=%s rx=%s len=%u speed_hz=%u delay_usecs=%u bits_per_word=%u "
        "cs_change=%u tx_nbits=%u rx_nbits=%u word_delay_usecs=%u pad=%u%s",
        tx, xfer->rx_buf != 0 ? "buf" : "none", xfer->len, xfer->speed_hz, xfer->delay_usecs,
        xfer->bits_per_word, xfer->cs_change, xfer->tx_nbits, xfer->rx_nbits,
        byteAfterRxNbits(xfer, 1), byteAfterRxNbits(xfer, 2), outcome(err, buffer, sizeof(buffer)));
    if (lockErr == 0) holdBus(F_UNLCK);
    if (err != 0) {
        errno = err;
        return -1;
    }
    return static_cast<int>(xfer->len);
}

int deviceIoctl(unsigned long request, void* arg) {
    const char* name = nullptr;
    const char* step = nullptr;
    unsigned int value = 0;
    if (request == SPI_IOC_MESSAGE(1)) {
        return transfer(static_cast<const spi_ioc_transfer*>(arg));
    } else if (request == SPI_IOC_WR_MODE) {
        name = "WR_MODE", step = "mode", value = *static_cast<const uint8_t*>(arg);
    } else if (request == SPI_IOC_WR_MAX_SPEED_HZ) {
        name = "WR_MAX_SPEED_HZ", step = "speed", value = *static_cast<const uint32_t*>(arg);
    } else if (request == SPI_IOC_WR_BITS_PER_WORD) {
        name = "WR_BITS_PER_WORD", step = "bits", value = *static_cast<const uint8_t*>(arg);
    } else {
        trace("ioctl 0x%lx -> errno %d", request, ENOTTY);
        errno = ENOTTY;
        return -1;
    }
    const int err = failureFor(step);
    char buffer[32];
    trace("ioctl %s %u%s", name, value, outcome(err, buffer, sizeof(buffer)));
    if (err != 0) {
        errno = err;
        return -1;
    }
    return 0;
}

// A file that no other process opens: it has no name from the moment it is made.
int ownFile() {
    char path[] = "/tmp/spidev10.0-XXXXXX";
    const int fd = mkostemp(path, O_CLOEXEC);
    if (fd >= 0) unlink(path);
    return fd;
}

// The file that stands for the device. With a bank, "<bank>.bus" beside it: every process on
// that bank opens it, so they share one bus, and their flocks on it meet. Without one, a file
// of the process's own, which no other process can lock.
int openBus() {
    const char* bank = getenv("SPIDEV_SIM_BANK");
    if (bank == nullptr) return ownFile();
    char path[PATH_MAX];
    if (snprintf(path, sizeof(path), "%s.bus", bank) >= static_cast<int>(sizeof(path))) {
        errno = ENAMETOOLONG;
        return -1;
    }
    static OpenFn realOpen = next<OpenFn>("open");
    return realOpen(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
}

int openDevice(int flags) {
    int err = failureFor("open");
    int fd = -1;
    if (err == 0) {
        fd = openBus();
        if (fd < 0) err = errno;
    }
    char buffer[32];
    trace("open flags=0x%x%s", static_cast<unsigned int>(flags),
          outcome(err, buffer, sizeof(buffer)));
    if (err != 0) {
        errno = err;
        return -1;
    }
    deviceFd = fd;
    return fd;
}

// The steps SPIDEV_SIM_FAIL can name.
constexpr const char* kSteps[] = {"open", "lock", "mode", "speed", "bits", "command", "response"};

// "step:errno" with a known step and a positive decimal errno.
bool isStepAndErrno(const char* value) {
    const char* colon = strchr(value, ':');
    if (colon == nullptr) return false;
    const size_t stepLength = static_cast<size_t>(colon - value);
    bool known = false;
    for (const char* step : kSteps) {
        if (strlen(step) == stepLength && strncmp(value, step, stepLength) == 0) known = true;
    }
    const char* digits = colon + 1;
    if (!known || *digits == '\0') return false;
    long number = 0;
    for (const char* digit = digits; *digit != '\0'; digit++) {
        if (*digit < '0' || *digit > '9') return false;
        number = number * 10 + (*digit - '0');
        if (number > INT_MAX) return false;
    }
    return number > 0;
}

bool isOne(const char* value) {
    return strcmp(value, "1") == 0;
}

bool isHexDigits(const char* value, size_t count) {
    if (strlen(value) != count) return false;
    for (const char* digit = value; *digit != '\0'; digit++) {
        if (!isxdigit(static_cast<unsigned char>(*digit))) return false;
    }
    return true;
}

bool isSixteenHexDigits(const char* value) {
    return isHexDigits(value, 16);
}

bool isTwentyFourHexDigits(const char* value) {
    return isHexDigits(value, 24);
}

// A path the library can open a file at: something that is not a folder, or nothing yet in
// an existing folder.
bool isFileInExistingFolder(const char* path) {
    if (path[0] == '\0') return false;
    struct stat status;
    if (stat(path, &status) == 0) return !S_ISDIR(status.st_mode);
    const char* slash = strrchr(path, '/');
    if (slash == nullptr) return true;  // in the current folder
    char folder[PATH_MAX];
    const size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
    if (length >= sizeof(folder)) return false;
    memcpy(folder, path, length);
    folder[length] = '\0';
    return stat(folder, &status) == 0 && S_ISDIR(status.st_mode);
}

// Exits with status 2 and one line naming `name`, when it is set and `valid` says no.
void check(const char* name, bool (*valid)(const char*), const char* expected) {
    const char* value = getenv(name);
    if (value == nullptr || valid(value)) return;
    fprintf(stderr, "libspidev_sim: %s=%s: expected %s\n", name, value, expected);
    _exit(2);
}

__attribute__((constructor)) void checkEnvironment() {
    check("SPIDEV_SIM_BANK", isFileInExistingFolder, "a file in an existing folder");
    check("SPIDEV_SIM_FAIL", isStepAndErrno,
          "step:errno, step one of open, lock, mode, speed, bits, command, response, errno a "
          "positive decimal number");
    check("SPIDEV_SIM_FAIL_RX", isTwentyFourHexDigits, "24 hex digits");
    check("SPIDEV_SIM_IGNORE_WRITES", isOne, "1");
    check("SPIDEV_SIM_JUNK", isSixteenHexDigits, "16 hex digits");
    check("SPIDEV_SIM_TRACE", isFileInExistingFolder, "a file in an existing folder");
}

bool isDevice(const char* path) {
    return path != nullptr && strcmp(path, kDevicePath) == 0;
}

// The mode argument exists only when the flags ask for a new file.
bool hasMode(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

}  // namespace

// glibc declares ioctl and flock as throwing nothing, and a definition must say so too; bionic
// declares them plainly.
#if defined(__GLIBC__)
#define SPIDEV_SIM_NOTHROW __THROW
#else
#define SPIDEV_SIM_NOTHROW
#endif

extern "C" {

int open(const char* path, int flags, ...) {
    if (isDevice(path)) return openDevice(flags);
    mode_t mode = 0;
    if (hasMode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    static OpenFn real = next<OpenFn>("open");
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    if (isDevice(path)) return openDevice(flags);
    mode_t mode = 0;
    if (hasMode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    static OpenFn real = next<OpenFn>("open64");
    return real(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    if (isDevice(path)) return openDevice(flags);
    mode_t mode = 0;
    if (hasMode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    static OpenatFn real = next<OpenatFn>("openat");
    return real(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    if (isDevice(path)) return openDevice(flags);
    mode_t mode = 0;
    if (hasMode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    static OpenatFn real = next<OpenatFn>("openat64");
    return real(dirfd, path, flags, mode);
}

// The C library's fortified entry points, which _FORTIFY_SOURCE builds call in place of open
// and openat. Interposing them means defining them under their own names, which the C library
// reserves for itself.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
int __open_2(const char* path, int flags) {
    if (isDevice(path)) return openDevice(flags);
    static auto real = next<int (*)(const char*, int)>("__open_2");
    return real(path, flags);
}

int __open64_2(const char* path, int flags) {
    if (isDevice(path)) return openDevice(flags);
    static auto real = next<int (*)(const char*, int)>("__open64_2");
    return real(path, flags);
}

int __openat_2(int dirfd, const char* path, int flags) {
    if (isDevice(path)) return openDevice(flags);
    static auto real = next<int (*)(int, const char*, int)>("__openat_2");
    return real(dirfd, path, flags);
}

int __openat64_2(int dirfd, const char* path, int flags) {
    if (isDevice(path)) return openDevice(flags);
    static auto real = next<int (*)(int, const char*, int)>("__openat64_2");
    return real(dirfd, path, flags);
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

int ioctl(int fd, IoctlRequest request, ...) SPIDEV_SIM_NOTHROW {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    // bionic's int request as the bits it holds, not sign-extended.
    const auto bits = static_cast<std::make_unsigned_t<IoctlRequest>>(request);
    if (fd >= 0 && fd == deviceFd) return deviceIoctl(bits, arg);
    static IoctlFn real = next<IoctlFn>("ioctl");
    return real(fd, request, arg);
}

int close(int fd) {
    if (fd >= 0 && fd == deviceFd) {
        deviceFd = -1;
        int rc = realClose()(fd);
        trace("close -> ok");
        return rc;
    }
    return realClose()(fd);
}

// The real flock on the device, traced; the step "lock" fails it without calling the real one.
int flock(int fd, int operation) SPIDEV_SIM_NOTHROW {
    static FlockFn real = next<FlockFn>("flock");
    if (fd < 0 || fd != deviceFd) return real(fd, operation);
    int err = failureFor("lock");
    if (err == 0 && real(fd, operation) != 0) err = errno;
    char names[64];
    char buffer[32];
    trace("flock %s%s", lockOperation(operation, names, sizeof(names)),
          outcome(err, buffer, sizeof(buffer)));
    if (err != 0) {
        errno = err;
        return -1;
    }
    return 0;
}

// Sleeps: each is traced once it is over, and leaves errno as the C library's own left it.
// A sleep the C library makes within the program's own, as bionic's usleep calls its exported
// nanosleep, is not traced: one sleep asked for gives one line.
int usleep(useconds_t usec) {
    static UsleepFn real = next<UsleepFn>("usleep");
    inSleep = true;
    const int rc = real(usec);
    inSleep = false;
    const int err = errno;
    char buffer[32];
    trace("usleep usec=%u%s", static_cast<unsigned int>(usec),
          outcome(rc == 0 ? 0 : err, buffer, sizeof(buffer)));
    errno = err;
    return rc;
}

int nanosleep(const timespec* request, timespec* remaining) {
    static NanosleepFn real = next<NanosleepFn>("nanosleep");
    if (inSleep) return real(request, remaining);
    inSleep = true;
    const int rc = real(request, remaining);
    inSleep = false;
    const int err = errno;
    char requested[64];
    char buffer[32];
    trace("nanosleep %s%s", duration(request, requested, sizeof(requested)),
          outcome(rc == 0 ? 0 : err, buffer, sizeof(buffer)));
    errno = err;
    return rc;
}

// Returns the error number itself rather than setting errno.
int clock_nanosleep(clockid_t clock, int flags, const timespec* request, timespec* remaining) {
    static ClockNanosleepFn real = next<ClockNanosleepFn>("clock_nanosleep");
    if (inSleep) return real(clock, flags, request, remaining);
    inSleep = true;
    const int rc = real(clock, flags, request, remaining);
    inSleep = false;
    const int err = errno;
    char requested[64];
    char buffer[32];
    trace("clock_nanosleep clock=%d flags=0x%x %s%s", static_cast<int>(clock),
          static_cast<unsigned int>(flags), duration(request, requested, sizeof(requested)),
          outcome(rc, buffer, sizeof(buffer)));
    errno = err;
    return rc;
}

}  // extern "C"
