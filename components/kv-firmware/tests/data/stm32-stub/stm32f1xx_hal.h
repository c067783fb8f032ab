/* The STM32F1xx HAL as the generated sources see it: see stm32_stub.h. */
#pragma once
#define STUB_F1
#include "stm32_stub.h"
#include "stm32f1xx_hal_conf.h"
