// The HAL stand-in of the starter's tests, with what the self-test also uses.
#pragma once
#include_next "stm32g4xx_hal.h"
#define SELFTEST_STUB_G4 1
#include "selftest_hal_extra.h"
