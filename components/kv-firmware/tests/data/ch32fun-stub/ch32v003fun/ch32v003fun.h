/*
 * A stand-in for ch32fun's ch32v003fun.h, written for the firmware tests from the names ch32fun
 * documents and the CH32V003 reference manual's register map: only what the generated sources
 * use. It lets them compile and link; it runs nothing.
 */
#ifndef CH32V003FUN_STUB_H
#define CH32V003FUN_STUB_H

#include <stdint.h>

#include "funconfig.h"

#ifndef FUNCONF_SYSTEM_CORE_CLOCK
#error "funconfig.h must set FUNCONF_SYSTEM_CORE_CLOCK"
#endif

#define __IO volatile

typedef struct {
    __IO uint32_t CTLR;
    __IO uint32_t CFGR0;
    __IO uint32_t INTR;
    __IO uint32_t APB2PRSTR;
    __IO uint32_t APB1PRSTR;
    __IO uint32_t AHBPCENR;
    __IO uint32_t APB2PCENR;
    __IO uint32_t APB1PCENR;
    __IO uint32_t RESERVED0;
    __IO uint32_t RSTSCKR;
} RCC_TypeDef;

typedef struct {
    __IO uint32_t CTLR;
    __IO uint32_t SR;
    __IO uint32_t CNT;
    uint32_t RESERVED0;
    __IO uint32_t CMP;
} SysTick_Type;

typedef struct {
    __IO uint16_t CTLR1;
    uint16_t RESERVED0;
    __IO uint16_t CTLR2;
    uint16_t RESERVED1;
    __IO uint16_t OADDR1;
    uint16_t RESERVED2;
    __IO uint16_t OADDR2;
    uint16_t RESERVED3;
    __IO uint16_t DATAR;
    uint16_t RESERVED4;
    __IO uint16_t STAR1;
    uint16_t RESERVED5;
    __IO uint16_t STAR2;
    uint16_t RESERVED6;
    __IO uint16_t CKCFGR;
    uint16_t RESERVED7;
} I2C_TypeDef;

typedef struct {
    __IO uint16_t CTLR1;
    uint16_t RESERVED0;
    __IO uint16_t CTLR2;
    uint16_t RESERVED1;
    __IO uint16_t STATR;
    uint16_t RESERVED2;
    __IO uint16_t DATAR;
    uint16_t RESERVED3;
} SPI_TypeDef;

typedef struct {
    __IO uint16_t STATR;
    uint16_t RESERVED0;
    __IO uint16_t DATAR;
    uint16_t RESERVED1;
    __IO uint16_t BRR;
    uint16_t RESERVED2;
    __IO uint16_t CTLR1;
    uint16_t RESERVED3;
    __IO uint16_t CTLR2;
    uint16_t RESERVED4;
    __IO uint16_t CTLR3;
    uint16_t RESERVED5;
    __IO uint16_t GPR;
    uint16_t RESERVED6;
} USART_TypeDef;

typedef struct {
    __IO uint32_t STATR;
    __IO uint32_t CTLR1;
    __IO uint32_t CTLR2;
    __IO uint32_t SAMPTR1;
    __IO uint32_t SAMPTR2;
    __IO uint32_t IOFR[4];
    __IO uint32_t WDHTR;
    __IO uint32_t WDLTR;
    __IO uint32_t RSQR1;
    __IO uint32_t RSQR2;
    __IO uint32_t RSQR3;
    __IO uint32_t ISQR;
    __IO uint32_t IDATAR[4];
    __IO uint32_t RDATAR;
} ADC_TypeDef;

typedef struct {
    uint32_t RESERVED0;
    __IO uint32_t PCFR1;
    __IO uint32_t EXTICR;
} AFIO_TypeDef;

#define RCC ((RCC_TypeDef *)0x40021000)
#define SysTick ((SysTick_Type *)0xE000F000)
#define I2C1 ((I2C_TypeDef *)0x40005400)
#define SPI1 ((SPI_TypeDef *)0x40013000)
#define USART1 ((USART_TypeDef *)0x40013800)
#define AFIO ((AFIO_TypeDef *)0x40010000)
#define ADC1 ((ADC_TypeDef *)0x40012400)

#define RCC_HSEON ((uint32_t)0x00010000)
#define RCC_HSERDY ((uint32_t)0x00020000)
#define RCC_APB2Periph_ADC1 ((uint32_t)0x00000200)

#define ADC_ADON ((uint32_t)0x00000001)
#define ADC_CAL ((uint32_t)0x00000004)
#define ADC_RSTCAL ((uint32_t)0x00000008)
#define ADC_EXTSEL ((uint32_t)0x000E0000)
#define ADC_SWSTART ((uint32_t)0x00400000)
#define ADC_EOC ((uint8_t)0x02)

#define RCC_APB1Periph_I2C1 ((uint32_t)0x00200000)
#define RCC_APB2Periph_SPI1 ((uint32_t)0x00001000)
#define RCC_APB2Periph_USART1 ((uint32_t)0x00004000)

#define I2C_CTLR1_PE ((uint16_t)0x0001)
#define I2C_CTLR1_START ((uint16_t)0x0100)
#define I2C_CTLR1_STOP ((uint16_t)0x0200)
#define I2C_CTLR1_ACK ((uint16_t)0x0400)
#define I2C_CTLR2_FREQ ((uint16_t)0x003F)
#define I2C_CKCFGR_CCR ((uint16_t)0x0FFF)
#define I2C_STAR1_SB ((uint16_t)0x0001)
#define I2C_STAR1_ADDR ((uint16_t)0x0002)
#define I2C_STAR1_BTF ((uint16_t)0x0004)
#define I2C_STAR1_RXNE ((uint16_t)0x0040)
#define I2C_STAR1_TXE ((uint16_t)0x0080)
#define I2C_STAR1_AF ((uint16_t)0x0400)

#define SPI_CTLR1_CPHA ((uint16_t)0x0001)
#define SPI_CTLR1_CPOL ((uint16_t)0x0002)
#define SPI_CTLR1_MSTR ((uint16_t)0x0004)
#define SPI_CTLR1_BR ((uint16_t)0x0038)
#define SPI_CTLR1_SPE ((uint16_t)0x0040)
#define SPI_CTLR1_SSI ((uint16_t)0x0100)
#define SPI_CTLR1_SSM ((uint16_t)0x0200)
#define SPI_STATR_RXNE ((uint8_t)0x01)
#define SPI_STATR_TXE ((uint8_t)0x02)

#define USART_WordLength_8b ((uint16_t)0x0000)
#define USART_Parity_No ((uint16_t)0x0000)
#define USART_Mode_Rx ((uint16_t)0x0004)
#define USART_Mode_Tx ((uint16_t)0x0008)
#define USART_StopBits_1 ((uint16_t)0x0000)
#define USART_HardwareFlowControl_None ((uint16_t)0x0000)
#define CTLR1_UE_Set ((uint16_t)0x2000)
#define USART_FLAG_RXNE ((uint16_t)0x0020)
#define USART_FLAG_TC ((uint16_t)0x0040)

#define AFIO_PCFR1_SPI1_REMAP ((uint32_t)0x00000001)
#define AFIO_PCFR1_I2C1_REMAP ((uint32_t)0x00000002)
#define AFIO_PCFR1_USART1_REMAP ((uint32_t)0x00000004)
#define AFIO_PCFR1_USART1_REMAP_1 ((uint32_t)0x00200000)

#define GPIO_CFGLR_IN_ANALOG 0x0
#define GPIO_CFGLR_IN_FLOAT 0x4
#define GPIO_CFGLR_IN_PUPD 0x8
#define GPIO_CFGLR_OUT_10Mhz_PP 0x1
#define GPIO_CFGLR_OUT_10Mhz_AF_PP 0x9
#define GPIO_CFGLR_OUT_10Mhz_AF_OD 0xD
#define FUN_HIGH 0x1
#define FUN_LOW 0x0

void funGpioInitAll(void);
void funPinMode(uint32_t pin, uint32_t mode);
void funDigitalWrite(uint32_t pin, uint32_t value);
uint32_t funDigitalRead(uint32_t pin);

#define DELAY_US_TIME (FUNCONF_SYSTEM_CORE_CLOCK / 8000000)
#define DELAY_MS_TIME (FUNCONF_SYSTEM_CORE_CLOCK / 8000)
#define Ticks_from_Ms(n) ((n) * DELAY_MS_TIME)
void Delay_Us(uint32_t n);
void Delay_Ms(uint32_t n);
void SystemInit(void);
// Where ch32fun's printf sends its text (over SWIO unless main.c has its own).
int _write(int fd, const char *buf, int size);

#endif
