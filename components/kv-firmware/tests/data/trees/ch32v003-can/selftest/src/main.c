/*
 * main.c: the bring-up self-test for "CH32V003 CAN node" (U2, CH32V003F4P6) on ch32fun, generated
 * by Korvane from the design. When it starts, and again whenever a character arrives on the
 * console, it checks:
 *   1. Crystal Y2 (12 MHz)
 *   2. I2C1 lines
 *   3. DS1 HS96L03W2C03 0.96 in OLED module, 128x64, I2C on I2C1 at 0x3C
 *   4. U5 BME280 humidity, pressure and temperature sensor on I2C1 at 0x76, its ID
 *   5. I2C1 scan
 *   6. U6 CH340C USB to UART bridge on USART1: not checked, as a UART has no standard way to ask
 *     a part what it is
 *   7. U3 MCP2515 CAN controller with SPI, CAN loopback
 *   8. LED D1 on LED
 *   9. Button SW2 on USER_BTN
 *   10. Button SW1 on BUTTON_RESET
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
#include "can_config.h"
#include "mcp2515.h"

// The time in SysTick counts: ch32fun runs the SysTick from HCLK / 8 (6 MHz at 48 MHz), and
// Ticks_from_Ms() turns milliseconds into its counts.
static uint32_t ticks(void) {
    return SysTick->CNT;
}

// USART1: TX on SERIAL_UART_TX, RX on SERIAL_UART_RX; U6 (CH340C USB to UART bridge): 115200 baud,
// 8 bits, no parity, one stop bit. Its clock is HCLK, so BRR is HCLK / 115200, rounded (CH32V003RM,
// USART baud rate).
static void uart_setup(void) {
    RCC->APB2PCENR |= RCC_APB2Periph_USART1;
    USART1->CTLR1 = USART_WordLength_8b | USART_Parity_No | USART_Mode_Tx | USART_Mode_Rx;
    USART1->CTLR2 = USART_StopBits_1;
    USART1->CTLR3 = USART_HardwareFlowControl_None;
    USART1->BRR = (FUNCONF_SYSTEM_CORE_CLOCK + 115200 / 2) / 115200;
    USART1->CTLR1 |= CTLR1_UE_Set;
}

// Where ch32fun's printf() and puts() send their text: each byte once the last has gone (TC)
int _write(int fd, const char *buf, int size) {
    (void)fd;
    for (int i = 0; i < size; i++) {
        while (!(USART1->STATR & USART_FLAG_TC)) {
        }
        USART1->DATAR = (uint8_t)buf[i];
    }
    return size;
}

// In parentheses: a C library may also have putchar as a macro.
int (putchar)(int c) {
    char byte = (char)c;
    _write(0, &byte, 1);
    return c;
}

// Every GPIO as the pin map has it, and the peripherals' pins in their alternate-function modes:
// outputs push-pull, I2C open-drain, inputs as inputs (CH32V003RM, GPIO configuration), after the
// AFIO remaps that move USART1 to the pins the design uses (CH32V003RM, AFIO).
static void gpio_setup(void) {
    funGpioInitAll(); // the clocks of AFIO and ports A, C and D
    AFIO->PCFR1 |= AFIO_PCFR1_USART1_REMAP_1; // USART1 on its remapped pins

    // PC0 (pin 10): SPI1 chip select (NSS), output, active low, to U3 CS (MCP2515 CAN controller
    // with SPI).
    funDigitalWrite(CAN_SPI_CS_PIN, CAN_SPI_CS_INACTIVE);
    funPinMode(CAN_SPI_CS_PIN, GPIO_CFGLR_OUT_10Mhz_PP);

    // PC1 (pin 11): I2C1 SDA, open drain, pull-up, to DS1 SDA (HS96L03W2C03 0.96 in OLED module,
    // 128x64, I2C); U5 SDI (BME280 humidity, pressure and temperature sensor).
    funPinMode(I2C1_SDA_PIN, GPIO_CFGLR_OUT_10Mhz_AF_OD);

    // PC2 (pin 12): I2C1 SCL, open drain, pull-up, to DS1 SCL (HS96L03W2C03 0.96 in OLED module,
    // 128x64, I2C); U5 SCK (BME280 humidity, pressure and temperature sensor).
    funPinMode(I2C1_SCL_PIN, GPIO_CFGLR_OUT_10Mhz_AF_OD);

    // PC3 (pin 13): output, active high, to R3 (1 kohm) to D1 A (green LED).
    funDigitalWrite(LED_PIN, LED_INACTIVE);
    funPinMode(LED_PIN, GPIO_CFGLR_OUT_10Mhz_PP);

    // PC5 (pin 15): SPI1 SCK, output, to U3 SCK (MCP2515 CAN controller with SPI).
    funPinMode(CAN_SPI_SCK_PIN, GPIO_CFGLR_OUT_10Mhz_AF_PP);

    // PC6 (pin 16): SPI1 COPI (MOSI), output, to U3 SI (MCP2515 CAN controller with SPI).
    funPinMode(CAN_SPI_COPI_PIN, GPIO_CFGLR_OUT_10Mhz_AF_PP);

    // PC7 (pin 17): SPI1 CIPO (MISO), input, to U3 SO (MCP2515 CAN controller with SPI).
    funPinMode(CAN_SPI_CIPO_PIN, GPIO_CFGLR_IN_FLOAT);

    // PD2 (pin 19): input, active low, to R6 (10 kohm) to +3V3; SW2 pin 1 (XKB TS-1187A tactile
    // switch) to GND.
    funPinMode(USER_BTN_PIN, GPIO_CFGLR_IN_FLOAT);

    // PD4 (pin 1): input, active low, to U3 INT (MCP2515 CAN controller with SPI).
    funPinMode(CAN_INT_PIN, GPIO_CFGLR_IN_FLOAT);

    // PD5 (pin 2): USART1 RX (remap 2), input, to U6 TXD (CH340C USB to UART bridge).
    funPinMode(SERIAL_UART_RX_PIN, GPIO_CFGLR_IN_FLOAT);

    // PD6 (pin 3): USART1 TX (remap 2), output, to U6 RXD (CH340C USB to UART bridge).
    funPinMode(SERIAL_UART_TX_PIN, GPIO_CFGLR_OUT_10Mhz_AF_PP);

    // NRST (pin 4): input, active low, pull-up, to C4 (100 nF 16 V X7R) to GND; SW1 pin 1 (XKB
    // TS-1187A tactile switch) to GND.
    funPinMode(BUTTON_RESET_PIN, GPIO_CFGLR_IN_PUPD);
    funDigitalWrite(BUTTON_RESET_PIN, FUN_HIGH); // the output latch picks the pull: high up, low down
}

// I2C1: SDA on I2C1_SDA, SCL on I2C1_SCL; DS1 (HS96L03W2C03 0.96 in OLED module, 128x64, I2C) at
// 0x3C, U5 (BME280 humidity, pressure and temperature sensor) at 0x76; no pull-ups on the board: a
// 100 kHz controller in standard mode. FREQ is its clock (HCLK) in MHz and CCR = HCLK / (2 x 100
// kHz), as WCH's I2C_Init() works them out (CH32V003RM, I2C).
static void i2c_setup(void) {
    RCC->APB1PCENR |= RCC_APB1Periph_I2C1;
    RCC->APB1PRSTR |= RCC_APB1Periph_I2C1;
    RCC->APB1PRSTR &= ~RCC_APB1Periph_I2C1;
    I2C1->CTLR2 = (FUNCONF_SYSTEM_CORE_CLOCK / 1000000) & I2C_CTLR2_FREQ;
    I2C1->CKCFGR = (FUNCONF_SYSTEM_CORE_CLOCK / (2 * 100000)) & I2C_CKCFGR_CCR;
    I2C1->CTLR1 = I2C_CTLR1_PE;
}

// Waits for a status flag (STAR1), for up to 2 ms; false when the target doesn't acknowledge (AF)
// or the bus hangs.
static bool i2c_wait(uint16_t flag) {
    uint32_t start = ticks();
    while (!(I2C1->STAR1 & flag)) {
        if (I2C1->STAR1 & I2C_STAR1_AF) {
            I2C1->STAR1 &= (uint16_t)~I2C_STAR1_AF;
            return false;
        }
        if (ticks() - start > Ticks_from_Ms(2)) {
            return false;
        }
    }
    return true;
}

static void i2c_stop(void) {
    I2C1->CTLR1 |= I2C_CTLR1_STOP;
}

// A start condition and the address. Reading one byte, ACK goes before ADDR is cleared (by reading
// STAR1, then STAR2), so that byte gets a NACK and a stop.
static bool i2c_begin(uint8_t address, bool read, int length) {
    I2C1->CTLR1 |= I2C_CTLR1_START;
    if (!i2c_wait(I2C_STAR1_SB)) {
        return false;
    }
    I2C1->DATAR = (uint8_t)((address << 1) | (read ? 1 : 0));
    if (!i2c_wait(I2C_STAR1_ADDR)) {
        return false;
    }
    if (read && length == 1) {
        I2C1->CTLR1 &= ~I2C_CTLR1_ACK;
    }
    (void)I2C1->STAR2;
    if (read && length == 1) {
        i2c_stop();
    }
    return true;
}

// Writes bytes to a target; with `stop`, ends the transfer, else leaves it for a repeated start.
static bool i2c_write(uint8_t address, const uint8_t *data, int length, bool stop) {
    bool ok = i2c_begin(address, false, length);
    for (int i = 0; ok && i < length; i++) {
        ok = i2c_wait(I2C_STAR1_TXE);
        if (ok) {
            I2C1->DATAR = data[i];
        }
    }
    ok = ok && i2c_wait(I2C_STAR1_BTF);
    if (stop || !ok) {
        i2c_stop();
    }
    return ok;
}

// Reads bytes from a target, acknowledging all but the last: ACK goes and STOP is set right after
// the second last arrives (CH32V003RM, I2C master receiver).
static bool i2c_read(uint8_t address, uint8_t *data, int length) {
    I2C1->CTLR1 |= I2C_CTLR1_ACK;
    if (!i2c_begin(address, true, length)) {
        i2c_stop();
        return false;
    }
    for (int i = 0; i < length; i++) {
        if (!i2c_wait(I2C_STAR1_RXNE)) {
            i2c_stop();
            return false;
        }
        data[i] = (uint8_t)I2C1->DATAR;
        if (i == length - 2) {
            I2C1->CTLR1 &= ~I2C_CTLR1_ACK;
            i2c_stop();
        }
    }
    return true;
}

// SPI1: SCK on CAN_SPI_SCK, COPI on CAN_SPI_COPI, CIPO on CAN_SPI_CIPO; U3 (MCP2515 CAN controller
// with SPI) selected by CAN_SPI_CS: a controller in mode 0, 8 bits, most significant bit first, at
// 6 MHz (HCLK / 8; CH32V003RM, SPI). Chip selects are GPIOs (software NSS).
static void spi_setup(void) {
    RCC->APB2PCENR |= RCC_APB2Periph_SPI1;
    SPI1->CTLR1 = SPI_CTLR1_MSTR | SPI_CTLR1_SSM | SPI_CTLR1_SSI | (2u << 3);
    SPI1->CTLR1 |= SPI_CTLR1_SPE;
}

// Sends a byte and returns the one that came back at the same time.
static uint8_t spi_transfer(uint8_t byte) {
    while (!(SPI1->STATR & SPI_STATR_TXE)) {
    }
    SPI1->DATAR = byte;
    while (!(SPI1->STATR & SPI_STATR_RXNE)) {
    }
    return (uint8_t)SPI1->DATAR;
}

// U3 (MCP2515 CAN controller with SPI) on SPI1: the driver (mcp2515.c) reaches it through these
// three functions.
void mcp2515_select(bool selected) {
    // A microsecond either side of CS, more than its setup and hold times.
    Delay_Us(1);
    funDigitalWrite(CAN_SPI_CS_PIN, selected ? CAN_SPI_CS_ACTIVE : CAN_SPI_CS_INACTIVE);
    Delay_Us(1);
}

uint8_t mcp2515_transfer(uint8_t byte) {
    return spi_transfer(byte);
}

void mcp2515_delay_us(uint32_t microseconds) {
    Delay_Us(microseconds);
}

// The board's side of the engine (selftest.h): the console, delays, the LED, the buses and the
// pins.
void st_port_print(const char *text, uint16_t length) {
    _write(0, text, length); // USART1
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
    (void)bus; // I2C1, the CH32V003's one I2C
    if (write_length == 0 && read_length == 0) {
        bool ack = i2c_begin(address, false, 0);
        i2c_stop();
        return ack ? ST_I2C_OK : ST_I2C_NO_ACK;
    }
    if (write_length > 0 && !i2c_write(address, write, write_length, read_length == 0)) {
        return ST_I2C_NO_ACK;
    }
    if (read_length > 0 && !i2c_read(address, read, read_length)) {
        return ST_I2C_ERROR;
    }
    return ST_I2C_OK;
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
    (void)bus; // SPI1, the CH32V003's one SPI
    // Mode 3 (CPOL and CPHA) at HCLK / 256 for the read, then the bus's own settings back; they
    // change only while the SPI is off (CH32V003RM, SPI_CTLR1).
    uint16_t settings = SPI1->CTLR1;
    SPI1->CTLR1 = settings & (uint16_t)~SPI_CTLR1_SPE;
    SPI1->CTLR1 = settings | SPI_CTLR1_BR | SPI_CTLR1_CPOL | SPI_CTLR1_CPHA;
    st_port_write_pin(select, false);
    for (uint8_t i = 0; i < length; i++) {
        received[i] = spi_transfer(send[i]);
    }
    st_port_write_pin(select, true);
    SPI1->CTLR1 = settings & (uint16_t)~SPI_CTLR1_SPE;
    SPI1->CTLR1 = settings;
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

// Y2: the core runs from the internal oscillator, so a crystal that doesn't start can't stop the
// self-test; this starts the crystal (HSEON) only to see it come up (HSERDY) within 100 ms, then
// stops it again (CH32V003RM, RCC_CTLR).
static void check_crystal(void) {
    st_check(ST_TEXT("Crystal Y2 (12 MHz)"));
    RCC->CTLR |= RCC_HSEON;
    uint32_t start = ticks();
    while (!(RCC->CTLR & RCC_HSERDY) && ticks() - start < Ticks_from_Ms(100)) {
    }
    bool ready = (RCC->CTLR & RCC_HSERDY) != 0;
    RCC->CTLR &= ~RCC_HSEON;
    if (ready) {
        st_say(ST_TEXT("the HSE started (HSERDY)"));
        st_result(ST_PASS);
    } else {
        st_say(ST_TEXT("the HSE didn't start within 100 ms"));
        st_result(ST_FAIL);
    }
}

// U3 (MCP2515 CAN controller with SPI): reset and set up as the starter does, then in loopback mode
// a frame sent comes straight back without reaching the bus (MCP2515 data sheet, section 10). It
// doesn't come out of reset without its oscillator.
static void check_mcp2515(void) {
    st_check(ST_TEXT("U3 MCP2515 CAN controller with SPI, CAN loopback"));
    const mcp2515_timing_t *timing = can_timing(CAN_BITRATE);
    if (timing == NULL || !mcp2515_begin(timing)) {
        st_say(ST_TEXT("doesn't answer, or stays in configuration mode: its supply, SPI lines, oscillator?"));
        st_result(ST_FAIL);
        return;
    }
    if (!mcp2515_set_mode(MCP2515_MODE_LOOPBACK)) {
        st_say(ST_TEXT("won't enter loopback mode"));
        st_result(ST_FAIL);
        return;
    }
    can_frame_t sent = {.id = 0x5A5, .length = 2, .data = {0xA5, 0x5A}};
    can_frame_t received = {0};
    bool back = false;
    if (mcp2515_send(&sent)) {
        for (uint8_t i = 0; i < 50 && !back; i++) {
            Delay_Ms(2);
            back = mcp2515_receive(&received);
        }
    }
    mcp2515_set_mode(MCP2515_MODE_CONFIGURATION);
    if (back && received.id == 0x5A5 && received.length == 2 && received.data[0] == 0xA5 && received.data[1] == 0x5A) {
        st_say(ST_TEXT("frame 0x5A5 came back"));
        st_result(ST_PASS);
    } else {
        st_say(back ? ST_TEXT("a different frame came back") : ST_TEXT("frame 0x5A5 didn't come back"));
        st_result(ST_FAIL);
    }
}

static uint8_t failed_check = 0;

static void run_checks(void) {
    st_begin(ST_TEXT("CH32V003 CAN node, U2 (CH32V003F4P6)"));
    check_crystal();
    bool i2c1_idle = st_i2c_lines(ST_TEXT("I2C1 lines"), I2C1_SDA_PIN, I2C1_SCL_PIN);
    if (i2c1_idle) {
        st_i2c_target(ST_TEXT("DS1 HS96L03W2C03 0.96 in OLED module, 128x64, I2C on I2C1 at 0x3C"), 0, 0x3C, NULL, 0, NULL, NULL, 0);
    } else {
        st_not_checked(ST_TEXT("DS1 HS96L03W2C03 0.96 in OLED module, 128x64, I2C on I2C1 at 0x3C"), ST_TEXT("its bus's lines aren't idle"));
    }
    if (i2c1_idle) {
        {
            // register D0 reads 60 (chip_id register 0xD0, memory map).
            static const uint8_t write[] = {0xD0};
            static const uint8_t expect[] = {0x60};
            st_i2c_target(ST_TEXT("U5 BME280 humidity, pressure and temperature sensor on I2C1 at 0x76, its ID"), 0, 0x76, write, sizeof write, expect, NULL, sizeof expect);
        }
    } else {
        st_not_checked(ST_TEXT("U5 BME280 humidity, pressure and temperature sensor on I2C1 at 0x76, its ID"), ST_TEXT("its bus's lines aren't idle"));
    }
    if (i2c1_idle) {
        st_i2c_scan(ST_TEXT("I2C1 scan"), 0);
    } else {
        st_not_checked(ST_TEXT("I2C1 scan"), ST_TEXT("its bus's lines aren't idle"));
    }
    st_not_checked(ST_TEXT("U6 CH340C USB to UART bridge on USART1"), ST_TEXT("a UART has no standard way to ask a part what it is"));
    check_mcp2515();
    st_led(ST_TEXT("LED D1 on LED"), LED_PIN, true);
    st_button(ST_TEXT("Button SW2 on USER_BTN"), USER_BTN_PIN, false, 10);
    st_button(ST_TEXT("Button SW1 on BUTTON_RESET"), BUTTON_RESET_PIN, false, 10);
    failed_check = st_finish();
    st_port_print("Send any character to run the checks again.\r\n", 45);
}

// Whether a character arrived on the console (it's dropped).
static bool console_key(void) {
    if (!(USART1->STATR & USART_FLAG_RXNE)) {
        return false;
    }
    (void)USART1->DATAR;
    return true;
}

int main(void) {
    SystemInit(); // the clocks funconfig.h asks for, the SysTick, and debug printf
    gpio_setup();
    uart_setup();
    i2c_setup();
    spi_setup();
    run_checks();
    while (1) {
        st_blink(failed_check);
        if (console_key()) {
            run_checks();
        }
    }
}
