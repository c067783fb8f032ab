// The HAL stand-in of the starter's tests, with what the self-test also uses.
#pragma once
#include_next "stm32g0xx_hal.h"
#define SELFTEST_STUB_G0 1
#include "selftest_hal_extra.h"
