// One call per probe (PROBE_<name>): an API-26 control, and calls the device does not have.
#include <android/log.h>
#include <stddef.h>
#include <sys/types.h>

#if defined(PROBE_libc28_declared)
extern "C" ssize_t getrandom(void*, size_t, unsigned int);  // by hand, past the header's check
#else
#include <sys/random.h>
#endif

int main() {
    char buffer[4];
    (void)buffer;
#if defined(PROBE_api26)
    return __android_log_buf_write(LOG_ID_MAIN, ANDROID_LOG_INFO, "probe", "api 26");
#elif defined(PROBE_libc28) || defined(PROBE_libc28_declared)
    return static_cast<int>(getrandom(buffer, sizeof(buffer), 0));
#elif defined(PROBE_liblog30)
    return __android_log_is_loggable(ANDROID_LOG_INFO, "probe", ANDROID_LOG_INFO);
#endif
}
