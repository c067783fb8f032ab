/* Empty bodies for the TinyUSB calls tusb.h of this folder declares. */
#include "tusb.h"

bool tud_init(uint8_t rhport) { (void)rhport; return true; }
void tud_task(void) {}
void tud_int_handler(uint8_t rhport) { (void)rhport; }
bool tud_cdc_connected(void) { return false; }
uint32_t tud_cdc_available(void) { return 0; }
uint32_t tud_cdc_read(void *buffer, uint32_t size) { (void)buffer; (void)size; return 0; }
uint32_t tud_cdc_write(const void *buffer, uint32_t size) { (void)buffer; return size; }
uint32_t tud_cdc_write_str(const char *text) { (void)text; return 0; }
uint32_t tud_cdc_write_flush(void) { return 0; }
