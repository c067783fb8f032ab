// Stand-in of the Arduino Wire library's TwoWire, as the generated sketches use it.
#pragma once

#include "Arduino.h"

class TwoWire : public Stream {
 public:
  void begin();
#if defined(ARDUINO_ARCH_ESP32)
  bool begin(int sda, int scl);
#endif
#if defined(ARDUINO_ARCH_RP2040)
  bool setSDA(uint8_t pin);
  bool setSCL(uint8_t pin);
#endif
#if defined(ARDUINO_ARCH_NRF52)
  void setPins(uint8_t sda, uint8_t scl);
#endif
#if defined(__AVR__)
#define WIRE_HAS_TIMEOUT
  void setWireTimeout(uint32_t timeout, bool reset);
#endif
  void beginTransmission(uint8_t address);
  uint8_t endTransmission(bool stop);
  uint8_t endTransmission(void);
  uint8_t requestFrom(uint8_t address, uint8_t quantity);
  using Print::write;
  size_t write(uint8_t) override;
  size_t write(const uint8_t *data, size_t length);
  int available() override;
  int read() override;
  int peek() override;
  void flush() override;
};

extern TwoWire Wire;
#if defined(ARDUINO_ARCH_RP2040) || defined(ARDUINO_ARCH_ESP32) || defined(ARDUINO_ARCH_NRF52)
extern TwoWire Wire1;
#endif
