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
    // open() records its call, then waits until releaseOpen() (at most 10 s) before it
    // connects or fails as scripted.
    bool openBlocks = false;

    // What the client did, in order: "open(4, 2000)", "startMessageHandlerThread",
    // "close", "~HalvoComm". isConnected() is answered but not recorded.
    std::vector<std::string> calls;
    std::function<void(HalvoComm::HalvoMessage*)> handler;
};

// Resets the fake and returns it; the tests read it back with fakeCalls().
void resetFakeComm(const FakeComm& script);
std::vector<std::string> fakeCalls();
std::function<void(HalvoComm::HalvoMessage*)> fakeHandler();
// Whether the connection is open, as isConnected() would answer, without recording a call.
bool fakeConnected();
// Lets an open() scripted to block go on.
void releaseOpen();
// Waits up to `timeoutMs` until the thread that called open() has ended, and returns whether
// it has. The end is seen, not guessed: open() arms a thread_local object in its caller whose
// destructor notes it, and that runs as the thread exits, after everything the thread did.
bool waitForOpenThreadEnd(int timeoutMs);
