#include "spi.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

int spiFd = -1;

namespace {

constexpr size_t kFrameSize = 12;
// While another process holds the device, the lock is tried again after each pause, for up to
// kLockWaitUs of pauses in all.
constexpr useconds_t kLockPauseUs = 5000;
constexpr useconds_t kLockWaitUs = 1000000;

void put_word(unsigned char* frame, size_t word, uint32_t value) {
    unsigned char* out = frame + word * 4;
    out[0] = static_cast<unsigned char>(value >> 24);
    out[1] = static_cast<unsigned char>(value >> 16);
    out[2] = static_cast<unsigned char>(value >> 8);
    out[3] = static_cast<unsigned char>(value);
}

uint32_t get_word(const unsigned char* frame, size_t word) {
    const unsigned char* in = frame + word * 4;
    return static_cast<uint32_t>(in[0]) << 24 | static_cast<uint32_t>(in[1]) << 16 |
           static_cast<uint32_t>(in[2]) << 8 | static_cast<uint32_t>(in[3]);
}

// One SPI_IOC_MESSAGE(1) of kFrameSize bytes; `rx` may be null for a transmit-only transfer.
int transfer(const unsigned char* tx, unsigned char* rx) {
    struct spi_ioc_transfer xfer;
    memset(&xfer, 0, sizeof(xfer));
    xfer.tx_buf = reinterpret_cast<uintptr_t>(tx);
    xfer.rx_buf = reinterpret_cast<uintptr_t>(rx);
    xfer.len = kFrameSize;
    if (ioctl(spiFd, SPI_IOC_MESSAGE(1), &xfer) < 0) {
        int err = errno;
        printf("ERROR: failed to send spidev message (%d)\n", -err);
        return -err;
    }
    return 0;
}

// Sends the command frame in `tx`, waits for the co-processor, then clocks the response into
// `rx` while sending zeros. The chip select is released between the two transfers.
int exchange(unsigned char* tx, unsigned char* rx) {
    int rc = transfer(tx, nullptr);
    if (rc < 0) return rc;
    usleep(1000);
    memset(tx, 0, kFrameSize);
    return transfer(tx, rx);
}

// Writes one setting; on failure prints `what`, closes the device and returns -errno.
int write_setting(unsigned long request, const void* value, const char* what) {
    if (ioctl(spiFd, request, value) < 0) {
        int err = errno;
        printf("ERROR: failed to write spidev %s (%d)\n", what, -err);
        close(spiFd);
        spiFd = -1;
        return -err;
    }
    return 0;
}

// Takes the device for this process alone until it is closed, waiting for another holder;
// on failure prints the error, closes the device and returns -errno.
int lock_device() {
    for (useconds_t waited = 0; flock(spiFd, LOCK_EX | LOCK_NB) < 0; waited += kLockPauseUs) {
        int err = errno;
        if (err != EWOULDBLOCK || waited >= kLockWaitUs) {
            printf("ERROR: failed to lock spidev file (%d)\n", -err);
            close(spiFd);
            spiFd = -1;
            return -err;
        }
        usleep(kLockPauseUs);
    }
    return 0;
}

}  // namespace

int spi_init() {
    spiFd = open("/dev/spidev10.0", O_RDWR);
    if (spiFd < 0) {
        int err = errno;
        printf("ERROR: failed to open spidev file (%d)\n", -err);
        return -err;
    }
    const uint8_t mode = 0;
    const uint32_t speed = 10000000;
    const uint8_t bits = 8;
    // Another process's transfer in an exchange's pause would be taken as its response.
    int rc = lock_device();
    if (rc == 0) rc = write_setting(SPI_IOC_WR_MODE, &mode, "mode");
    if (rc == 0) rc = write_setting(SPI_IOC_WR_MAX_SPEED_HZ, &speed, "max speed");
    if (rc == 0) rc = write_setting(SPI_IOC_WR_BITS_PER_WORD, &bits, "bits per word");
    return rc;
}

int spi_read(unsigned int address, unsigned int* value) {
    unsigned char tx[kFrameSize] = {};
    unsigned char rx[kFrameSize] = {};
    put_word(tx, 0, 3);
    put_word(tx, 1, address);
    int rc = exchange(tx, rx);
    if (rc < 0) return rc;
    *value = get_word(rx, 2);
    return 0;
}

int spi_write(unsigned int address, unsigned int value) {
    unsigned char tx[kFrameSize] = {};
    unsigned char rx[kFrameSize] = {};
    put_word(tx, 0, 2);
    put_word(tx, 1, address);
    put_word(tx, 2, value);
    int rc = exchange(tx, rx);
    if (rc < 0) return rc;
    uint32_t readback = get_word(rx, 2);
    if (readback != value) {
        printf("ERROR: failed write, 0x%08x, expected 0x%08x\n", readback, value);
        return -EIO;
    }
    return 0;
}
