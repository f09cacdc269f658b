// Host stand-in for the vendor's comm library; see HalvoComm.h for the transport.
#include "HalvoComm.h"

#include <android/log.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

// Largest message a length prefix may announce; a larger prefix ends the connection instead of
// allocating that much.
constexpr uint32_t kMaxMessageSize = 1 << 20;
constexpr size_t kReadSize = 1 << 16;
// Pause between connection attempts in open(). The last pause is cut to the time left before the
// deadline.
constexpr auto kRetryInterval = std::chrono::milliseconds(50);

}  // namespace

HalvoComm::HalvoComm() = default;

// Closing here joins the handler thread, so the object outlives every call of the handler.
HalvoComm::~HalvoComm() {
    close();
}

bool HalvoComm::isConnected() const {
    return connected_.load();
}

// Checked in this order: an open, connected client, then no handler thread yet, then a callable
// handler. The handler is moved into the new thread, which runs until the connection is lost or
// close() shuts it down.
int HalvoComm::startMessageHandlerThread(std::function<void(HalvoMessage*)> handler) {
    if (fd_ < 0 || !connected_.load()) return -ENOTCONN;
    if (handlerThread_.joinable()) return -EBUSY;
    if (!handler) return -EINVAL;
    handlerThread_ = std::thread(&HalvoComm::receiveMessages, this, std::move(handler));
    return 0;
}

void HalvoComm::receiveMessages(const std::function<void(HalvoMessage*)>& handler) {
    // Read in large chunks, so that a burst of small messages costs few system calls.
    std::vector<char> pending;
    std::unique_ptr<char[]> chunk(new char[kReadSize]);
    for (;;) {
        size_t used = 0;
        // Each frame is a 4-byte little-endian length followed by that many bytes. For example, 1A
        // 00 00 00 and then 26 bytes give size 26 and one handler call, and used advances by 30. A
        // partial frame stays in pending until the next read.
        while (pending.size() - used >= 4) {
            const unsigned char* header =
                reinterpret_cast<const unsigned char*>(pending.data() + used);
            const uint32_t size =
                static_cast<uint32_t>(header[0]) | static_cast<uint32_t>(header[1]) << 8 |
                static_cast<uint32_t>(header[2]) << 16 | static_cast<uint32_t>(header[3]) << 24;
            if (size > kMaxMessageSize) {
                char why[64];
                snprintf(why, sizeof(why), "a message of %u bytes, over 1 MiB", size);
                return loseConnection(why);
            }
            if (pending.size() - used - 4 < size) break;
            // Exactly `size` bytes, so a memory checker sees any read past the message.
            std::unique_ptr<char[]> buffer(new char[size]);
            memcpy(buffer.get(), pending.data() + used + 4, size);
            // The message and its buffer live only for this call, so the handler must copy
            // anything it keeps.
            HalvoMessage message{buffer.get(), size};
            handler(&message);
            used += 4 + size;
        }
        // Consumed frames are erased once per pass, not one by one.
        pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(used));
        ssize_t n = read(fd_, chunk.get(), kReadSize);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            char why[64];
            snprintf(why, sizeof(why), "read failed (%d)", -errno);
            return loseConnection(why);
        }
        // At the end of the stream, the reason says whether a frame was cut short.
        if (n == 0) {
            return loseConnection(pending.empty() ? "the service closed it"
                                                  : "it ended within a message");
        }
        pending.insert(pending.end(), chunk.get(), chunk.get() + n);
    }
}

void HalvoComm::loseConnection(const char* why) {
    shutdown(fd_, SHUT_RDWR);
    // Unless the client closed it: then close() has already marked it so.
    if (connected_.exchange(false)) {
        __android_log_print(ANDROID_LOG_WARN, "HalvoComm",
                            "client for service %d lost its connection: %s", service_, why);
    }
}

// Order matters. Clearing the flag first keeps loseConnection silent, and the shutdown ends the
// handler thread's read. The descriptor is closed only after the join, so that thread never reads
// a closed or reused descriptor. A second call does nothing more.
void HalvoComm::close() {
    connected_.store(false);
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);  // wakes the handler thread out of read()
    if (handlerThread_.joinable()) handlerThread_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    connected_.store(false);
}

HalvoCommClient::HalvoCommClient() = default;

HalvoCommClient::~HalvoCommClient() = default;

// Returns 0, or -1 with errno set. Once connected, it sends the service as four little-endian
// bytes; for example, 4 is sent as 04 00 00 00.
int HalvoCommClient::open(int service, long waitMs) {
    if (fd_ >= 0) {
        errno = EISCONN;
        return -1;
    }
    const char* path = getenv("HALVOCOMM_SOCKET");
    if (path == nullptr || path[0] == '\0') path = "/tmp/halvocomm.sock";
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const size_t pathLength = strlen(path);
    if (pathLength >= sizeof(address.sun_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(address.sun_path, path, pathLength + 1);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        // Each attempt uses a fresh socket; a socket whose connect failed is closed, not reused.
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
            unsigned char hello[4] = {static_cast<unsigned char>(service),
                                      static_cast<unsigned char>(service >> 8),
                                      static_cast<unsigned char>(service >> 16),
                                      static_cast<unsigned char>(service >> 24)};
            // MSG_NOSIGNAL makes a closed peer give EPIPE instead of SIGPIPE. A short send also
            // counts as a failure.
            if (send(fd, hello, sizeof(hello), MSG_NOSIGNAL) != sizeof(hello)) {
                int error = errno;
                ::close(fd);
                errno = error;
                return -1;
            }
            fd_ = fd;
            service_ = service;
            connected_.store(true);
            __android_log_print(ANDROID_LOG_INFO, "HalvoComm", "client for service %d opened",
                                service);
            return 0;
        }
        int error = errno;
        ::close(fd);
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            errno = error;
            return -1;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(kRetryInterval, deadline - now));
        errno = error;
    }
}
