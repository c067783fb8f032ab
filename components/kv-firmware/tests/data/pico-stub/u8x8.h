// The U8x8 names a generated main.c uses, from U8g2's documented C API.
#pragma once
#include <stdint.h>
typedef struct u8x8_struct u8x8_t;
typedef uint8_t (*u8x8_msg_cb)(u8x8_t *u8x8, uint8_t msg, uint8_t arg_int, void *arg_ptr);
typedef struct u8x8_font_struct u8x8_font_t;
struct u8x8_struct {
    uint8_t i2c_address;
};
#define U8X8_MSG_DELAY_MILLI 41
#define U8X8_MSG_DELAY_10MICRO 42
#define U8X8_MSG_DELAY_100NANO 43
#define U8X8_MSG_BYTE_INIT 40
#define U8X8_MSG_BYTE_SET_DC 32
#define U8X8_MSG_BYTE_START_TRANSFER 24
#define U8X8_MSG_BYTE_SEND 23
#define U8X8_MSG_BYTE_END_TRANSFER 25
uint8_t u8x8_d_ssd1306_128x64_noname(u8x8_t *u8x8, uint8_t msg, uint8_t arg_int, void *arg_ptr);
uint8_t u8x8_d_ssd1315_128x64_noname(u8x8_t *u8x8, uint8_t msg, uint8_t arg_int, void *arg_ptr);
uint8_t u8x8_cad_ssd13xx_fast_i2c(u8x8_t *u8x8, uint8_t msg, uint8_t arg_int, void *arg_ptr);
extern const uint8_t u8x8_font_5x7_r[];
#define u8x8_GetI2CAddress(u8x8) ((u8x8)->i2c_address)
void u8x8_Setup(u8x8_t *u8x8, u8x8_msg_cb display_cb, u8x8_msg_cb cad_cb, u8x8_msg_cb byte_cb,
                u8x8_msg_cb gpio_and_delay_cb);
void u8x8_SetI2CAddress(u8x8_t *u8x8, uint8_t address);
void u8x8_InitDisplay(u8x8_t *u8x8);
void u8x8_ClearDisplay(u8x8_t *u8x8);
void u8x8_SetPowerSave(u8x8_t *u8x8, uint8_t is_enable);
void u8x8_SetFont(u8x8_t *u8x8, const uint8_t *font_8x8);
void u8x8_DrawString(u8x8_t *u8x8, uint8_t x, uint8_t y, const char *s);
