// Stand-in of ESP-IDF's esp_twai_onchip.h.
#pragma once

#include "esp_twai.h"

typedef int gpio_num_t;
#define GPIO_NUM_NC (-1)
typedef struct {
  struct {
    gpio_num_t tx, rx, quanta_clk_out, bus_off_indicator;
  } io_cfg;
  struct {
    uint32_t bitrate;
    uint16_t sp_permill;
  } bit_timing;
  int8_t fail_retry_cnt;
  uint32_t tx_queue_depth;
  struct {
    uint32_t enable_self_test : 1;
    uint32_t enable_loopback : 1;
  } flags;
} twai_onchip_node_config_t;
esp_err_t twai_new_node_onchip(const twai_onchip_node_config_t *, twai_node_handle_t *);
