// Stand-in of the Pico SDK's hardware/flash.h.
#pragma once

#include <stddef.h>
#include <stdint.h>

void flash_do_cmd(const uint8_t *txbuf, uint8_t *rxbuf, size_t count);
