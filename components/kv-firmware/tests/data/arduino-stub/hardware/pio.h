// Stand-in of the Pico SDK's PIO functions the WS2812 driver uses.
#pragma once

#include <stdint.h>

typedef unsigned int uint;
typedef struct pio_hw *PIO;
extern PIO const pio0, pio1;
typedef struct {
  const uint16_t *instructions;
  uint8_t length;
  int8_t origin;
} pio_program_t;
typedef struct {
  uint32_t clkdiv, execctrl, shiftctrl, pinctrl;
} pio_sm_config;
enum pio_fifo_join { PIO_FIFO_JOIN_NONE = 0, PIO_FIFO_JOIN_TX = 1 };
bool pio_can_add_program(PIO pio, const pio_program_t *program);
int pio_claim_unused_sm(PIO pio, bool required);
int pio_add_program(PIO pio, const pio_program_t *program);
void pio_gpio_init(PIO pio, uint pin);
int pio_sm_set_consecutive_pindirs(PIO pio, uint sm, uint pin, uint count, bool is_out);
pio_sm_config pio_get_default_sm_config(void);
void sm_config_set_wrap(pio_sm_config *c, uint wrap_target, uint wrap);
void sm_config_set_set_pins(pio_sm_config *c, uint base, uint count);
void sm_config_set_out_pins(pio_sm_config *c, uint base, uint count);
void sm_config_set_out_shift(pio_sm_config *c, bool shift_right, bool autopull, uint threshold);
void sm_config_set_fifo_join(pio_sm_config *c, enum pio_fifo_join join);
void sm_config_set_clkdiv(pio_sm_config *c, float div);
int pio_sm_init(PIO pio, uint sm, uint initial_pc, const pio_sm_config *config);
void pio_sm_set_enabled(PIO pio, uint sm, bool enabled);
void pio_sm_put_blocking(PIO pio, uint sm, uint32_t data);
