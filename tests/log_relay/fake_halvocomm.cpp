#include "fake_halvocomm.h"

#include <errno.h>

namespace {

std::mutex gMutex;
FakeComm gFake;
bool gConnected = false;

void recordCall(const std::string& call) {
    std::lock_guard<std::mutex> lock(gMutex);
    gFake.calls.push_back(call);
}

}  // namespace

void resetFakeComm(const FakeComm& script) {
    std::lock_guard<std::mutex> lock(gMutex);
    gFake = script;
    gConnected = script.connectedBeforeOpen;
}

std::vector<std::string> fakeCalls() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gFake.calls;
}

std::function<void(HalvoComm::HalvoMessage*)> fakeHandler() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gFake.handler;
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
    recordCall("startMessageHandlerThread");
    std::lock_guard<std::mutex> lock(gMutex);
    gFake.handler = std::move(handler);
    return gFake.startResult;
}

void HalvoComm::close() {
    recordCall("close");
    std::lock_guard<std::mutex> lock(gMutex);
    gConnected = false;
}

void HalvoComm::receiveMessages(std::function<void(HalvoMessage*)>) {}

HalvoCommClient::HalvoCommClient() = default;

HalvoCommClient::~HalvoCommClient() = default;

int HalvoCommClient::open(int service, long waitMs) {
    recordCall("open(" + std::to_string(service) + ", " + std::to_string(waitMs) + ")");
    std::lock_guard<std::mutex> lock(gMutex);
    if (gFake.openResult == 0) gConnected = true;
    // Set last, as the real library leaves errno describing the failure.
    errno = gFake.openErrno;
    return gFake.openResult;
}
