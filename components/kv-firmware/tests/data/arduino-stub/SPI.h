// Stand-in of the Arduino SPI library, as the generated sketches use it.
#pragma once

#include "Arduino.h"

#define MSBFIRST 1
#define SPI_MODE0 0x00
#define SPI_MODE3 0x0C

class SPISettings {
 public:
  SPISettings(uint32_t clock, uint8_t bitOrder, uint8_t dataMode);
};

class SPIClass {
 public:
  void begin();
#if defined(ARDUINO_ARCH_ESP32)
  void begin(int8_t sck, int8_t miso, int8_t mosi);
#endif
#if defined(ARDUINO_ARCH_RP2040)
  bool setRX(uint8_t pin);
  bool setTX(uint8_t pin);
  bool setSCK(uint8_t pin);
#endif
#if defined(ARDUINO_ARCH_NRF52)
  void setPins(uint8_t miso, uint8_t sck, uint8_t mosi);
#endif
  void beginTransaction(SPISettings settings);
  uint8_t transfer(uint8_t data);
  void endTransaction(void);
};

extern SPIClass SPI;
#if defined(ARDUINO_ARCH_RP2040)
extern SPIClass SPI1;
#endif
