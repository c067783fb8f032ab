// Declarations the STM32 self-test uses beyond the starter's, written for the tests from the
// STM32Cube HAL's documented names: the ADC driver (its Init fields per family), the I2C probe
// and error code, UART reception, SPI mode 3, the controllers' loopback modes. It only has to
// compile; it runs nothing.
#pragma once

#include <stdint.h>

HAL_StatusTypeDef HAL_I2C_IsDeviceReady(I2C_HandleTypeDef *h, uint16_t device, uint32_t trials,
                                        uint32_t timeout);
uint32_t HAL_I2C_GetError(const I2C_HandleTypeDef *h);
#define HAL_I2C_ERROR_AF 0x04u
HAL_StatusTypeDef HAL_UART_Receive(UART_HandleTypeDef *h, uint8_t *data, uint16_t size,
                                   uint32_t timeout);
#define SPI_POLARITY_HIGH 0x02u
#define SPI_PHASE_2EDGE 0x01u
#define GPIO_MODE_ANALOG 0x03u

typedef struct {
    volatile uint32_t SR;
} ADC_TypeDef;
#define ADC1 ((ADC_TypeDef *)0x50000000u)
#define ADC2 ((ADC_TypeDef *)0x50000100u)
#define ADC_CHANNEL_0 0u
#define ADC_CHANNEL_1 1u
#define ADC_CHANNEL_2 2u
#define ADC_CHANNEL_3 3u
#define ADC_CHANNEL_4 4u
#define ADC_CHANNEL_5 5u
#define ADC_CHANNEL_6 6u
#define ADC_CHANNEL_7 7u
#define ADC_CHANNEL_8 8u
#define ADC_CHANNEL_9 9u
#define ADC_CHANNEL_10 10u
#define ADC_CHANNEL_11 11u
#define ADC_CHANNEL_12 12u
#define ADC_CHANNEL_13 13u
#define ADC_CHANNEL_14 14u
#define ADC_CHANNEL_15 15u
#define ADC_CHANNEL_16 16u
#define ADC_CHANNEL_17 17u
#define ADC_DATAALIGN_RIGHT 0u
#define ADC_SOFTWARE_START 0u
#define ADC_REGULAR_RANK_1 1u

#if defined(SELFTEST_STUB_G4) || defined(SELFTEST_STUB_G0)
#define ADC_RESOLUTION_12B 0u
#define ADC_EOC_SINGLE_CONV 4u
#define ADC_EXTERNALTRIGCONVEDGE_NONE 0u
#define ADC_OVR_DATA_OVERWRITTEN 0u
#endif

#if defined(SELFTEST_STUB_G4)
#define ADC_CLOCK_SYNC_PCLK_DIV4 3u
#define ADC_SCAN_DISABLE 0u
#define ADC_SAMPLING_MODE_NORMAL 0u
#define ADC_SAMPLETIME_640CYCLES_5 7u
#define ADC_SINGLE_ENDED 0x7Fu
#define ADC_OFFSET_NONE 4u
typedef struct {
    uint32_t ClockPrescaler, Resolution, DataAlign, GainCompensation, ScanConvMode, EOCSelection;
    uint32_t LowPowerAutoWait, ContinuousConvMode, NbrOfConversion, DiscontinuousConvMode;
    uint32_t ExternalTrigConv, ExternalTrigConvEdge, SamplingMode, DMAContinuousRequests, Overrun;
    uint32_t OversamplingMode;
} ADC_InitTypeDef;
typedef struct {
    uint32_t Channel, Rank, SamplingTime, SingleDiff, OffsetNumber;
} ADC_ChannelConfTypeDef;
#define __HAL_RCC_ADC12_CLK_ENABLE() ((void)0)
HAL_StatusTypeDef HAL_ADCEx_Calibration_Start(void *h, uint32_t single_diff);
#elif defined(SELFTEST_STUB_G0)
#define ADC_CLOCK_SYNC_PCLK_DIV2 1u
#define ADC_SCAN_SEQ_FIXED 1u
#define ADC_SAMPLETIME_160CYCLES_5 7u
#define ADC_TRIGGER_FREQ_HIGH 0u
#define ADC_RANK_CHANNEL_NUMBER 0x10u
#define ADC_SAMPLINGTIME_COMMON_1 0u
typedef struct {
    uint32_t ClockPrescaler, Resolution, DataAlign, ScanConvMode, EOCSelection, LowPowerAutoWait;
    uint32_t LowPowerAutoPowerOff, ContinuousConvMode, NbrOfConversion, DiscontinuousConvMode;
    uint32_t ExternalTrigConv, ExternalTrigConvEdge, DMAContinuousRequests, Overrun;
    uint32_t SamplingTimeCommon1, SamplingTimeCommon2, OversamplingMode, TriggerFrequencyMode;
} ADC_InitTypeDef;
typedef struct {
    uint32_t Channel, Rank, SamplingTime;
} ADC_ChannelConfTypeDef;
#define __HAL_RCC_ADC_CLK_ENABLE() ((void)0)
HAL_StatusTypeDef HAL_ADCEx_Calibration_Start(void *h);
#else
#define ADC_SCAN_DISABLE 0u
#define ADC_SAMPLETIME_239CYCLES_5 7u
#define RCC_PERIPHCLK_ADC 0x02u
#define RCC_ADCPCLK2_DIV6 0x8000u
typedef struct {
    uint32_t DataAlign, ScanConvMode, ContinuousConvMode, NbrOfConversion, DiscontinuousConvMode;
    uint32_t ExternalTrigConv;
} ADC_InitTypeDef;
typedef struct {
    uint32_t Channel, Rank, SamplingTime;
} ADC_ChannelConfTypeDef;
#define __HAL_RCC_ADC1_CLK_ENABLE() ((void)0)
HAL_StatusTypeDef HAL_ADCEx_Calibration_Start(void *h);
#define CAN_MODE_SILENT_LOOPBACK 0xC0000000u
HAL_StatusTypeDef HAL_CAN_Stop(CAN_HandleTypeDef *h);
#endif

#if !defined(SELFTEST_STUB_F1)
#define FDCAN_MODE_INTERNAL_LOOPBACK 3u
#endif

typedef struct {
    ADC_TypeDef *Instance;
    ADC_InitTypeDef Init;
} ADC_HandleTypeDef;
HAL_StatusTypeDef HAL_ADC_Init(ADC_HandleTypeDef *h);
HAL_StatusTypeDef HAL_ADC_DeInit(ADC_HandleTypeDef *h);
HAL_StatusTypeDef HAL_ADC_ConfigChannel(ADC_HandleTypeDef *h, ADC_ChannelConfTypeDef *c);
HAL_StatusTypeDef HAL_ADC_Start(ADC_HandleTypeDef *h);
HAL_StatusTypeDef HAL_ADC_Stop(ADC_HandleTypeDef *h);
HAL_StatusTypeDef HAL_ADC_PollForConversion(ADC_HandleTypeDef *h, uint32_t timeout);
uint32_t HAL_ADC_GetValue(const ADC_HandleTypeDef *h);
