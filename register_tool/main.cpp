// hlvspi {addr}          reads one co-processor register
// hlvspi {addr} [data]   writes one and checks it by reading it back
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "spi.h"

namespace {

void print_usage() {
    printf("ERROR: usage:\n");
    printf("           For reads,  hlvspi {addr}\n");
    printf("           For writes, hlvspi {addr} [data]\n");
}

// Reads `text` as strtoll does with base 0. The whole text must be the number, and it must fit
// in 32 bits, as signed or unsigned; a negative number is taken as its two's complement.
bool parse_number(const char* text, unsigned int* number) {
    char* end = nullptr;
    errno = 0;
    long long parsed = strtoll(text, &end, 0);
    if (end == text || *end != '\0' || errno == ERANGE) return false;
    if (parsed < -2147483648LL || parsed > 4294967295LL) return false;
    *number = static_cast<unsigned int>(parsed);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        print_usage();
        return 1;
    }
    unsigned int numbers[2] = {};
    for (int i = 1; i < argc; i++) {
        if (!parse_number(argv[i], &numbers[i - 1])) {
            printf("ERROR: invalid number '%s'\n", argv[i]);
            print_usage();
            return 1;
        }
    }
    const unsigned int address = numbers[0];

    int rc = spi_init();
    if (rc < 0) {
        printf("ERROR: failed to initialize spi device (%d)\n", rc);
        return 1;
    }

    if (argc == 2) {
        unsigned int value = 0;
        rc = spi_read(address, &value);
        if (rc < 0) printf("ERROR: failed read address 0x%08x (%d)\n", address, rc);
        printf("ADDR[0x%08x] -> 0x%08x\n", address, value);
    } else {
        const unsigned int data = numbers[1];
        rc = spi_write(address, data);
        if (rc < 0) printf("ERROR: failed write address 0x%08x (%d)\n", address, rc);
        printf("ADDR[0x%08x] <- 0x%08x\n", address, data);
    }

    if (spiFd >= 0) close(spiFd);
    return rc < 0 ? 1 : 0;
}
