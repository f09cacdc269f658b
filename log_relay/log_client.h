// The relay's connection to the co-processor's log service.
#pragma once

#include <thread>

#include "HalvoComm.h"

namespace HalvoLog {

// Connects to the log service on a short-lived receive thread and hands the comm library
// the entry handler; from then on the library's own thread relays every entry.
class LogClient {
  public:
    LogClient() = default;
    LogClient(const LogClient&) = delete;
    LogClient& operator=(const LogClient&) = delete;
    ~LogClient();

    // Starts the receive thread. Returns 0, or -EBUSY when already started or connected.
    int start();

  private:
    void receiveLogThread();

    HalvoCommClient client_;
    std::thread receiveThread_;
};

}  // namespace HalvoLog
