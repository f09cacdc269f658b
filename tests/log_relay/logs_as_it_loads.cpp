// A library that writes a line into the platform log as it is loaded, before the program's main
// runs, as some vendor libraries announce their version. Preloaded into hlvlog by the tests, it
// makes liblog choose where it writes before the relay can. Once it has written, it makes the
// file $LOGGED_AS_IT_LOADED, when that is set: the tests' cue.
#include <android/log.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

__attribute__((constructor)) void announce() {
    __android_log_print(ANDROID_LOG_INFO, "HalvoVendor", "libhalvocomm 1.0 loaded");
    const char* cue = getenv("LOGGED_AS_IT_LOADED");
    if (cue == nullptr) return;
    const int fd = open(cue, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
}

}  // namespace
