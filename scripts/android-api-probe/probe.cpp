// One call per probe (PROBE_<name>): a control the device's libraries have, and calls they lack:
// libc's getlogin_r and liblog's __android_log_set_minimum_priority, both of later releases
// than Android 8.0, whose headers do not declare them; the *_declared probes declare them by
// hand, past the headers.
#include <android/log.h>
#include <log/log_id.h>
#include <stddef.h>
#include <unistd.h>

#if defined(PROBE_libc_declared)
extern "C" int getlogin_r(char*, size_t);
#elif defined(PROBE_liblog_declared)
extern "C" int32_t __android_log_set_minimum_priority(int32_t);
#endif

int main() {
    char buffer[32];
    (void)buffer;
#if defined(PROBE_control)
    return __android_log_buf_write(LOG_ID_MAIN, ANDROID_LOG_INFO, "probe", "8.0 has it");
#elif defined(PROBE_libc) || defined(PROBE_libc_declared)
    return getlogin_r(buffer, sizeof(buffer));
#elif defined(PROBE_liblog) || defined(PROBE_liblog_declared)
    return __android_log_set_minimum_priority(ANDROID_LOG_INFO);
#endif
}
