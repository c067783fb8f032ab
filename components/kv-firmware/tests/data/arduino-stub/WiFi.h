// Stand-in of the ESP32 core's WiFi object, as the self-test's radio check uses it.
#pragma once

#include "Arduino.h"

#define WIFI_OFF 0
#define WIFI_STA 1

class WiFiClass {
 public:
  bool mode(int mode);
  int16_t scanNetworks(void);
  int32_t RSSI(uint8_t index);
  void scanDelete(void);
};
extern WiFiClass WiFi;
