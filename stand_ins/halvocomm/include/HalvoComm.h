// Host stand-in for the vendor's comm library libhalvocomm.so.
//
// It offers the calling side that hlvlog uses and carries the co-processor over a
// Unix-domain stream socket:
//  - path: $HALVOCOMM_SOCKET, or /tmp/halvocomm.sock when unset;
//  - after connecting, the client sends the service number as a 4-byte little-endian int;
//  - each message from the co-processor is a 4-byte little-endian length N, then N bytes
//    (N may be 0; N over 1 MiB, or a connection ending mid-message, ends the connection).
// As a vendor library does, it writes to the platform log itself, under the tag "HalvoComm":
// a line when a client connects, and one when the connection is lost (not when the client
// closes it).
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>

class HalvoComm {
  public:
    // One received message. The bytes belong to the library and live only for the
    // duration of the handler call.
    struct HalvoMessage {
        char* data;
        size_t size;
    };

    HalvoComm();
    virtual ~HalvoComm();

    bool isConnected() const;

    // Runs `handler` on a thread of the library's own, once for every message that
    // arrives on the open connection. Returns 0, or a negative errno.
    int startMessageHandlerThread(std::function<void(HalvoMessage*)> handler);

    // Ends the connection and joins the handler thread.
    void close();

  protected:
    void receiveMessages(const std::function<void(HalvoMessage*)>& handler);
    // Ends a connection that the client did not close, and says why in the platform log.
    void loseConnection(const char* why);

    int fd_ = -1;
    int service_ = -1;
    std::atomic<bool> connected_{false};
    std::thread handlerThread_;
};

class HalvoCommClient : public HalvoComm {
  public:
    HalvoCommClient();
    ~HalvoCommClient() override;

    // Connects to the co-processor's service, retrying about every 50 ms for up to
    // `waitMs` milliseconds. Returns 0, or -1 with errno from the last attempt.
    int open(int service, long waitMs);
};
