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
    uint32_t ide : 1;
    uint32_t rtr : 1;
  } header;
  uint8_t *buffer;
  size_t buffer_len;
} twai_frame_t;
typedef struct {
  int reserved;
} twai_rx_done_event_data_t;
typedef enum {
  TWAI_ERROR_ACTIVE,
  TWAI_ERROR_WARNING,
  TWAI_ERROR_PASSIVE,
  TWAI_ERROR_BUS_OFF,
} twai_error_state_t;
typedef union {
  struct {
    uint32_t arb_lost : 1;
    uint32_t bit_err : 1;
    uint32_t form_err : 1;
    uint32_t stuff_err : 1;
    uint32_t ack_err : 1;
  };
  uint32_t val;
} twai_error_flags_t;
typedef struct {
  twai_error_flags_t err_flags;
} twai_error_event_data_t;
typedef struct {
  bool is_tx_success;
} twai_tx_done_event_data_t;
typedef struct {
  twai_error_state_t state;
  uint16_t tx_error_count;
  uint16_t rx_error_count;
} twai_node_status_t;
typedef struct {
  bool (*on_tx_done)(twai_node_handle_t, const twai_tx_done_event_data_t *, void *);
  bool (*on_rx_done)(twai_node_handle_t, const twai_rx_done_event_data_t *, void *);
  bool (*on_error)(twai_node_handle_t, const twai_error_event_data_t *, void *);
} twai_event_callbacks_t;
esp_err_t twai_node_get_info(twai_node_handle_t, twai_node_status_t *status, void *record);
esp_err_t twai_node_recover(twai_node_handle_t);
esp_err_t twai_node_register_event_callbacks(twai_node_handle_t, const twai_event_callbacks_t *,
                                             void *);
esp_err_t twai_node_enable(twai_node_handle_t);
esp_err_t twai_node_disable(twai_node_handle_t);
esp_err_t twai_node_delete(twai_node_handle_t);
esp_err_t twai_node_transmit(twai_node_handle_t, const twai_frame_t *, int timeout_ms);
esp_err_t twai_node_receive_from_isr(twai_node_handle_t, twai_frame_t *);
