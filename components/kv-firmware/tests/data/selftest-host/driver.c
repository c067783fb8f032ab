/*
 * A host program over the stored self-test engine, built as plain C: a board whose ADC reads what
 * the run sets and whose I2C bus answers at two addresses. It prints the engine's rows, its sums
 * and the blink code's LED steps to stdout, for the test to compare.
 */

#include <stdio.h>

#include "selftest.h"

static int32_t reading;
static uint32_t clock_ms;

void st_port_print(const char *text, uint16_t length) {
    fwrite(text, 1, length, stdout);
}
void st_port_delay_ms(uint32_t milliseconds) {
    clock_ms += milliseconds;
}
void st_port_delay_us(uint32_t microseconds) {
    (void)microseconds;
}
void st_port_led(uint8_t state) {
    printf("led %u at %lu ms\r\n", (unsigned)state, (unsigned long)clock_ms);
}
uint8_t st_port_i2c(uint8_t bus, uint8_t address, const uint8_t *write, uint8_t write_length,
                    uint8_t *read, uint8_t read_length) {
    (void)bus;
    (void)write;
    (void)write_length;
    if (address != 0x3C && address != 0x76) return ST_I2C_NO_ACK;
    if (read_length > 0) read[0] = 0x58;
    return ST_I2C_OK;
}
void st_port_spi(uint8_t bus, int16_t select, const uint8_t *send, uint8_t *received,
                 uint8_t length) {
    uint8_t i;
    (void)bus;
    (void)select;
    (void)send;
    for (i = 0; i < length; ++i) received[i] = 0xFF;
}
void st_port_spi_slow(uint8_t bus, int16_t select, const uint8_t *send, uint8_t *received,
                      uint8_t length) {
    st_port_spi(bus, select, send, received, length);
}
bool st_port_read_pin(int16_t pin) {
    (void)pin;
    return true;
}
void st_port_write_pin(int16_t pin, bool high) {
    (void)pin;
    (void)high;
}
int32_t st_port_millivolts(int16_t pin) {
    (void)pin;
    return reading;
}

int main(void) {
    static const uint8_t id_register[] = {0xD0};
    static const uint8_t bme280_id[] = {0x60};
    uint8_t first;
    st_begin(ST_TEXT("Host Board"));
    st_i2c_lines(ST_TEXT("I2C0 lines"), 4, 5);
    st_i2c_target(ST_TEXT("U3 BME280 on I2C0 at 0x76, its ID"), 0, 0x76, id_register, 1, bme280_id,
                  NULL, 1);
    st_i2c_scan(ST_TEXT("I2C0 scan"), 0);
    reading = 1650;
    st_rail(ST_TEXT("3V3 through R1/R2 on GPIO26"), 26, 3300, 2000, 5);
    reading = 1560;
    st_rail(ST_TEXT("3V3 through R1/R2 on GPIO26"), 26, 3300, 2000, 5);
    reading = 3300;
    st_rail(ST_TEXT("HV through R5/R6 on GPIO27"), 27, 6600000, 2000000, 10);
    reading = -1;
    st_rail(ST_TEXT("5V through R3/R4 on GPIO28"), 28, 5000, 1500, 5);
    st_sd_card(ST_TEXT("J2 microSD on SPI0, the SD card in it"), 0, 9);
    st_not_checked(ST_TEXT("Crystal Y1 (12 MHz)"), ST_TEXT("the core runs from it"));
    first = st_finish();
    clock_ms = 0;
    st_blink(first);
    return first == 2 ? 0 : 1;
}
