/* The STM32G0xx HAL as the generated sources see it: see stm32_stub.h. */
#pragma once
#define STUB_G0
#include "stm32_stub.h"
#include "stm32g0xx_hal_conf.h"
