/* Empty bodies for the U8x8 calls of the Pico starter tests' u8x8.h. */
#include "u8x8.h"

const uint8_t u8x8_font_5x7_r[] = {0};
uint8_t u8x8_d_ssd1306_128x64_noname(u8x8_t *u8x8, uint8_t msg, uint8_t arg_int, void *arg_ptr) {
    (void)u8x8; (void)msg; (void)arg_int; (void)arg_ptr; return 1;
}
uint8_t u8x8_d_ssd1315_128x64_noname(u8x8_t *u8x8, uint8_t msg, uint8_t arg_int, void *arg_ptr) {
    (void)u8x8; (void)msg; (void)arg_int; (void)arg_ptr; return 1;
}
uint8_t u8x8_cad_ssd13xx_fast_i2c(u8x8_t *u8x8, uint8_t msg, uint8_t arg_int, void *arg_ptr) {
    (void)u8x8; (void)msg; (void)arg_int; (void)arg_ptr; return 1;
}
void u8x8_Setup(u8x8_t *u8x8, u8x8_msg_cb display_cb, u8x8_msg_cb cad_cb, u8x8_msg_cb byte_cb,
                u8x8_msg_cb gpio_and_delay_cb) {
    (void)u8x8; (void)display_cb; (void)cad_cb; (void)byte_cb; (void)gpio_and_delay_cb;
}
void u8x8_SetI2CAddress(u8x8_t *u8x8, uint8_t address) { u8x8->i2c_address = address; }
void u8x8_InitDisplay(u8x8_t *u8x8) { (void)u8x8; }
void u8x8_ClearDisplay(u8x8_t *u8x8) { (void)u8x8; }
void u8x8_SetPowerSave(u8x8_t *u8x8, uint8_t is_enable) { (void)u8x8; (void)is_enable; }
void u8x8_SetFont(u8x8_t *u8x8, const uint8_t *font_8x8) { (void)u8x8; (void)font_8x8; }
void u8x8_DrawString(u8x8_t *u8x8, uint8_t x, uint8_t y, const char *s) {
    (void)u8x8; (void)x; (void)y; (void)s;
}
