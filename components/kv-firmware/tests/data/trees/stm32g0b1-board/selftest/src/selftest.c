/*
 * selftest.c: the engine of the bring-up self-test Korvane generates for a board (see selftest.h):
 * numbered rows of PASS, FAIL, SEE and NOT CHECKED, their sums, a blink code, and the checks every
 * board shares: I2C and SPI targets, LEDs, buttons, rails, CAN transceivers.
 *
 * This file is yours: you may use, copy, modify and distribute it for any purpose, with or without
 * changes and without keeping this notice. It is provided as is, without warranty of any kind.
 */

#include "selftest.h"

#include <stddef.h>

// The longest result a row keeps.
#define ST_SAID 96

static uint8_t number;        // the current (last started) check; counts from 1, stops at 255
static uint8_t passed;        // rows printed as PASS
static uint8_t failed;        // rows printed as FAIL
static uint8_t seen;          // rows printed as SEE
static uint8_t unchecked;     // rows printed as NOT CHECKED
static uint8_t first_failed;  // the first check that failed; 0 while none has
static const char *checking;  // title of the check under way; NULL between checks
static char said[ST_SAID];    // what the check under way found; at most 95 characters stay
static uint8_t said_length;

// ---- Printing ----

// A character of an ST_TEXT() text: in flash on AVR.
static char text_at(const char *text, size_t index) {
#ifdef __AVR__
    return (char)pgm_read_byte(text + index);
#else
    return text[index];
#endif
}

// The port always gets RAM text: the characters go out through a small stack buffer.
static void print_text(const char *text) {
    char buffer[16];
    uint16_t used = 0;
    size_t i = 0;
    char c;
    if (text == NULL) return;
    while ((c = text_at(text, i++)) != '\0') {
        buffer[used++] = c;
        if (used == sizeof buffer) {
            st_port_print(buffer, used);
            used = 0;
        }
    }
    if (used > 0) st_port_print(buffer, used);
}

static void print_number(uint32_t value) {
    char digits[10];
    uint8_t count = 0;
    do {
        digits[sizeof digits - 1 - count++] = (char)('0' + value % 10);
        value /= 10;
    } while (value > 0);
    st_port_print(digits + sizeof digits - count, count);
}

static void print_end(void) {
    print_text(ST_TEXT("\r\n"));
}

static void print_indent(void) {
    print_text(ST_TEXT("                  "));
}

// ---- What a check says ----

static void say_char(char c) {
    if (said_length < ST_SAID - 1) said[said_length++] = c;
}

static char hex_digit(uint8_t value) {
    return (char)(value < 10 ? '0' + value : 'A' + value - 10);
}

static void say_hex_digits(uint32_t value, uint8_t digits) {
    while (digits > 0) {
        --digits;
        say_char(hex_digit((uint8_t)((digits < 8 ? value >> (4 * digits) : 0) & 0x0F)));
    }
}

// Up to twenty digits: a rail's reading through a divider can pass 32 bits.
static void say_unsigned(uint64_t value) {
    char digits[20];
    uint8_t count = 0;
    do {
        digits[count++] = (char)('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count > 0) say_char(digits[--count]);
}

static uint32_t magnitude(int32_t value) {
    return value < 0 ? (uint32_t)0 - (uint32_t)value : (uint32_t)value;
}

// Volts with two decimals from millivolts, rounded to 10 mV.
static void say_volts(bool negative, uint64_t millivolts) {
    const uint64_t hundredths = (millivolts + 5) / 10;
    if (negative) say_char('-');
    say_unsigned(hundredths / 100);
    say_char('.');
    say_char((char)('0' + (uint8_t)(hundredths % 100 / 10)));
    say_char((char)('0' + (uint8_t)(hundredths % 10)));
    st_say(ST_TEXT(" V"));
}

static bool same(const uint8_t *got, const uint8_t *expect, const uint8_t *mask, uint8_t length) {
    uint8_t i;
    for (i = 0; i < length; ++i) {
        const uint8_t m = mask != NULL ? mask[i] : 0xFF;
        if ((got[i] & m) != (expect[i] & m)) return false;
    }
    return true;
}

static void say_expected(const uint8_t *expect, const uint8_t *mask, uint8_t length) {
    st_say(ST_TEXT(", expected "));
    st_say_bytes(expect, length);
    if (mask != NULL) {
        st_say(ST_TEXT(" in bits "));
        st_say_bytes(mask, length);
    }
}

// Counters are bytes: they stop at 255 rather than wrap to a small, wrong sum.
static void count_up(uint8_t *counter) {
    if (*counter < 255) ++*counter;
}

static void clear(uint8_t *bytes, uint8_t length) {
    uint8_t i;
    for (i = 0; i < length; ++i) bytes[i] = 0;
}

// ---- Reporting ----

void st_begin(const char *board) {
    number = 0;
    passed = 0;
    failed = 0;
    seen = 0;
    unchecked = 0;
    first_failed = 0;
    checking = NULL;
    said_length = 0;
    print_end();
    print_text(ST_TEXT("Bring-up self-test: "));
    print_text(board);
    print_end();
    print_end();
    print_text(ST_TEXT("  #  Result       Check"));
    print_end();
}

void st_check(const char *what) {
    checking = what;
    said_length = 0;
    count_up(&number);
}

void st_say(const char *text) {
    size_t i = 0;
    char c;
    if (text == NULL) return;
    while ((c = text_at(text, i++)) != '\0') say_char(c);
}

void st_say_hex(uint32_t value, uint8_t digits) {
    say_char('0');
    say_char('x');
    say_hex_digits(value, digits);
}

void st_say_bytes(const uint8_t *bytes, uint8_t count) {
    uint8_t i;
    for (i = 0; i < count; ++i) {
        if (i > 0) say_char(' ');
        say_hex_digits(bytes[i], 2);
    }
}

void st_say_number(int32_t value) {
    if (value < 0) say_char('-');
    say_unsigned(magnitude(value));
}

void st_say_millivolts(int32_t millivolts) {
    say_volts(millivolts < 0, magnitude(millivolts));
}

void st_result(st_status_t status) {
    // Each word padded to the 13 columns of its field.
    const char *word;
    if (status == ST_PASS) {
        word = ST_TEXT("PASS         ");
        count_up(&passed);
    } else if (status == ST_FAIL) {
        word = ST_TEXT("FAIL         ");
        count_up(&failed);
        if (first_failed == 0) first_failed = number;
    } else if (status == ST_SEE) {
        word = ST_TEXT("SEE          ");
        count_up(&seen);
    } else {
        word = ST_TEXT("NOT CHECKED  ");
        count_up(&unchecked);
    }
    if (number < 100) print_text(ST_TEXT(" "));
    if (number < 10) print_text(ST_TEXT(" "));
    print_number(number);
    print_text(ST_TEXT("  "));
    print_text(word);
    print_text(checking);
    if (said_length > 0) {
        print_text(ST_TEXT(": "));
        st_port_print(said, said_length);
    }
    print_end();
    checking = NULL;
    said_length = 0;
}

void st_not_checked(const char *what, const char *why) {
    st_check(what);
    st_say(why);
    st_result(ST_NOT_CHECKED);
}

void st_note(const char *text) {
    print_indent();
    print_text(text);
    print_end();
}

uint8_t st_finish(void) {
    print_end();
    print_number(passed);
    print_text(ST_TEXT(" passed, "));
    print_number(failed);
    print_text(ST_TEXT(" failed, "));
    print_number(seen);
    print_text(ST_TEXT(" to look at, "));
    print_number(unchecked);
    print_text(ST_TEXT(" not checked."));
    print_end();
    if (first_failed != 0) {
        print_text(ST_TEXT("The LED blinks "));
        print_number(first_failed);
        print_text(ST_TEXT(" times, then pauses: check "));
        print_number(first_failed);
        print_text(ST_TEXT(" failed first."));
    } else {
        print_text(ST_TEXT("No check failed: the LED blinks slowly."));
    }
    print_end();
    return first_failed;
}

void st_blink(uint8_t code) {
    uint8_t i;
    if (code == 0) {
        st_port_led(1);
        st_port_delay_ms(1000);
        st_port_led(0);
        st_port_delay_ms(1000);
        return;
    }
    for (i = 0; i < code; ++i) {
        st_port_led(2);
        st_port_delay_ms(150);
        st_port_led(0);
        st_port_delay_ms(350);
    }
    st_port_delay_ms(1500);
}

// ---- Checks ----

bool st_i2c_lines(const char *what, int16_t sda, int16_t scl) {
    const bool sda_high = st_port_read_pin(sda);
    const bool scl_high = st_port_read_pin(scl);
    st_check(what);
    if (sda_high && scl_high) {
        st_say(ST_TEXT("SDA and SCL idle high"));
        st_result(ST_PASS);
        return true;
    }
    if (!sda_high && !scl_high) {
        st_say(ST_TEXT("SDA and SCL are low: no pull-ups, or a short to ground"));
    } else if (!sda_high) {
        st_say(ST_TEXT("SDA is low: a short, no pull-up, or a target holding it"));
    } else {
        st_say(ST_TEXT("SCL is low: a short, or no pull-up"));
    }
    st_result(ST_FAIL);
    return false;
}

void st_i2c_target(const char *what, uint8_t bus, uint8_t address, const uint8_t *write,
                   uint8_t write_length, const uint8_t *expect, const uint8_t *mask,
                   uint8_t length) {
    uint8_t got[8];
    uint8_t code;
    st_check(what);
    code = st_port_i2c(bus, address, NULL, 0, NULL, 0);
    if (code != ST_I2C_OK) {
        st_say(code == ST_I2C_NO_ACK ? ST_TEXT("no ACK at ") : ST_TEXT("bus error at "));
        st_say_hex(address, 2);
        st_result(ST_FAIL);
        return;
    }
    if (length == 0 || expect == NULL) {
        st_say(ST_TEXT("ACK at "));
        st_say_hex(address, 2);
        st_result(ST_PASS);
        return;
    }
    if (length > 8) length = 8;
    clear(got, sizeof got);
    if (st_port_i2c(bus, address, write, write_length, got, length) != ST_I2C_OK) {
        st_say(ST_TEXT("ACK at "));
        st_say_hex(address, 2);
        st_say(ST_TEXT(", but reading its ID fails"));
        st_result(ST_FAIL);
        return;
    }
    if (write_length > 0) {
        st_say(ST_TEXT("register "));
        st_say_bytes(write, write_length);
        st_say(ST_TEXT(" reads "));
    } else {
        st_say(ST_TEXT("reads "));
    }
    st_say_bytes(got, length);
    if (same(got, expect, mask, length)) {
        st_result(ST_PASS);
        return;
    }
    say_expected(expect, mask, length);
    st_result(ST_FAIL);
}

void st_i2c_scan(const char *what, uint8_t bus) {
    uint8_t address;
    bool any = false;
    st_check(what);
    for (address = 0x08; address <= 0x77; ++address) {
        if (st_port_i2c(bus, address, NULL, 0, NULL, 0) != ST_I2C_OK) continue;
        st_say(any ? ST_TEXT(" ") : ST_TEXT("answers at "));
        st_say_hex(address, 2);
        any = true;
    }
    if (!any) st_say(ST_TEXT("nothing answers"));
    st_result(ST_SEE);
}

void st_spi_target(const char *what, uint8_t bus, int16_t select, const uint8_t *reset,
                   uint8_t reset_length, uint32_t reset_us, const uint8_t *write,
                   uint8_t write_length, const uint8_t *expect, const uint8_t *mask,
                   uint8_t length) {
    uint8_t send[16];
    uint8_t received[16];
    uint8_t i;
    bool all_high = true;
    bool all_low = true;
    st_check(what);
    if (reset_length > 8) reset_length = 8;
    if (write_length > 8) write_length = 8;
    if (length > 8) length = 8;
    if (reset != NULL && reset_length > 0) {
        st_port_spi(bus, select, reset, received, reset_length);
        st_port_delay_ms(reset_us / 1000);
        st_port_delay_us(reset_us % 1000);
    }
    clear(send, sizeof send);
    clear(received, sizeof received);
    for (i = 0; i < write_length; ++i) send[i] = write[i];
    st_port_spi(bus, select, send, received, (uint8_t)(write_length + length));
    if (write_length > 0) {
        st_say(ST_TEXT("sends "));
        st_say_bytes(send, write_length);
        st_say(ST_TEXT(", reads "));
    } else {
        st_say(ST_TEXT("reads "));
    }
    st_say_bytes(received + write_length, length);
    if (same(received + write_length, expect, mask, length)) {
        st_result(ST_PASS);
        return;
    }
    say_expected(expect, mask, length);
    for (i = 0; i < length; ++i) {
        if (received[write_length + i] != 0xFF) all_high = false;
        if (received[write_length + i] != 0x00) all_low = false;
    }
    if (all_high) {
        st_say(ST_TEXT(" (CIPO idles high: no answer)"));
    } else if (all_low) {
        st_say(ST_TEXT(" (CIPO stays low)"));
    }
    st_result(ST_FAIL);
}

// SD Physical Layer Simplified Specification: the power-up clocks (section 6.4.1), CMD0 in SPI
// mode (section 7.2) and the R1 answer (section 7.3.1.1).
void st_sd_card(const char *what, uint8_t bus, int16_t select) {
    uint8_t send[16];
    uint8_t received[16];
    uint8_t r1 = 0xFF;
    uint8_t i;
    st_check(what);
    // 80 clocks with chip select and the command line high: at least the 74 the card needs.
    for (i = 0; i < sizeof send; ++i) send[i] = 0xFF;
    st_port_spi_slow(bus, -1, send, received, 10);
    // CMD0: start and transmission bits with index 0, argument 0, then CRC7 and the end bit, which
    // the card checks because it is still in SD mode; ten more bytes while it answers.
    send[0] = 0x40;
    send[1] = 0x00;
    send[2] = 0x00;
    send[3] = 0x00;
    send[4] = 0x00;
    send[5] = 0x95;
    st_port_spi_slow(bus, select, send, received, 16);
    // One more byte without chip select, so that the card lets go of CIPO.
    {
        uint8_t idle = 0xFF;
        uint8_t ignored;
        st_port_spi_slow(bus, -1, &idle, &ignored, 1);
    }
    for (i = 6; i < 16; ++i) {
        if (received[i] != 0xFF) {
            r1 = received[i];
            break;
        }
    }
    st_say(ST_TEXT("sends CMD0 (40 00 00 00 00 95), "));
    if (r1 == 0x01) {
        st_say(ST_TEXT("reads R1 01 (idle, in SPI mode)"));
        st_result(ST_PASS);
    } else if (r1 == 0xFF) {
        st_say(ST_TEXT("nothing answers (CIPO idles high): is a card in the slot?"));
        st_result(ST_FAIL);
    } else {
        st_say(ST_TEXT("reads R1 "));
        st_say_hex(r1, 2);
        st_say(ST_TEXT(", not 01 (idle)"));
        st_result(ST_FAIL);
    }
}

void st_led(const char *what, int16_t pin, bool active_high) {
    st_check(what);
    st_port_write_pin(pin, active_high);
    st_port_delay_ms(500);
    st_port_write_pin(pin, !active_high);
    st_say(ST_TEXT("lit for half a second: did it light?"));
    st_result(ST_SEE);
}

void st_button(const char *what, int16_t pin, bool active_high, uint8_t seconds) {
    const uint16_t limit = (uint16_t)(seconds * 50u);  // ticks of 20 ms
    uint16_t tick;
    uint16_t step;
    st_check(what);
    if (st_port_read_pin(pin) == active_high) {
        st_port_delay_ms(500);
        if (st_port_read_pin(pin) == active_high) {
            st_say(ST_TEXT("reads pressed before the prompt: stuck, shorted, or no pull"));
            st_result(ST_FAIL);
            return;
        }
    }
    print_indent();
    print_text(ST_TEXT("Press "));
    print_text(what);
    print_text(ST_TEXT(" now (waiting "));
    print_number(seconds);
    print_text(ST_TEXT(" s)"));
    print_end();
    for (tick = 0; tick < limit; ++tick) {
        st_port_led((uint8_t)(tick / 5 % 2));
        st_port_delay_ms(20);
        if (st_port_read_pin(pin) != active_high) continue;
        st_port_delay_ms(20);
        if (st_port_read_pin(pin) != active_high) continue;
        st_port_led(0);
        for (step = 0; step < 250 && st_port_read_pin(pin) == active_high; ++step) {
            st_port_delay_ms(20);
        }
        if (st_port_read_pin(pin) == active_high) {
            st_say(ST_TEXT("pressed, but still pressed 5 s later"));
            st_result(ST_FAIL);
        } else {
            st_say(ST_TEXT("pressed and released"));
            st_result(ST_PASS);
        }
        return;
    }
    st_port_led(0);
    st_say(ST_TEXT("not pressed within "));
    say_unsigned(seconds);
    st_say(ST_TEXT(" s"));
    st_result(ST_FAIL);
}

// The rail, its deviation and the limit are worked out in 64 bits: a divider's scale of more than
// about 1300 at a 3.3 V reading would pass 32 bits.
void st_rail(const char *what, int16_t pin, int32_t expected_millivolts, uint32_t scale_permille,
             uint8_t tolerance_percent) {
    const int32_t reading = st_port_millivolts(pin);
    int64_t rail;
    int64_t deviation;
    int64_t limit;
    st_check(what);
    if (reading < 0) {
        st_say(ST_TEXT("no ADC reading from its pin"));
        st_result(ST_NOT_CHECKED);
        return;
    }
    rail = (int64_t)((uint64_t)reading * scale_permille / 1000);
    deviation = rail - (int64_t)expected_millivolts;
    if (deviation < 0) deviation = -deviation;
    limit = (int64_t)expected_millivolts * tolerance_percent / 100;
    st_say(ST_TEXT("reads "));
    say_volts(false, (uint64_t)rail);
    if (scale_permille != 1000) {
        st_say(ST_TEXT(" ("));
        st_say_millivolts(reading);
        st_say(ST_TEXT(" at the pin)"));
    }
    st_say(ST_TEXT(", expected "));
    st_say_millivolts(expected_millivolts);
    st_say(ST_TEXT(" +/-"));
    say_unsigned(tolerance_percent);
    st_say(ST_TEXT("%"));
    st_result(deviation <= limit ? ST_PASS : ST_FAIL);
}

void st_can_echo(const char *what, int16_t txd, int16_t rxd) {
    bool recessive;
    bool dominant;
    st_check(what);
    st_port_write_pin(txd, true);
    st_port_delay_us(200);
    recessive = st_port_read_pin(rxd);
    st_port_write_pin(txd, false);
    st_port_delay_us(20);
    dominant = st_port_read_pin(rxd);
    st_port_write_pin(txd, true);
    st_port_delay_us(200);
    if (recessive && !dominant) {
        st_say(ST_TEXT("RXD follows TXD through the transceiver"));
        st_result(ST_PASS);
    } else if (!recessive) {
        st_say(ST_TEXT("RXD is low while TXD is high: the bus is held dominant, or RXD shorted"));
        st_result(ST_FAIL);
    } else {
        st_say(ST_TEXT("RXD stays high with TXD low: is the transceiver powered, out of standby?"));
        st_result(ST_FAIL);
    }
}
