/*
 * main.c: the bring-up self-test for "CH32V003 core board" (U2, CH32V003F4P6) on ch32fun, generated
 * by Korvane from the design. When it starts, it checks:
 *   1. LED D1 on LED
 *   2. Button SW1 on BUTTON_RESET
 * It prints a row for each (PASS, FAIL, SEE: look at the board, or NOT CHECKED), then blinks LED:
 * slowly when no check failed, else as many times as the number of the first check that failed.
 *
 * This file is yours: you may use, copy, modify and distribute it for any purpose, with or without
 * changes and without keeping this notice. It is provided as is, without warranty of any kind.
 */

#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

#include "ch32v003fun.h"

#include "board_pins.h"
#include "selftest.h"

// Every GPIO as the pin map has it, and the peripherals' pins in their alternate-function modes:
// outputs push-pull, I2C open-drain, inputs as inputs (CH32V003RM, GPIO configuration).
static void gpio_setup(void) {
    funGpioInitAll(); // the clocks of AFIO and ports A, C and D

    // PC0 (pin 10): output, active high, to R3 (1 kohm) to D1 A (green LED).
    funDigitalWrite(LED_PIN, LED_INACTIVE);
    funPinMode(LED_PIN, GPIO_CFGLR_OUT_10Mhz_PP);

    // NRST (pin 4): input, active low, pull-up, to C4 (100 nF 16 V X7R) to GND; SW1 pin 1 (XKB
    // TS-1187A tactile switch) to GND.
    funPinMode(BUTTON_RESET_PIN, GPIO_CFGLR_IN_PUPD);
    funDigitalWrite(BUTTON_RESET_PIN, FUN_HIGH); // the output latch picks the pull: high up, low down
}

// The board's side of the engine (selftest.h): the console, delays, the LED, the buses and the
// pins.
void st_port_print(const char *text, uint16_t length) {
    _write(0, text, length); // ch32fun's printf over SWIO
}

void st_port_delay_ms(uint32_t milliseconds) {
    Delay_Ms(milliseconds);
}

void st_port_delay_us(uint32_t microseconds) {
    Delay_Us(microseconds);
}

void st_port_led(uint8_t state) {
    funDigitalWrite(LED_PIN, state ? LED_ACTIVE : LED_INACTIVE);
}

uint8_t st_port_i2c(uint8_t bus, uint8_t address, const uint8_t *write, uint8_t write_length,
                    uint8_t *read, uint8_t read_length) {
    // The board has no I2C bus.
    (void)bus;
    (void)address;
    (void)write;
    (void)write_length;
    (void)read;
    (void)read_length;
    return ST_I2C_ERROR;
}

bool st_port_read_pin(int16_t pin) {
    return pin >= 0 && funDigitalRead(pin) != 0;
}

void st_port_write_pin(int16_t pin, bool high) {
    if (pin >= 0) {
        funDigitalWrite(pin, high ? FUN_HIGH : FUN_LOW);
    }
}

void st_port_spi(uint8_t bus, int16_t select, const uint8_t *send, uint8_t *received, uint8_t length) {
    // The board has no SPI bus.
    (void)bus;
    (void)select;
    (void)send;
    (void)received;
    (void)length;
}

void st_port_spi_slow(uint8_t bus, int16_t select, const uint8_t *send, uint8_t *received, uint8_t length) {
    // The board has no SD card slot.
    (void)bus;
    (void)select;
    (void)send;
    (void)received;
    (void)length;
}

int32_t st_port_millivolts(int16_t pin) {
    (void)pin;
    return -1; // the self-test reads no rail
}

static uint8_t failed_check = 0;

static void run_checks(void) {
    st_begin(ST_TEXT("CH32V003 core board, U2 (CH32V003F4P6)"));
    st_led(ST_TEXT("LED D1 on LED"), LED_PIN, true);
    st_button(ST_TEXT("Button SW1 on BUTTON_RESET"), BUTTON_RESET_PIN, false, 10);
    failed_check = st_finish();
}

int main(void) {
    SystemInit(); // the clocks funconfig.h asks for, the SysTick, and debug printf
    gpio_setup();
    run_checks();
    while (1) {
        st_blink(failed_check);
    }
}
