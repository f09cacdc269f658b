// One co-processor register access over the spidev device: a command frame, a pause and a
// response frame. Every function returns 0 or a negative errno and prints its own error line.
#pragma once

// Descriptor of the opened spidev device; negative while it is not open.
extern int spiFd;

// Opens "/dev/spidev10.0", locks it for this process until it is closed (waiting up to a
// second for another holder), and writes mode 0, 10 MHz and 8 bits per word.
int spi_init();
// Reads the register at `address`; `*value` is written only on success.
int spi_read(unsigned int address, unsigned int* value);
// Writes `value` to the register at `address` and checks it by reading it back.
int spi_write(unsigned int address, unsigned int value);
