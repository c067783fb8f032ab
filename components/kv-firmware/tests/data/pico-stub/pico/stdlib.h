// The Pico SDK names a generated main.c uses, declared from the SDK's
// documented API for a host compile check; nothing here runs.
#pragma once
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
typedef unsigned int uint;
typedef uint64_t absolute_time_t;
void stdio_init_all(void);
bool set_sys_clock_khz(uint32_t freq_khz, bool required);
void sleep_ms(uint32_t ms);
void sleep_us(uint64_t us);
absolute_time_t get_absolute_time(void);
absolute_time_t make_timeout_time_ms(uint32_t ms);
absolute_time_t delayed_by_ms(absolute_time_t t, uint32_t ms);
bool time_reached(absolute_time_t t);
void tight_loop_contents(void);
void busy_wait_us_32(uint32_t delay_us);
