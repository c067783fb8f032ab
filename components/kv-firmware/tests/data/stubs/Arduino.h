// The few names of the Arduino core API a generated pin header uses.
#pragma once
#include <stdint.h>
#define HIGH 0x1
#define LOW 0x0
