#pragma once
#include "pico/stdlib.h"
typedef struct spi_inst spi_inst_t;
extern spi_inst_t spi0_inst, spi1_inst;
#define spi0 (&spi0_inst)
#define spi1 (&spi1_inst)
uint spi_init(spi_inst_t *spi, uint baudrate);
int spi_write_read_blocking(spi_inst_t *spi, const uint8_t *src, uint8_t *dst, size_t len);
