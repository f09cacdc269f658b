// The floor of the relay's throughput end to end: the lines that hlvlog writes for
// `halvo_sim --count N`, written back to back straight into the platform log with the relay's
// own write (again while logd is behind, counted when lost). scripts/bench.sh runs it.
//
//   bare_writer N
#include <stdio.h>
#include <stdlib.h>

#include "platform_log.h"

int main(int argc, char** argv) {
    char* end = nullptr;
    const long count = argc == 2 ? strtol(argv[1], &end, 10) : 0;
    if (argc != 2 || *end != '\0' || count <= 0) {
        fprintf(stderr, "usage: bare_writer N   (N entries, N > 0)\n");
        return 2;
    }
    char line[128];
    for (long i = 1; i <= count; i++) {
        snprintf(line, sizeof(line), "HALVO (02:05.000 P700 T701): entry %ld of %ld", i, count);
        HalvoLog::writeLine(0, 4, "load", line);
    }
    return 0;
}
