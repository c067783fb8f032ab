// Stand-in declarations of the Arduino core API the generated sketches use,
// written from the cores' documented interfaces, so that the sketches go
// through a compiler's syntax and type checks without a core installed. The
// per-core members exist only under the core's architecture macro.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <math.h>
#include <string.h>

#ifdef __AVR__
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/pgmspace.h>
#endif

#ifdef __AVR__
// The cores' names of the analog inputs.
static const uint8_t A0 = 14, A1 = 15, A2 = 16, A3 = 17, A4 = 18, A5 = 19, A6 = 20, A7 = 21,
                     A8 = 22, A9 = 23, A10 = 24, A11 = 25;
#endif

#define HIGH 0x1
#define LOW 0x0
#define INPUT 0x0
#define OUTPUT 0x1
#define INPUT_PULLUP 0x2
#if !defined(__AVR__)
#define INPUT_PULLDOWN 0x3
#endif
#define HEX 16
#define DEC 10

void pinMode(uint8_t pin, uint8_t mode);
void digitalWrite(uint8_t pin, uint8_t value);
int digitalRead(uint8_t pin);
int analogRead(uint8_t pin);
void analogReadResolution(int bits);
#if defined(ARDUINO_ARCH_ESP32)
uint32_t analogReadMilliVolts(uint8_t pin);
void rgbLedWrite(uint8_t pin, uint8_t red, uint8_t green, uint8_t blue);
#endif
unsigned long millis(void);
unsigned long micros(void);
void delay(unsigned long ms);
void delayMicroseconds(unsigned int us);
void noInterrupts(void);
void interrupts(void);

#if defined(ARDUINO_ARCH_ESP32)
// FreeRTOS, which the ESP32 core's Arduino.h brings in.
typedef int BaseType_t;
#define pdTRUE 1
#define pdFALSE 0
typedef struct QueueDefinition *QueueHandle_t;
QueueHandle_t xQueueCreate(uint32_t length, uint32_t item_size);
BaseType_t xQueueSendFromISR(QueueHandle_t queue, const void *item, BaseType_t *woken);
BaseType_t xQueueReceive(QueueHandle_t queue, void *item, uint32_t ticks);
typedef struct {
  uint32_t owner, count;
} portMUX_TYPE;
#define portMUX_INITIALIZER_UNLOCKED {0, 0}
void portENTER_CRITICAL(portMUX_TYPE *mux);
void portEXIT_CRITICAL(portMUX_TYPE *mux);
void portENTER_CRITICAL_ISR(portMUX_TYPE *mux);
void portEXIT_CRITICAL_ISR(portMUX_TYPE *mux);
#endif

class __FlashStringHelper;
#ifdef __AVR__
#define F(text) (reinterpret_cast<const __FlashStringHelper *>(PSTR(text)))
#else
#define F(text) (reinterpret_cast<const __FlashStringHelper *>(text))
#endif

class Print {
 public:
  virtual ~Print() {}
  virtual size_t write(uint8_t) = 0;
  size_t write(const uint8_t *buffer, size_t size);
  size_t print(const __FlashStringHelper *);
  size_t print(const char *);
  size_t print(unsigned char, int = DEC);
  size_t print(int, int = DEC);
  size_t print(unsigned int, int = DEC);
  size_t print(long, int = DEC);
  size_t print(unsigned long, int = DEC);
  size_t print(double, int = 2);
  size_t println(const __FlashStringHelper *);
  size_t println(const char *);
  size_t println(void);
};

class Stream : public Print {
 public:
  virtual int available() = 0;
  virtual int read() = 0;
  virtual int peek() = 0;
  virtual void flush() = 0;
};

class HardwareSerial : public Stream {
 public:
  void begin(unsigned long baud);
#if defined(ARDUINO_ARCH_ESP32)
  void begin(unsigned long baud, uint32_t config, int8_t rx, int8_t tx);
#endif
#if defined(ARDUINO_ARCH_RP2040)
  bool setTX(uint8_t pin);
  bool setRX(uint8_t pin);
#endif
#if defined(ARDUINO_ARCH_NRF52)
  void setPins(uint8_t rx, uint8_t tx);
#endif
  using Print::write;
  size_t write(uint8_t) override;
  int available() override;
  int read() override;
  int peek() override;
  void flush() override;
  explicit operator bool() const;
};
#if defined(ARDUINO_ARCH_ESP32)
#define SERIAL_8N1 0x800001c
#endif

extern HardwareSerial Serial;
#if defined(ARDUINO_ARCH_ESP32)
extern HardwareSerial Serial0;
#endif
#if !defined(__AVR_ATmega328P__) && !defined(__AVR_ATtiny85__)
extern HardwareSerial Serial1;
#endif
#if defined(ARDUINO_ARCH_RP2040) || defined(ARDUINO_ARCH_ESP32)
extern HardwareSerial Serial2;
#endif
