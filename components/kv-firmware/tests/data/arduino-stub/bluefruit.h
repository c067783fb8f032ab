// Stand-in of Adafruit's Bluefruit library, as the sketches advertise with it.
#pragma once

#include "Arduino.h"

#define BLE_GAP_ADV_FLAGS_LE_ONLY_GENERAL_DISC_MODE 0x06
#define BLE_GAP_ADV_TYPE_NONCONNECTABLE_NONSCANNABLE_UNDIRECTED 0x03

class BLEAdvertising {
 public:
  bool addFlags(uint8_t flags);
  bool addTxPower(void);
  bool addName(void);
  void setType(uint8_t type);
  void setInterval(uint16_t fast, uint16_t slow);
  bool start(uint16_t timeout);
};

class AdafruitBluefruit {
 public:
  bool begin(void);
  void autoConnLed(bool enabled);
  bool setTxPower(int8_t power);
  void setName(const char *name);
  BLEAdvertising Advertising;
};
extern AdafruitBluefruit Bluefruit;
