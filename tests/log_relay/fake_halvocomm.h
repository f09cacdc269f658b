// A fake comm library for the log client's tests: scripted results, recorded calls.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "HalvoComm.h"

struct FakeComm {
    // Scripted behaviour.
    int openResult = 0;
    int openErrno = 0;
    int startResult = 0;
    bool connectedBeforeOpen = false;

    // What the client did, in order: "open(4, 2000)", "startMessageHandlerThread",
    // "close", "~HalvoComm". isConnected() is answered but not recorded.
    std::vector<std::string> calls;
    std::function<void(HalvoComm::HalvoMessage*)> handler;
};

// Resets the fake and returns it; the tests read it back with fakeCalls().
void resetFakeComm(const FakeComm& script);
std::vector<std::string> fakeCalls();
std::function<void(HalvoComm::HalvoMessage*)> fakeHandler();
