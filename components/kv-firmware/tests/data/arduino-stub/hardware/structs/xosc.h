// Stand-in of the Pico SDK's XOSC registers.
#pragma once

#include <stdint.h>

#define XOSC_STATUS_STABLE_BITS 0x80000000u
typedef struct {
  volatile uint32_t ctrl, status;
} xosc_hw_t;
#define xosc_hw ((xosc_hw_t *)0x40024000u)
