/* TinyUSB's device names the generated descriptors use, as TinyUSB's
 * tusb_types.h and usbd.h declare them; the values are stand-ins. */
#pragma once
#include <stdbool.h>
#include <stdint.h>
#include "tusb_config.h"
typedef struct __attribute__((packed)) {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint16_t bcdUSB;
    uint8_t bDeviceClass;
    uint8_t bDeviceSubClass;
    uint8_t bDeviceProtocol;
    uint8_t bMaxPacketSize0;
    uint16_t idVendor;
    uint16_t idProduct;
    uint16_t bcdDevice;
    uint8_t iManufacturer;
    uint8_t iProduct;
    uint8_t iSerialNumber;
    uint8_t bNumConfigurations;
} tusb_desc_device_t;
enum { TUSB_DESC_DEVICE = 0x01, TUSB_DESC_STRING = 0x03 };
enum { TUSB_CLASS_MISC = 0xEF };
enum { MISC_SUBCLASS_COMMON = 2 };
enum { MISC_PROTOCOL_IAD = 1 };
#define TUD_CONFIG_DESC_LEN 9
#define TUD_CDC_DESC_LEN 66
#define TUD_CONFIG_DESCRIPTOR(num, itfs, str, total, attr, ma) \
    9, 2, (total) & 0xFF, ((total) >> 8) & 0xFF, itfs, num, str, (1u << 7) | (attr), (ma) / 2
#define TUD_CDC_DESCRIPTOR(itf, str, ep_notif, ep_notif_size, epout, epin, epsize) \
    8, 11, itf, 2, 2, 2, 0, 0, 9, 4, itf, 0, 1, 2, 2, 0, str, 5, 36, 0, 0x20, 0x01, 5, 36, 1, 0, \
    (uint8_t)((itf) + 1), 4, 36, 2, 2, 5, 36, 6, itf, (uint8_t)((itf) + 1), 7, 5, ep_notif, 3, \
    (ep_notif_size) & 0xFF, 0, 16, 9, 4, (uint8_t)((itf) + 1), 0, 2, 10, 0, 0, 0, 7, 5, epout, \
    2, (epsize) & 0xFF, 0, 0, 7, 5, epin, 2, (epsize) & 0xFF, 0, 0
const uint8_t *tud_descriptor_device_cb(void);
const uint8_t *tud_descriptor_configuration_cb(uint8_t index);
const uint16_t *tud_descriptor_string_cb(uint8_t index, uint16_t langid);
/* The device stack and its CDC class. */
bool tud_init(uint8_t rhport);
void tud_task(void);
void tud_int_handler(uint8_t rhport);
bool tud_cdc_connected(void);
uint32_t tud_cdc_available(void);
uint32_t tud_cdc_read(void *buffer, uint32_t size);
uint32_t tud_cdc_write(const void *buffer, uint32_t size);
uint32_t tud_cdc_write_str(const char *text);
uint32_t tud_cdc_write_flush(void);
void tud_cdc_line_state_cb(uint8_t itf, bool dtr, bool rts);
