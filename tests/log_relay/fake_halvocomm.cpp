#include "fake_halvocomm.h"

#include <errno.h>

#include <chrono>
#include <condition_variable>

namespace {

std::mutex gMutex;
std::condition_variable gChanged;  // on releaseOpen() and at the end of the open() thread
FakeComm gFake;
bool gConnected = false;
bool gOpenReleased = false;
bool gOpenThreadEnded = false;

void recordCall(const std::string& call) {
    std::lock_guard<std::mutex> lock(gMutex);
    gFake.calls.push_back(call);
}

// Notes the end of the thread that armed it: destroyed as that thread exits.
struct ThreadEndNote {
    bool armed = false;
    ~ThreadEndNote() {
        if (!armed) return;
        std::lock_guard<std::mutex> lock(gMutex);
        gOpenThreadEnded = true;
        gChanged.notify_all();
    }
};

}  // namespace

void resetFakeComm(const FakeComm& script) {
    std::lock_guard<std::mutex> lock(gMutex);
    gFake = script;
    gConnected = script.connectedBeforeOpen;
    gOpenReleased = false;
    gOpenThreadEnded = false;
}

std::vector<std::string> fakeCalls() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gFake.calls;
}

std::function<void(HalvoComm::HalvoMessage*)> fakeHandler() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gFake.handler;
}

bool fakeConnected() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gConnected;
}

void releaseOpen() {
    std::lock_guard<std::mutex> lock(gMutex);
    gOpenReleased = true;
    gChanged.notify_all();
}

bool waitForOpenThreadEnd(int timeoutMs) {
    std::unique_lock<std::mutex> lock(gMutex);
    return gChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [] { return gOpenThreadEnded; });
}

HalvoComm::HalvoComm() = default;

HalvoComm::~HalvoComm() {
    recordCall("~HalvoComm");
}

bool HalvoComm::isConnected() const {
    std::lock_guard<std::mutex> lock(gMutex);
    return gConnected;
}

int HalvoComm::startMessageHandlerThread(std::function<void(HalvoMessage*)> handler) {
    // The handler is kept with the call, so that a test that has seen the call finds it.
    std::lock_guard<std::mutex> lock(gMutex);
    gFake.handler = std::move(handler);
    gFake.calls.push_back("startMessageHandlerThread");
    return gFake.startResult;
}

void HalvoComm::close() {
    recordCall("close");
    std::lock_guard<std::mutex> lock(gMutex);
    gConnected = false;
}

void HalvoComm::receiveMessages(const std::function<void(HalvoMessage*)>&) {}

HalvoCommClient::HalvoCommClient() = default;

HalvoCommClient::~HalvoCommClient() = default;

int HalvoCommClient::open(int service, long waitMs) {
    recordCall("open(" + std::to_string(service) + ", " + std::to_string(waitMs) + ")");
    static thread_local ThreadEndNote endNote;
    endNote.armed = true;
    std::unique_lock<std::mutex> lock(gMutex);
    if (gFake.openBlocks) {
        // Bounded, so that a test that never releases it cannot hang.
        gChanged.wait_for(lock, std::chrono::seconds(10), [] { return gOpenReleased; });
    }
    if (gFake.openResult == 0) gConnected = true;
    // Set last, as the real library leaves errno describing the failure.
    errno = gFake.openErrno;
    return gFake.openResult;
}
