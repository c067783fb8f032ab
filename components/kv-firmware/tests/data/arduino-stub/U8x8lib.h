// Stand-in of U8g2's U8x8 Arduino interface, with the names the starter's display code uses.
#pragma once

#include "Arduino.h"

typedef struct u8x8_struct u8x8_t;
typedef uint8_t (*u8x8_msg_cb)(u8x8_t *u8x8, uint8_t msg, uint8_t arg_int, void *arg_ptr);
#define U8X8_MSG_BYTE_INIT 39
#define U8X8_MSG_BYTE_SET_DC 32
#define U8X8_MSG_BYTE_START_TRANSFER 24
#define U8X8_MSG_BYTE_SEND 23
#define U8X8_MSG_BYTE_END_TRANSFER 25
extern "C" {
uint8_t u8x8_d_ssd1306_128x64_noname(u8x8_t *, uint8_t, uint8_t, void *);
uint8_t u8x8_d_ssd1315_128x64_noname(u8x8_t *, uint8_t, uint8_t, void *);
uint8_t u8x8_cad_ssd13xx_fast_i2c(u8x8_t *, uint8_t, uint8_t, void *);
uint8_t u8x8_gpio_and_delay_arduino(u8x8_t *, uint8_t, uint8_t, void *);
void u8x8_Setup(u8x8_t *u8x8, u8x8_msg_cb display_cb, u8x8_msg_cb cad_cb, u8x8_msg_cb byte_cb,
                u8x8_msg_cb gpio_and_delay_cb);
uint8_t u8x8_GetI2CAddress(u8x8_t *u8x8);
extern const uint8_t u8x8_font_5x7_r[];
}

class U8X8 {
 public:
  u8x8_t *getU8x8(void);
  void setI2CAddress(uint8_t address);
  bool begin(void);
  void setFont(const uint8_t *font);
  void drawString(uint8_t x, uint8_t y, const char *s);
};
