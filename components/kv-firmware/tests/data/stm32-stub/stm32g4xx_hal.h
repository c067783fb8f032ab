/* The STM32G4xx HAL as the generated sources see it: see stm32_stub.h. */
#pragma once
#define STUB_G4
#include "stm32_stub.h"
#include "stm32g4xx_hal_conf.h"
