// The relay writes into the platform log only once logd's socket is there, until a line has
// reached logd. A program that links a log sink of its own in place of liblog stands in for
// logd too: one object of this class gives it logd's socket, as a file named logdw in a fresh
// folder that ANDROID_LOG_SOCKET_DIR names, where the relay looks for it on a host. The folder
// goes with the object.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

class LogdSocketStandIn {
  public:
    LogdSocketStandIn() {
        char dir[] = "/tmp/halvo-logd.XXXXXX";
        if (mkdtemp(dir) == nullptr) {
            perror("mkdtemp");
            abort();
        }
        dir_ = dir;
        FILE* socket = fopen(path().c_str(), "w");
        if (socket == nullptr) {
            perror(path().c_str());
            abort();
        }
        fclose(socket);
        setenv("ANDROID_LOG_SOCKET_DIR", dir, 1);
    }
    LogdSocketStandIn(const LogdSocketStandIn&) = delete;
    LogdSocketStandIn& operator=(const LogdSocketStandIn&) = delete;
    ~LogdSocketStandIn() {
        unlink(path().c_str());
        rmdir(dir_.c_str());
    }

  private:
    std::string path() const { return dir_ + "/logdw"; }

    std::string dir_;
};
