// Stand-in of the ESP32 core's I2S library, as the microphone code uses it.
#pragma once

#include "Arduino.h"

typedef enum { I2S_MODE_STD } i2s_mode_t;
typedef enum { I2S_DATA_BIT_WIDTH_32BIT = 32 } i2s_data_bit_width_t;
typedef enum { I2S_SLOT_MODE_MONO = 1 } i2s_slot_mode_t;
#define I2S_STD_SLOT_LEFT 1
#define I2S_STD_SLOT_RIGHT 2

class I2SClass : public Stream {
 public:
  void setPins(int8_t bclk, int8_t ws, int8_t dout, int8_t din);
  bool begin(i2s_mode_t mode, uint32_t rate, i2s_data_bit_width_t bits, i2s_slot_mode_t ch,
             int8_t slot_mask);
  bool end(void);
  size_t readBytes(char *buffer, size_t size);
  using Print::write;
  size_t write(uint8_t) override;
  int available() override;
  int read() override;
  int peek() override;
  void flush() override;
};
