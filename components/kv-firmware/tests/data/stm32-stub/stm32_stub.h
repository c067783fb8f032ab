/* The STM32Cube HAL names the generated STM32 sources use, as ST's HAL user
 * manuals (UM2570 for the STM32G4, UM2319 for the STM32G0, UM1850 for the
 * STM32F1) declare them: only these types, fields, macros and calls, each
 * family with its own. The values are stand-ins. Included by the family's
 * stm32{g4,g0,f1}xx_hal.h of this folder, which defines STUB_G4, STUB_G0 or
 * STUB_F1 first. */
#pragma once
#include <stddef.h>
#include <stdint.h>

typedef enum { HAL_OK = 0, HAL_ERROR = 1, HAL_BUSY = 2, HAL_TIMEOUT = 3 } HAL_StatusTypeDef;
#define ENABLE 1u
#define DISABLE 0u

/* CMSIS core */
typedef struct { volatile uint32_t CTRL, LOAD, VAL, CALIB; } SysTick_Type;
#define SysTick ((SysTick_Type *)0xE000E010u)
extern uint32_t SystemCoreClock;
void __disable_irq(void);
#if defined(STUB_G4)
#define UID_BASE 0x1FFF7590u
#elif defined(STUB_G0)
#define UID_BASE 0x1FFF7590u
#else
#define UID_BASE 0x1FFFF7E8u
#endif

/* GPIO */
typedef struct { volatile uint32_t MODER; } GPIO_TypeDef;
#define GPIOA ((GPIO_TypeDef *)0x48000000u)
#define GPIOB ((GPIO_TypeDef *)0x48000400u)
#define GPIOC ((GPIO_TypeDef *)0x48000800u)
#define GPIOD ((GPIO_TypeDef *)0x48000C00u)
#define GPIOE ((GPIO_TypeDef *)0x48001000u)
#define GPIOF ((GPIO_TypeDef *)0x48001400u)
#define GPIOG ((GPIO_TypeDef *)0x48001800u)
#define GPIO_PIN_0 ((uint16_t)0x0001u)
#define GPIO_PIN_1 ((uint16_t)0x0002u)
#define GPIO_PIN_2 ((uint16_t)0x0004u)
#define GPIO_PIN_3 ((uint16_t)0x0008u)
#define GPIO_PIN_4 ((uint16_t)0x0010u)
#define GPIO_PIN_5 ((uint16_t)0x0020u)
#define GPIO_PIN_6 ((uint16_t)0x0040u)
#define GPIO_PIN_7 ((uint16_t)0x0080u)
#define GPIO_PIN_8 ((uint16_t)0x0100u)
#define GPIO_PIN_9 ((uint16_t)0x0200u)
#define GPIO_PIN_10 ((uint16_t)0x0400u)
#define GPIO_PIN_11 ((uint16_t)0x0800u)
#define GPIO_PIN_12 ((uint16_t)0x1000u)
#define GPIO_PIN_13 ((uint16_t)0x2000u)
#define GPIO_PIN_14 ((uint16_t)0x4000u)
#define GPIO_PIN_15 ((uint16_t)0x8000u)
typedef enum { GPIO_PIN_RESET = 0, GPIO_PIN_SET } GPIO_PinState;
typedef struct {
    uint32_t Pin;
    uint32_t Mode;
    uint32_t Pull;
    uint32_t Speed;
#if !defined(STUB_F1)
    uint32_t Alternate;
#endif
} GPIO_InitTypeDef;
#define GPIO_MODE_INPUT 0x0u
#define GPIO_MODE_OUTPUT_PP 0x1u
#define GPIO_MODE_AF_PP 0x2u
#define GPIO_MODE_AF_OD 0x12u
#if defined(STUB_F1)
#define GPIO_MODE_AF_INPUT GPIO_MODE_INPUT
#endif
#define GPIO_NOPULL 0x0u
#define GPIO_PULLUP 0x1u
#define GPIO_PULLDOWN 0x2u
#define GPIO_SPEED_FREQ_LOW 0x0u
#define GPIO_SPEED_FREQ_HIGH 0x2u
void HAL_GPIO_Init(GPIO_TypeDef *port, GPIO_InitTypeDef *init);
void HAL_GPIO_WritePin(GPIO_TypeDef *port, uint16_t pin, GPIO_PinState state);
GPIO_PinState HAL_GPIO_ReadPin(GPIO_TypeDef *port, uint16_t pin);
#define __HAL_RCC_GPIOA_CLK_ENABLE() do { } while (0)
#define __HAL_RCC_GPIOB_CLK_ENABLE() do { } while (0)
#define __HAL_RCC_GPIOC_CLK_ENABLE() do { } while (0)
#define __HAL_RCC_GPIOD_CLK_ENABLE() do { } while (0)
#define __HAL_RCC_GPIOF_CLK_ENABLE() do { } while (0)
#if !defined(STUB_F1)
/* The alternate functions of the datasheets' tables the test boards use. */
#define GPIO_AF0_SPI1 ((uint8_t)0u)
#define GPIO_AF1_USART2 ((uint8_t)1u)
#define GPIO_AF4_I2C1 ((uint8_t)4u)
#define GPIO_AF5_SPI1 ((uint8_t)5u)
#define GPIO_AF5_SPI2 ((uint8_t)5u)
#define GPIO_AF6_I2C1 ((uint8_t)6u)
#define GPIO_AF6_I2C3 ((uint8_t)6u)
#define GPIO_AF7_USART1 ((uint8_t)7u)
#define GPIO_AF7_USART2 ((uint8_t)7u)
#define GPIO_AF9_FDCAN1 ((uint8_t)9u)
#else
#define __HAL_AFIO_REMAP_USART1_ENABLE() do { } while (0)
#define __HAL_AFIO_REMAP_USART2_ENABLE() do { } while (0)
#define __HAL_AFIO_REMAP_USART3_PARTIAL() do { } while (0)
#define __HAL_AFIO_REMAP_USART3_ENABLE() do { } while (0)
#define __HAL_AFIO_REMAP_SPI1_ENABLE() do { } while (0)
#define __HAL_AFIO_REMAP_I2C1_ENABLE() do { } while (0)
#define __HAL_AFIO_REMAP_CAN1_2() do { } while (0)
#define __HAL_AFIO_REMAP_CAN1_3() do { } while (0)
#define __HAL_AFIO_REMAP_SWJ_NOJTAG() do { } while (0)
#endif

/* RCC */
typedef struct {
    uint32_t PLLState;
    uint32_t PLLSource;
#if defined(STUB_F1)
    uint32_t PLLMUL;
#else
    uint32_t PLLM;
    uint32_t PLLN;
    uint32_t PLLP;
    uint32_t PLLQ;
    uint32_t PLLR;
#endif
} RCC_PLLInitTypeDef;
typedef struct {
    uint32_t OscillatorType;
    uint32_t HSEState;
#if defined(STUB_F1)
    uint32_t HSEPredivValue;
#endif
    uint32_t HSIState;
#if defined(STUB_G0)
    uint32_t HSIDiv;
#endif
    uint32_t HSICalibrationValue;
#if !defined(STUB_F1)
    uint32_t HSI48State;
#endif
    RCC_PLLInitTypeDef PLL;
} RCC_OscInitTypeDef;
typedef struct {
    uint32_t ClockType;
    uint32_t SYSCLKSource;
    uint32_t AHBCLKDivider;
    uint32_t APB1CLKDivider;
#if !defined(STUB_G0)
    uint32_t APB2CLKDivider;
#endif
} RCC_ClkInitTypeDef;
typedef struct {
    uint32_t PeriphClockSelection;
#if !defined(STUB_F1)
    uint32_t I2c1ClockSelection;
    uint32_t I2c2ClockSelection;
    uint32_t I2c3ClockSelection;
    uint32_t FdcanClockSelection;
#else
    uint32_t AdcClockSelection;
#endif
    uint32_t UsbClockSelection;
} RCC_PeriphCLKInitTypeDef;
#define RCC_OSCILLATORTYPE_HSE 0x1u
#define RCC_OSCILLATORTYPE_HSI 0x2u
#define RCC_HSE_ON 0x1u
#define RCC_HSI_ON 0x1u
#define RCC_HSICALIBRATION_DEFAULT 0x40u
#define RCC_PLL_ON 0x2u
#define RCC_PLLSOURCE_HSE 0x3u
#define RCC_CLOCKTYPE_SYSCLK 0x1u
#define RCC_CLOCKTYPE_HCLK 0x2u
#define RCC_CLOCKTYPE_PCLK1 0x4u
#define RCC_SYSCLKSOURCE_PLLCLK 0x3u
#define RCC_SYSCLK_DIV1 0x0u
#define RCC_HCLK_DIV1 0x0u
#define RCC_HCLK_DIV2 0x4u
#define RCC_PERIPHCLK_USB 0x1000u
#define FLASH_LATENCY_0 0u
#define FLASH_LATENCY_1 1u
#define FLASH_LATENCY_2 2u
#if defined(STUB_F1)
#define RCC_PLLSOURCE_HSI_DIV2 0x0u
#define RCC_HSE_PREDIV_DIV1 0x0u
#define RCC_HSE_PREDIV_DIV2 0x1u
#define RCC_PLL_MUL2 0x0u
#define RCC_PLL_MUL3 0x1u
#define RCC_PLL_MUL4 0x2u
#define RCC_PLL_MUL5 0x3u
#define RCC_PLL_MUL6 0x4u
#define RCC_PLL_MUL7 0x5u
#define RCC_PLL_MUL8 0x6u
#define RCC_PLL_MUL9 0x7u
#define RCC_PLL_MUL10 0x8u
#define RCC_PLL_MUL11 0x9u
#define RCC_PLL_MUL12 0xAu
#define RCC_PLL_MUL13 0xBu
#define RCC_PLL_MUL14 0xCu
#define RCC_PLL_MUL15 0xDu
#define RCC_PLL_MUL16 0xEu
#define RCC_CLOCKTYPE_PCLK2 0x8u
#define RCC_USBCLKSOURCE_PLL 0x1u
#define RCC_USBCLKSOURCE_PLL_DIV1_5 0x0u
#else
#define RCC_OSCILLATORTYPE_HSI48 0x20u
#define RCC_HSI48_ON 0x1u
#define RCC_PLLSOURCE_HSI 0x2u
#define RCC_PLLM_DIV1 0x0u
#define RCC_PLLM_DIV2 0x1u
#define RCC_PLLM_DIV3 0x2u
#define RCC_PLLM_DIV4 0x3u
#define RCC_PLLM_DIV5 0x4u
#define RCC_PLLM_DIV6 0x5u
#define RCC_PLLM_DIV7 0x6u
#define RCC_PLLM_DIV8 0x7u
#define RCC_PLLP_DIV2 0x1u
#define RCC_PLLQ_DIV2 0x1u
#define RCC_PLLR_DIV2 0x1u
#define RCC_PLLR_DIV4 0x3u
#define RCC_PLLR_DIV6 0x5u
#define RCC_PLLR_DIV8 0x7u
#define RCC_PERIPHCLK_I2C1 0x20u
#define RCC_PERIPHCLK_I2C2 0x40u
#define RCC_PERIPHCLK_I2C3 0x80u
#define RCC_PERIPHCLK_FDCAN 0x2000u
#define RCC_FDCANCLKSOURCE_HSE 0x1u
#define RCC_FDCANCLKSOURCE_PCLK1 0x2u
#define RCC_I2C1CLKSOURCE_HSI 0x2u
#define RCC_I2C2CLKSOURCE_HSI 0x2u
#define RCC_I2C3CLKSOURCE_HSI 0x2u
#define RCC_USBCLKSOURCE_HSI48 0x0u
#define PWR_REGULATOR_VOLTAGE_SCALE1 0x200u
void HAL_PWREx_ControlVoltageScaling(uint32_t scale);
typedef struct {
    uint32_t Prescaler;
    uint32_t Source;
    uint32_t Polarity;
    uint32_t ReloadValue;
    uint32_t ErrorLimitValue;
    uint32_t HSI48CalibrationValue;
} RCC_CRSInitTypeDef;
#define __HAL_RCC_CRS_CLK_ENABLE() do { } while (0)
#define RCC_CRS_SYNC_DIV1 0x0u
#define RCC_CRS_SYNC_SOURCE_USB 0x20000000u
#define RCC_CRS_SYNC_POLARITY_RISING 0x0u
#define __HAL_RCC_CRS_RELOADVALUE_CALCULATE(ftarget, fsync) (((ftarget) / (fsync)) - 1u)
#define RCC_CRS_ERRORLIMIT_DEFAULT 0x22u
#define RCC_CRS_HSI48CALIBRATION_DEFAULT 0x20u
void HAL_RCCEx_CRSConfig(RCC_CRSInitTypeDef *init);
#endif
#if defined(STUB_G4)
#define RCC_CLOCKTYPE_PCLK2 0x8u
#define PWR_REGULATOR_VOLTAGE_SCALE1_BOOST 0x100u
#define FLASH_LATENCY_3 3u
#define FLASH_LATENCY_4 4u
#define RCC_PLLM_DIV9 0x8u
#define RCC_PLLM_DIV10 0x9u
#define RCC_PLLM_DIV11 0xAu
#define RCC_PLLM_DIV12 0xBu
#define RCC_PLLM_DIV13 0xCu
#define RCC_PLLM_DIV14 0xDu
#define RCC_PLLM_DIV15 0xEu
#define RCC_PLLM_DIV16 0xFu
#endif
#if defined(STUB_G0)
#define RCC_HSI_DIV1 0x0u
#define RCC_PLLR_DIV3 0x2u
#define RCC_PLLR_DIV5 0x4u
#define RCC_PLLR_DIV7 0x6u
#endif
HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef *init);
HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef *init, uint32_t latency);
HAL_StatusTypeDef HAL_RCCEx_PeriphCLKConfig(RCC_PeriphCLKInitTypeDef *init);
uint32_t HAL_GetTick(void);
#include "stm32_stub_peripherals.h"
