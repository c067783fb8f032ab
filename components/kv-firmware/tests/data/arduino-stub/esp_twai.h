// Stand-in of ESP-IDF's esp_twai.h, with the names the self-test's TWAI loopback uses.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef int esp_err_t;
#define ESP_OK 0
#define TWAI_FRAME_MAX_LEN 64
typedef struct twai_node_t *twai_node_handle_t;
typedef struct {
  struct {
    uint32_t id;
    uint16_t dlc;
  } header;
  uint8_t *buffer;
  size_t buffer_len;
} twai_frame_t;
typedef struct {
  int reserved;
} twai_rx_done_event_data_t;
typedef struct {
  bool (*on_rx_done)(twai_node_handle_t, const twai_rx_done_event_data_t *, void *);
} twai_event_callbacks_t;
esp_err_t twai_node_register_event_callbacks(twai_node_handle_t, const twai_event_callbacks_t *,
                                             void *);
esp_err_t twai_node_enable(twai_node_handle_t);
esp_err_t twai_node_disable(twai_node_handle_t);
esp_err_t twai_node_delete(twai_node_handle_t);
esp_err_t twai_node_transmit(twai_node_handle_t, const twai_frame_t *, int timeout_ms);
esp_err_t twai_node_receive_from_isr(twai_node_handle_t, twai_frame_t *);
