/*
 * selftest.h: the engine of the bring-up self-test Korvane generates for a board. It numbers the
 * checks, prints a row for each (PASS, FAIL, SEE or NOT CHECKED, and what it found), sums them up,
 * and blinks the number of the first check that failed on the board's LED.
 *
 * This file is yours: you may use, copy, modify and distribute it for any purpose, with or without
 * changes and without keeping this notice. It is provided as is, without warranty of any kind.
 *
 * The engine reaches the board through the st_port_*() functions, which the generated program
 * provides (selftest_port.cpp in an Arduino sketch, main.c elsewhere).
 */

#ifndef SELFTEST_H
#define SELFTEST_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __AVR__
// The texts the checks print stay in flash on AVR, where RAM is scarce.
#include <avr/pgmspace.h>
#define ST_TEXT(text) PSTR(text)
#else
#define ST_TEXT(text) (text)
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    ST_PASS,
    ST_FAIL,
    ST_SEE,          // nothing to measure: look at the board (a LED lit)
    ST_NOT_CHECKED,  // no way to check it, or nothing to check it against
} st_status_t;

// Results of st_port_i2c().
#define ST_I2C_OK 0
#define ST_I2C_NO_ACK 1     // nothing acknowledged the address
#define ST_I2C_DATA_NACK 2  // the target refused a byte
#define ST_I2C_ERROR 3      // a bus error or a timeout

// ---- Provided by the board ----

// Prints length characters of RAM text, not NUL-terminated.
void st_port_print(const char *text, uint16_t length);
// Waits.
void st_port_delay_ms(uint32_t milliseconds);
// Waits.
void st_port_delay_us(uint32_t microseconds);
// The LED the result blinks on: 0 off, 1 on, 2 on for a failure (a colour LED shows it red); does
// nothing on a board without one.
void st_port_led(uint8_t state);
// On I2C bus `bus` writes write_length bytes to the 7-bit address; then, when read_length isn't 0,
// reads that many after a repeated START; with both lengths 0 it only asks whether the address is
// acknowledged; returns one of the ST_I2C_ codes.
uint8_t st_port_i2c(uint8_t bus, uint8_t address, const uint8_t *write, uint8_t write_length,
                    uint8_t *read, uint8_t read_length);
// On SPI bus `bus`, in one frame of chip select `select` (active low), sends length bytes in mode 3
// (CPOL 1, CPHA 1) at 1 MHz or less, keeping the bytes received meanwhile.
void st_port_spi(uint8_t bus, int16_t select, const uint8_t *send, uint8_t *received,
                 uint8_t length);
// The same in mode 0 (CPOL 0, CPHA 0) at 400 kHz or less, the clock an SD card's identification
// allows; with select negative no chip select goes low (the card's start-up clocks).
void st_port_spi_slow(uint8_t bus, int16_t select, const uint8_t *send, uint8_t *received,
                      uint8_t length);
// The level on a pin.
bool st_port_read_pin(int16_t pin);
// Drives a pin.
void st_port_write_pin(int16_t pin, bool high);
// The voltage on an ADC pin in millivolts; negative when it can't be read.
int32_t st_port_millivolts(int16_t pin);

// ---- Reporting (texts are ST_TEXT() strings) ----

// Starts a run: clears every counter and prints the heading with the board's name.
void st_begin(const char *board);
// Starts the next check with its title.
void st_check(const char *what);
// Appends a text to what the check under way found.
void st_say(const char *text);
// Appends "0x" and the low `digits` hexadecimal digits of value.
void st_say_hex(uint32_t value, uint8_t digits);
// Appends bytes as two hexadecimal digits each, separated by spaces.
void st_say_bytes(const uint8_t *bytes, uint8_t count);
// Appends a signed decimal number.
void st_say_number(int32_t value);
// Appends millivolts as volts with two decimals and " V".
void st_say_millivolts(int32_t millivolts);
// Prints the row of the check under way with its status and counts it.
void st_result(st_status_t status);
// A whole row for something the self-test can't check, with the reason.
void st_not_checked(const char *what, const char *why);
// A line of its own between the rows (a prompt, a hint).
void st_note(const char *text);
// Prints the sums and returns the number of the first check that failed, or 0.
uint8_t st_finish(void);
// One cycle of the blink code for that number: slow for 0, else that many short flashes.
void st_blink(uint8_t failed);

// ---- Checks ----

// An I2C bus's lines idle high (its pull-ups work); false when they don't, and then the bus's
// targets shouldn't be tried.
bool st_i2c_lines(const char *what, int16_t sda, int16_t scl);
// An I2C target acknowledges its address; with length above 0, writing `write` (a register address)
// and reading length bytes gives expect in the bits mask sets (every bit when mask is NULL).
void st_i2c_target(const char *what, uint8_t bus, uint8_t address, const uint8_t *write,
                   uint8_t write_length, const uint8_t *expect, const uint8_t *mask,
                   uint8_t length);
// Every address on a bus that answers, to compare with the design.
void st_i2c_scan(const char *what, uint8_t bus);
// A SPI target answers: after reset (its own frame, then reset_us), a frame of `write` and length
// more bytes reads expect in the bits mask sets.
void st_spi_target(const char *what, uint8_t bus, int16_t select, const uint8_t *reset,
                   uint8_t reset_length, uint32_t reset_us, const uint8_t *write,
                   uint8_t write_length, const uint8_t *expect, const uint8_t *mask,
                   uint8_t length);
// An SD card in a slot on SPI bus `bus` answers CMD0 (go idle) in SPI mode with R1 01 after its
// start-up clocks; needs a card in the slot.
void st_sd_card(const char *what, uint8_t bus, int16_t select);
// A LED lights for half a second: look at it.
void st_led(const char *what, int16_t pin, bool active_high);
// A button: prompts for a press and waits up to `seconds` for one.
void st_button(const char *what, int16_t pin, bool active_high, uint8_t seconds);
// A rail through a divider: the ADC pin's voltage times scale_permille / 1000 is within
// tolerance_percent of expected_millivolts.
void st_rail(const char *what, int16_t pin, int32_t expected_millivolts, uint32_t scale_permille,
             uint8_t tolerance_percent);
// A CAN transceiver: RXD follows TXD (recessive high, dominant low) through it; TXD must be a GPIO
// output and RXD an input while it runs.
void st_can_echo(const char *what, int16_t txd, int16_t rxd);

#ifdef __cplusplus
}
#endif

#endif
