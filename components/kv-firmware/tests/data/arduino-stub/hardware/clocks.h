// Stand-in of the Pico SDK's clock query.
#pragma once

#include <stdint.h>

enum clock_index { clk_sys = 5 };
uint32_t clock_get_hz(enum clock_index clock);
