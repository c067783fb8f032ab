// The microcontroller families, their pin numbering and the STM32/CH32V003
// peripheral routing tables. The tables are constant data; every lookup
// returns views into them.
#include <array>
#include <string>

#include "kv-firmware/model.hpp"
#include "kv-model/text.hpp"

namespace kv_firmware {
namespace {

// clang-format off
// 16 options
constexpr SignalPin STM32F103_REMAPS_0[] = {{"TX", "PA9"}, {"RX", "PA10"}, {"CK", "PA8"}, {"CTS", "PA11"}, {"RTS", "PA12"}};
constexpr SignalPin STM32F103_REMAPS_1[] = {{"TX", "PB6"}, {"RX", "PB7"}, {"CK", "PA8"}, {"CTS", "PA11"}, {"RTS", "PA12"}};
constexpr SignalPin STM32F103_REMAPS_2[] = {{"CTS", "PA0"}, {"RTS", "PA1"}, {"TX", "PA2"}, {"RX", "PA3"}, {"CK", "PA4"}};
constexpr SignalPin STM32F103_REMAPS_3[] = {{"CTS", "PD3"}, {"RTS", "PD4"}, {"TX", "PD5"}, {"RX", "PD6"}, {"CK", "PD7"}};
constexpr SignalPin STM32F103_REMAPS_4[] = {{"TX", "PB10"}, {"RX", "PB11"}, {"CK", "PB12"}, {"CTS", "PB13"}, {"RTS", "PB14"}};
constexpr SignalPin STM32F103_REMAPS_5[] = {{"TX", "PC10"}, {"RX", "PC11"}, {"CK", "PC12"}, {"CTS", "PB13"}, {"RTS", "PB14"}};
constexpr SignalPin STM32F103_REMAPS_6[] = {{"TX", "PD8"}, {"RX", "PD9"}, {"CK", "PD10"}, {"CTS", "PD11"}, {"RTS", "PD12"}};
constexpr SignalPin STM32F103_REMAPS_7[] = {{"NSS", "PA4"}, {"SCK", "PA5"}, {"MISO", "PA6"}, {"MOSI", "PA7"}};
constexpr SignalPin STM32F103_REMAPS_8[] = {{"NSS", "PA15"}, {"SCK", "PB3"}, {"MISO", "PB4"}, {"MOSI", "PB5"}};
constexpr SignalPin STM32F103_REMAPS_9[] = {{"NSS", "PB12"}, {"SCK", "PB13"}, {"MISO", "PB14"}, {"MOSI", "PB15"}};
constexpr SignalPin STM32F103_REMAPS_10[] = {{"SCL", "PB6"}, {"SDA", "PB7"}, {"SMBA", "PB5"}};
constexpr SignalPin STM32F103_REMAPS_11[] = {{"SCL", "PB8"}, {"SDA", "PB9"}, {"SMBA", "PB5"}};
constexpr SignalPin STM32F103_REMAPS_12[] = {{"SCL", "PB10"}, {"SDA", "PB11"}, {"SMBA", "PB12"}};
constexpr SignalPin STM32F103_REMAPS_13[] = {{"RX", "PA11"}, {"TX", "PA12"}};
constexpr SignalPin STM32F103_REMAPS_14[] = {{"RX", "PB8"}, {"TX", "PB9"}};
constexpr SignalPin STM32F103_REMAPS_15[] = {{"RX", "PD0"}, {"TX", "PD1"}};
constexpr RemapOption STM32F103_REMAPS[] = {
    {"usart1", 0, STM32F103_REMAPS_0},
    {"usart1", 1, STM32F103_REMAPS_1},
    {"usart2", 0, STM32F103_REMAPS_2},
    {"usart2", 1, STM32F103_REMAPS_3},
    {"usart3", 0, STM32F103_REMAPS_4},
    {"usart3", 1, STM32F103_REMAPS_5},
    {"usart3", 3, STM32F103_REMAPS_6},
    {"spi1", 0, STM32F103_REMAPS_7},
    {"spi1", 1, STM32F103_REMAPS_8},
    {"spi2", 0, STM32F103_REMAPS_9},
    {"i2c1", 0, STM32F103_REMAPS_10},
    {"i2c1", 1, STM32F103_REMAPS_11},
    {"i2c2", 0, STM32F103_REMAPS_12},
    {"can1", 0, STM32F103_REMAPS_13},
    {"can1", 2, STM32F103_REMAPS_14},
    {"can1", 3, STM32F103_REMAPS_15},
};
// 9 options
constexpr SignalPin CH32V003_REMAPS_0[] = {{"TX", "PD5"}, {"RX", "PD6"}, {"CK", "PD4"}, {"CTS", "PD3"}, {"RTS", "PC2"}};
constexpr SignalPin CH32V003_REMAPS_1[] = {{"TX", "PD0"}, {"RX", "PD1"}, {"CK", "PD4"}, {"CTS", "PC3"}, {"RTS", "PC2"}};
constexpr SignalPin CH32V003_REMAPS_2[] = {{"TX", "PD6"}, {"RX", "PD5"}, {"CK", "PD7"}, {"CTS", "PC6"}, {"RTS", "PC7"}};
constexpr SignalPin CH32V003_REMAPS_3[] = {{"TX", "PC0"}, {"RX", "PC1"}, {"CK", "PC5"}, {"CTS", "PC6"}, {"RTS", "PC7"}};
constexpr SignalPin CH32V003_REMAPS_4[] = {{"SCL", "PC2"}, {"SDA", "PC1"}};
constexpr SignalPin CH32V003_REMAPS_5[] = {{"SCL", "PD1"}, {"SDA", "PD0"}};
constexpr SignalPin CH32V003_REMAPS_6[] = {{"SCL", "PC5"}, {"SDA", "PC6"}};
constexpr SignalPin CH32V003_REMAPS_7[] = {{"NSS", "PC1"}, {"SCK", "PC5"}, {"MISO", "PC7"}, {"MOSI", "PC6"}};
constexpr SignalPin CH32V003_REMAPS_8[] = {{"NSS", "PC0"}, {"SCK", "PC5"}, {"MISO", "PC7"}, {"MOSI", "PC6"}};
constexpr RemapOption CH32V003_REMAPS[] = {
    {"usart1", 0, CH32V003_REMAPS_0},
    {"usart1", 1, CH32V003_REMAPS_1},
    {"usart1", 2, CH32V003_REMAPS_2},
    {"usart1", 3, CH32V003_REMAPS_3},
    {"i2c1", 0, CH32V003_REMAPS_4},
    {"i2c1", 1, CH32V003_REMAPS_5},
    {"i2c1", 2, CH32V003_REMAPS_6},
    {"spi1", 0, CH32V003_REMAPS_7},
    {"spi1", 1, CH32V003_REMAPS_8},
};
// 61 pins
constexpr AfEntry STM32G431_AF_PA0[] = {{"usart2", "CTS", 7}};
constexpr AfEntry STM32G431_AF_PA1[] = {{"usart2", "DE", 7}, {"usart2", "RTS", 7}};
constexpr AfEntry STM32G431_AF_PA2[] = {{"usart2", "TX", 7}, {"lpuart1", "TX", 12}};
constexpr AfEntry STM32G431_AF_PA3[] = {{"usart2", "RX", 7}, {"lpuart1", "RX", 12}};
constexpr AfEntry STM32G431_AF_PA4[] = {{"spi1", "NSS", 5}, {"spi3", "NSS", 6}, {"usart2", "CK", 7}};
constexpr AfEntry STM32G431_AF_PA5[] = {{"spi1", "SCK", 5}};
constexpr AfEntry STM32G431_AF_PA6[] = {{"spi1", "MISO", 5}, {"lpuart1", "CTS", 12}};
constexpr AfEntry STM32G431_AF_PA7[] = {{"spi1", "MOSI", 5}};
constexpr AfEntry STM32G431_AF_PA8[] = {{"i2c3", "SCL", 2}, {"i2c2", "SDA", 4}, {"usart1", "CK", 7}};
constexpr AfEntry STM32G431_AF_PA9[] = {{"i2c3", "SMBA", 2}, {"i2c2", "SCL", 4}, {"usart1", "TX", 7}};
constexpr AfEntry STM32G431_AF_PA10[] = {{"i2c2", "SMBA", 4}, {"spi2", "MISO", 5}, {"usart1", "RX", 7}};
constexpr AfEntry STM32G431_AF_PA11[] = {{"spi2", "MOSI", 5}, {"usart1", "CTS", 7}, {"fdcan1", "RX", 9}};
constexpr AfEntry STM32G431_AF_PA12[] = {{"usart1", "DE", 7}, {"usart1", "RTS", 7}, {"fdcan1", "TX", 9}};
constexpr AfEntry STM32G431_AF_PA13[] = {{"i2c1", "SCL", 4}, {"usart3", "CTS", 7}};
constexpr AfEntry STM32G431_AF_PA14[] = {{"i2c1", "SDA", 4}, {"usart2", "TX", 7}};
constexpr AfEntry STM32G431_AF_PA15[] = {{"i2c1", "SCL", 4}, {"spi1", "NSS", 5}, {"spi3", "NSS", 6}, {"usart2", "RX", 7}, {"uart4", "DE", 8}, {"uart4", "RTS", 8}};
constexpr AfEntry STM32G431_AF_PB1[] = {{"lpuart1", "DE", 12}, {"lpuart1", "RTS", 12}};
constexpr AfEntry STM32G431_AF_PB2[] = {{"i2c3", "SMBA", 4}};
constexpr AfEntry STM32G431_AF_PB3[] = {{"spi1", "SCK", 5}, {"spi3", "SCK", 6}, {"usart2", "TX", 7}};
constexpr AfEntry STM32G431_AF_PB4[] = {{"spi1", "MISO", 5}, {"spi3", "MISO", 6}, {"usart2", "RX", 7}};
constexpr AfEntry STM32G431_AF_PB5[] = {{"i2c1", "SMBA", 4}, {"spi1", "MOSI", 5}, {"spi3", "MOSI", 6}, {"usart2", "CK", 7}, {"i2c3", "SDA", 8}};
constexpr AfEntry STM32G431_AF_PB6[] = {{"usart1", "TX", 7}};
constexpr AfEntry STM32G431_AF_PB7[] = {{"i2c1", "SDA", 4}, {"usart1", "RX", 7}, {"uart4", "CTS", 14}};
constexpr AfEntry STM32G431_AF_PB8[] = {{"i2c1", "SCL", 4}, {"usart3", "RX", 7}, {"fdcan1", "RX", 9}};
constexpr AfEntry STM32G431_AF_PB9[] = {{"i2c1", "SDA", 4}, {"usart3", "TX", 7}, {"fdcan1", "TX", 9}};
constexpr AfEntry STM32G431_AF_PB10[] = {{"usart3", "TX", 7}, {"lpuart1", "RX", 8}};
constexpr AfEntry STM32G431_AF_PB11[] = {{"usart3", "RX", 7}, {"lpuart1", "TX", 8}};
constexpr AfEntry STM32G431_AF_PB12[] = {{"i2c2", "SMBA", 4}, {"spi2", "NSS", 5}, {"usart3", "CK", 7}, {"lpuart1", "DE", 8}, {"lpuart1", "RTS", 8}};
constexpr AfEntry STM32G431_AF_PB13[] = {{"spi2", "SCK", 5}, {"usart3", "CTS", 7}, {"lpuart1", "CTS", 8}};
constexpr AfEntry STM32G431_AF_PB14[] = {{"spi2", "MISO", 5}, {"usart3", "DE", 7}, {"usart3", "RTS", 7}};
constexpr AfEntry STM32G431_AF_PB15[] = {{"spi2", "MOSI", 5}};
constexpr AfEntry STM32G431_AF_PC0[] = {{"lpuart1", "RX", 8}};
constexpr AfEntry STM32G431_AF_PC1[] = {{"lpuart1", "TX", 8}};
constexpr AfEntry STM32G431_AF_PC4[] = {{"i2c2", "SCL", 4}, {"usart1", "TX", 7}};
constexpr AfEntry STM32G431_AF_PC5[] = {{"usart1", "RX", 7}};
constexpr AfEntry STM32G431_AF_PC8[] = {{"i2c3", "SCL", 8}};
constexpr AfEntry STM32G431_AF_PC9[] = {{"i2c3", "SDA", 8}};
constexpr AfEntry STM32G431_AF_PC10[] = {{"uart4", "TX", 5}, {"spi3", "SCK", 6}, {"usart3", "TX", 7}};
constexpr AfEntry STM32G431_AF_PC11[] = {{"uart4", "RX", 5}, {"spi3", "MISO", 6}, {"usart3", "RX", 7}, {"i2c3", "SDA", 8}};
constexpr AfEntry STM32G431_AF_PC12[] = {{"spi3", "MOSI", 6}, {"usart3", "CK", 7}};
constexpr AfEntry STM32G431_AF_PD0[] = {{"fdcan1", "RX", 9}};
constexpr AfEntry STM32G431_AF_PD1[] = {{"fdcan1", "TX", 9}};
constexpr AfEntry STM32G431_AF_PD3[] = {{"usart2", "CTS", 7}};
constexpr AfEntry STM32G431_AF_PD4[] = {{"usart2", "DE", 7}, {"usart2", "RTS", 7}};
constexpr AfEntry STM32G431_AF_PD5[] = {{"usart2", "TX", 7}};
constexpr AfEntry STM32G431_AF_PD6[] = {{"usart2", "RX", 7}};
constexpr AfEntry STM32G431_AF_PD7[] = {{"usart2", "CK", 7}};
constexpr AfEntry STM32G431_AF_PD8[] = {{"usart3", "TX", 7}};
constexpr AfEntry STM32G431_AF_PD9[] = {{"usart3", "RX", 7}};
constexpr AfEntry STM32G431_AF_PD10[] = {{"usart3", "CK", 7}};
constexpr AfEntry STM32G431_AF_PD11[] = {{"usart3", "CTS", 7}};
constexpr AfEntry STM32G431_AF_PD12[] = {{"usart3", "DE", 7}, {"usart3", "RTS", 7}};
constexpr AfEntry STM32G431_AF_PD15[] = {{"spi2", "NSS", 6}};
constexpr AfEntry STM32G431_AF_PE0[] = {{"usart1", "TX", 7}};
constexpr AfEntry STM32G431_AF_PE1[] = {{"usart1", "RX", 7}};
constexpr AfEntry STM32G431_AF_PE15[] = {{"usart3", "RX", 7}};
constexpr AfEntry STM32G431_AF_PF0[] = {{"i2c2", "SDA", 4}, {"spi2", "NSS", 5}};
constexpr AfEntry STM32G431_AF_PF1[] = {{"spi2", "SCK", 5}};
constexpr AfEntry STM32G431_AF_PF2[] = {{"i2c2", "SMBA", 4}};
constexpr AfEntry STM32G431_AF_PF9[] = {{"spi2", "SCK", 5}};
constexpr AfEntry STM32G431_AF_PF10[] = {{"spi2", "SCK", 5}};
constexpr AfPin STM32G431_AF[] = {
    {"PA0", STM32G431_AF_PA0},
    {"PA1", STM32G431_AF_PA1},
    {"PA2", STM32G431_AF_PA2},
    {"PA3", STM32G431_AF_PA3},
    {"PA4", STM32G431_AF_PA4},
    {"PA5", STM32G431_AF_PA5},
    {"PA6", STM32G431_AF_PA6},
    {"PA7", STM32G431_AF_PA7},
    {"PA8", STM32G431_AF_PA8},
    {"PA9", STM32G431_AF_PA9},
    {"PA10", STM32G431_AF_PA10},
    {"PA11", STM32G431_AF_PA11},
    {"PA12", STM32G431_AF_PA12},
    {"PA13", STM32G431_AF_PA13},
    {"PA14", STM32G431_AF_PA14},
    {"PA15", STM32G431_AF_PA15},
    {"PB1", STM32G431_AF_PB1},
    {"PB2", STM32G431_AF_PB2},
    {"PB3", STM32G431_AF_PB3},
    {"PB4", STM32G431_AF_PB4},
    {"PB5", STM32G431_AF_PB5},
    {"PB6", STM32G431_AF_PB6},
    {"PB7", STM32G431_AF_PB7},
    {"PB8", STM32G431_AF_PB8},
    {"PB9", STM32G431_AF_PB9},
    {"PB10", STM32G431_AF_PB10},
    {"PB11", STM32G431_AF_PB11},
    {"PB12", STM32G431_AF_PB12},
    {"PB13", STM32G431_AF_PB13},
    {"PB14", STM32G431_AF_PB14},
    {"PB15", STM32G431_AF_PB15},
    {"PC0", STM32G431_AF_PC0},
    {"PC1", STM32G431_AF_PC1},
    {"PC4", STM32G431_AF_PC4},
    {"PC5", STM32G431_AF_PC5},
    {"PC8", STM32G431_AF_PC8},
    {"PC9", STM32G431_AF_PC9},
    {"PC10", STM32G431_AF_PC10},
    {"PC11", STM32G431_AF_PC11},
    {"PC12", STM32G431_AF_PC12},
    {"PD0", STM32G431_AF_PD0},
    {"PD1", STM32G431_AF_PD1},
    {"PD3", STM32G431_AF_PD3},
    {"PD4", STM32G431_AF_PD4},
    {"PD5", STM32G431_AF_PD5},
    {"PD6", STM32G431_AF_PD6},
    {"PD7", STM32G431_AF_PD7},
    {"PD8", STM32G431_AF_PD8},
    {"PD9", STM32G431_AF_PD9},
    {"PD10", STM32G431_AF_PD10},
    {"PD11", STM32G431_AF_PD11},
    {"PD12", STM32G431_AF_PD12},
    {"PD15", STM32G431_AF_PD15},
    {"PE0", STM32G431_AF_PE0},
    {"PE1", STM32G431_AF_PE1},
    {"PE15", STM32G431_AF_PE15},
    {"PF0", STM32G431_AF_PF0},
    {"PF1", STM32G431_AF_PF1},
    {"PF2", STM32G431_AF_PF2},
    {"PF9", STM32G431_AF_PF9},
    {"PF10", STM32G431_AF_PF10},
};
// 78 pins
constexpr AfEntry STM32G0B1_AF_PA0[] = {{"spi2", "SCK", 0}, {"usart2", "CTS", 1}, {"usart4", "TX", 4}};
constexpr AfEntry STM32G0B1_AF_PA1[] = {{"spi1", "SCK", 0}, {"usart2", "CK", 1}, {"usart2", "DE", 1}, {"usart2", "RTS", 1}, {"usart4", "RX", 4}, {"i2c1", "SMBA", 6}};
constexpr AfEntry STM32G0B1_AF_PA2[] = {{"spi1", "MOSI", 0}, {"usart2", "TX", 1}, {"lpuart1", "TX", 6}};
constexpr AfEntry STM32G0B1_AF_PA3[] = {{"spi2", "MISO", 0}, {"usart2", "RX", 1}, {"lpuart1", "RX", 6}};
constexpr AfEntry STM32G0B1_AF_PA4[] = {{"spi1", "NSS", 0}, {"spi2", "MOSI", 1}, {"usart6", "TX", 3}, {"spi3", "NSS", 9}};
constexpr AfEntry STM32G0B1_AF_PA5[] = {{"spi1", "SCK", 0}, {"usart6", "RX", 3}, {"usart3", "TX", 4}};
constexpr AfEntry STM32G0B1_AF_PA6[] = {{"spi1", "MISO", 0}, {"usart6", "CTS", 3}, {"usart3", "CTS", 4}, {"lpuart1", "CTS", 6}, {"i2c2", "SDA", 8}, {"i2c3", "SDA", 9}};
constexpr AfEntry STM32G0B1_AF_PA7[] = {{"spi1", "MOSI", 0}, {"usart6", "CK", 3}, {"usart6", "DE", 3}, {"usart6", "RTS", 3}, {"i2c2", "SCL", 8}, {"i2c3", "SCL", 9}};
constexpr AfEntry STM32G0B1_AF_PA8[] = {{"spi2", "NSS", 1}, {"i2c2", "SMBA", 8}};
constexpr AfEntry STM32G0B1_AF_PA9[] = {{"usart1", "TX", 1}, {"spi2", "MISO", 4}, {"i2c1", "SCL", 6}, {"i2c2", "SCL", 8}};
constexpr AfEntry STM32G0B1_AF_PA10[] = {{"spi2", "MOSI", 0}, {"usart1", "RX", 1}, {"i2c1", "SDA", 6}, {"i2c2", "SDA", 8}};
constexpr AfEntry STM32G0B1_AF_PA11[] = {{"spi1", "MISO", 0}, {"usart1", "CTS", 1}, {"fdcan1", "RX", 3}, {"i2c2", "SCL", 6}};
constexpr AfEntry STM32G0B1_AF_PA12[] = {{"spi1", "MOSI", 0}, {"usart1", "CK", 1}, {"usart1", "DE", 1}, {"usart1", "RTS", 1}, {"fdcan1", "TX", 3}, {"i2c2", "SDA", 6}};
constexpr AfEntry STM32G0B1_AF_PA13[] = {{"lpuart2", "RX", 10}};
constexpr AfEntry STM32G0B1_AF_PA14[] = {{"usart2", "TX", 1}, {"lpuart2", "TX", 10}};
constexpr AfEntry STM32G0B1_AF_PA15[] = {{"spi1", "NSS", 0}, {"usart2", "RX", 1}, {"usart4", "CK", 4}, {"usart4", "DE", 4}, {"usart4", "RTS", 4}, {"usart3", "CK", 5}, {"usart3", "DE", 5}, {"usart3", "RTS", 5}, {"i2c2", "SMBA", 8}, {"spi3", "NSS", 9}};
constexpr AfEntry STM32G0B1_AF_PB0[] = {{"spi1", "NSS", 0}, {"fdcan2", "RX", 3}, {"usart3", "RX", 4}, {"usart5", "TX", 8}, {"lpuart2", "CTS", 10}};
constexpr AfEntry STM32G0B1_AF_PB1[] = {{"fdcan2", "TX", 3}, {"usart3", "CK", 4}, {"usart3", "DE", 4}, {"usart3", "RTS", 4}, {"lpuart1", "DE", 6}, {"lpuart1", "RTS", 6}, {"usart5", "RX", 8}, {"lpuart2", "DE", 10}, {"lpuart2", "RTS", 10}};
constexpr AfEntry STM32G0B1_AF_PB2[] = {{"spi2", "MISO", 1}, {"usart3", "TX", 4}};
constexpr AfEntry STM32G0B1_AF_PB3[] = {{"spi1", "SCK", 0}, {"usart5", "TX", 3}, {"usart1", "CK", 4}, {"usart1", "DE", 4}, {"usart1", "RTS", 4}, {"i2c3", "SCL", 6}, {"i2c2", "SCL", 8}, {"spi3", "SCK", 9}};
constexpr AfEntry STM32G0B1_AF_PB4[] = {{"spi1", "MISO", 0}, {"usart5", "RX", 3}, {"usart1", "CTS", 4}, {"i2c3", "SDA", 6}, {"i2c2", "SDA", 8}, {"spi3", "MISO", 9}};
constexpr AfEntry STM32G0B1_AF_PB5[] = {{"spi1", "MOSI", 0}, {"fdcan2", "RX", 3}, {"i2c1", "SMBA", 6}, {"usart5", "CK", 8}, {"usart5", "DE", 8}, {"usart5", "RTS", 8}, {"spi3", "MOSI", 9}};
constexpr AfEntry STM32G0B1_AF_PB6[] = {{"usart1", "TX", 0}, {"fdcan2", "TX", 3}, {"spi2", "MISO", 4}, {"i2c1", "SCL", 6}, {"usart5", "CTS", 8}, {"lpuart2", "TX", 10}};
constexpr AfEntry STM32G0B1_AF_PB7[] = {{"usart1", "RX", 0}, {"spi2", "MOSI", 1}, {"usart4", "CTS", 4}, {"i2c1", "SDA", 6}, {"lpuart2", "RX", 10}};
constexpr AfEntry STM32G0B1_AF_PB8[] = {{"spi2", "SCK", 1}, {"fdcan1", "RX", 3}, {"usart3", "TX", 4}, {"i2c1", "SCL", 6}, {"usart6", "TX", 8}};
constexpr AfEntry STM32G0B1_AF_PB9[] = {{"fdcan1", "TX", 3}, {"usart3", "RX", 4}, {"spi2", "NSS", 5}, {"i2c1", "SDA", 6}, {"usart6", "RX", 8}};
constexpr AfEntry STM32G0B1_AF_PB10[] = {{"lpuart1", "RX", 1}, {"usart3", "TX", 4}, {"spi2", "SCK", 5}, {"i2c2", "SCL", 6}};
constexpr AfEntry STM32G0B1_AF_PB11[] = {{"spi2", "MOSI", 0}, {"lpuart1", "TX", 1}, {"usart3", "RX", 4}, {"i2c2", "SDA", 6}};
constexpr AfEntry STM32G0B1_AF_PB12[] = {{"spi2", "NSS", 0}, {"lpuart1", "DE", 1}, {"lpuart1", "RTS", 1}, {"fdcan2", "RX", 3}, {"i2c2", "SMBA", 8}};
constexpr AfEntry STM32G0B1_AF_PB13[] = {{"spi2", "SCK", 0}, {"lpuart1", "CTS", 1}, {"fdcan2", "TX", 3}, {"usart3", "CTS", 4}, {"i2c2", "SCL", 6}};
constexpr AfEntry STM32G0B1_AF_PB14[] = {{"spi2", "MISO", 0}, {"usart3", "CK", 4}, {"usart3", "DE", 4}, {"usart3", "RTS", 4}, {"i2c2", "SDA", 6}, {"usart6", "CK", 8}, {"usart6", "DE", 8}, {"usart6", "RTS", 8}};
constexpr AfEntry STM32G0B1_AF_PB15[] = {{"spi2", "MOSI", 0}, {"usart6", "CTS", 8}};
constexpr AfEntry STM32G0B1_AF_PC0[] = {{"lpuart1", "RX", 1}, {"lpuart2", "TX", 3}, {"usart6", "TX", 4}, {"i2c3", "SCL", 6}};
constexpr AfEntry STM32G0B1_AF_PC1[] = {{"lpuart1", "TX", 1}, {"lpuart2", "RX", 3}, {"usart6", "RX", 4}, {"i2c3", "SDA", 6}};
constexpr AfEntry STM32G0B1_AF_PC2[] = {{"spi2", "MISO", 1}, {"fdcan2", "RX", 3}};
constexpr AfEntry STM32G0B1_AF_PC3[] = {{"spi2", "MOSI", 1}, {"fdcan2", "TX", 3}};
constexpr AfEntry STM32G0B1_AF_PC4[] = {{"usart3", "TX", 0}, {"usart1", "TX", 1}, {"fdcan1", "RX", 3}};
constexpr AfEntry STM32G0B1_AF_PC5[] = {{"usart3", "RX", 0}, {"usart1", "RX", 1}, {"fdcan1", "TX", 3}};
constexpr AfEntry STM32G0B1_AF_PC6[] = {{"lpuart2", "TX", 3}};
constexpr AfEntry STM32G0B1_AF_PC7[] = {{"lpuart2", "RX", 3}};
constexpr AfEntry STM32G0B1_AF_PC8[] = {{"lpuart2", "CTS", 3}};
constexpr AfEntry STM32G0B1_AF_PC9[] = {{"lpuart2", "DE", 3}, {"lpuart2", "RTS", 3}};
constexpr AfEntry STM32G0B1_AF_PC10[] = {{"usart3", "TX", 0}, {"usart4", "TX", 1}, {"spi3", "SCK", 4}};
constexpr AfEntry STM32G0B1_AF_PC11[] = {{"usart3", "RX", 0}, {"usart4", "RX", 1}, {"spi3", "MISO", 4}};
constexpr AfEntry STM32G0B1_AF_PC12[] = {{"usart5", "TX", 3}, {"spi3", "MOSI", 4}};
constexpr AfEntry STM32G0B1_AF_PD0[] = {{"spi2", "NSS", 1}, {"fdcan1", "RX", 3}};
constexpr AfEntry STM32G0B1_AF_PD1[] = {{"spi2", "SCK", 1}, {"fdcan1", "TX", 3}};
constexpr AfEntry STM32G0B1_AF_PD2[] = {{"usart3", "CK", 0}, {"usart3", "DE", 0}, {"usart3", "RTS", 0}, {"usart5", "RX", 3}};
constexpr AfEntry STM32G0B1_AF_PD3[] = {{"usart2", "CTS", 0}, {"spi2", "MISO", 1}, {"usart5", "TX", 3}};
constexpr AfEntry STM32G0B1_AF_PD4[] = {{"usart2", "CK", 0}, {"usart2", "DE", 0}, {"usart2", "RTS", 0}, {"spi2", "MOSI", 1}, {"usart5", "CK", 3}, {"usart5", "DE", 3}, {"usart5", "RTS", 3}};
constexpr AfEntry STM32G0B1_AF_PD5[] = {{"usart2", "TX", 0}, {"spi1", "MISO", 1}, {"usart5", "CTS", 3}};
constexpr AfEntry STM32G0B1_AF_PD6[] = {{"usart2", "RX", 0}, {"spi1", "MOSI", 1}};
constexpr AfEntry STM32G0B1_AF_PD8[] = {{"usart3", "TX", 0}, {"spi1", "SCK", 1}};
constexpr AfEntry STM32G0B1_AF_PD9[] = {{"usart3", "RX", 0}, {"spi1", "NSS", 1}};
constexpr AfEntry STM32G0B1_AF_PD11[] = {{"usart3", "CTS", 0}};
constexpr AfEntry STM32G0B1_AF_PD12[] = {{"usart3", "CK", 0}, {"usart3", "DE", 0}, {"usart3", "RTS", 0}, {"fdcan1", "RX", 3}};
constexpr AfEntry STM32G0B1_AF_PD13[] = {{"fdcan1", "TX", 3}};
constexpr AfEntry STM32G0B1_AF_PD14[] = {{"lpuart2", "CTS", 1}, {"fdcan2", "RX", 3}};
constexpr AfEntry STM32G0B1_AF_PD15[] = {{"lpuart2", "DE", 1}, {"lpuart2", "RTS", 1}, {"fdcan2", "TX", 3}};
constexpr AfEntry STM32G0B1_AF_PE7[] = {{"usart5", "CK", 3}, {"usart5", "DE", 3}, {"usart5", "RTS", 3}};
constexpr AfEntry STM32G0B1_AF_PE8[] = {{"usart4", "TX", 0}};
constexpr AfEntry STM32G0B1_AF_PE9[] = {{"usart4", "RX", 0}};
constexpr AfEntry STM32G0B1_AF_PE10[] = {{"usart5", "TX", 3}};
constexpr AfEntry STM32G0B1_AF_PE11[] = {{"usart5", "RX", 3}};
constexpr AfEntry STM32G0B1_AF_PE12[] = {{"spi1", "NSS", 0}};
constexpr AfEntry STM32G0B1_AF_PE13[] = {{"spi1", "SCK", 0}};
constexpr AfEntry STM32G0B1_AF_PE14[] = {{"spi1", "MISO", 0}};
constexpr AfEntry STM32G0B1_AF_PE15[] = {{"spi1", "MOSI", 0}};
constexpr AfEntry STM32G0B1_AF_PF2[] = {{"lpuart2", "TX", 1}, {"lpuart2", "DE", 3}, {"lpuart2", "RTS", 3}};
constexpr AfEntry STM32G0B1_AF_PF3[] = {{"lpuart2", "RX", 1}, {"usart6", "CK", 3}, {"usart6", "DE", 3}, {"usart6", "RTS", 3}};
constexpr AfEntry STM32G0B1_AF_PF4[] = {{"lpuart1", "TX", 1}};
constexpr AfEntry STM32G0B1_AF_PF5[] = {{"lpuart1", "RX", 1}};
constexpr AfEntry STM32G0B1_AF_PF6[] = {{"lpuart1", "DE", 1}, {"lpuart1", "RTS", 1}};
constexpr AfEntry STM32G0B1_AF_PF7[] = {{"lpuart1", "CTS", 1}, {"usart5", "CTS", 3}};
constexpr AfEntry STM32G0B1_AF_PF9[] = {{"usart6", "TX", 3}};
constexpr AfEntry STM32G0B1_AF_PF10[] = {{"usart6", "RX", 3}};
constexpr AfEntry STM32G0B1_AF_PF11[] = {{"usart6", "CK", 3}, {"usart6", "DE", 3}, {"usart6", "RTS", 3}};
constexpr AfEntry STM32G0B1_AF_PF12[] = {{"usart6", "CTS", 3}};
constexpr AfPin STM32G0B1_AF[] = {
    {"PA0", STM32G0B1_AF_PA0},
    {"PA1", STM32G0B1_AF_PA1},
    {"PA2", STM32G0B1_AF_PA2},
    {"PA3", STM32G0B1_AF_PA3},
    {"PA4", STM32G0B1_AF_PA4},
    {"PA5", STM32G0B1_AF_PA5},
    {"PA6", STM32G0B1_AF_PA6},
    {"PA7", STM32G0B1_AF_PA7},
    {"PA8", STM32G0B1_AF_PA8},
    {"PA9", STM32G0B1_AF_PA9},
    {"PA10", STM32G0B1_AF_PA10},
    {"PA11", STM32G0B1_AF_PA11},
    {"PA12", STM32G0B1_AF_PA12},
    {"PA13", STM32G0B1_AF_PA13},
    {"PA14", STM32G0B1_AF_PA14},
    {"PA15", STM32G0B1_AF_PA15},
    {"PB0", STM32G0B1_AF_PB0},
    {"PB1", STM32G0B1_AF_PB1},
    {"PB2", STM32G0B1_AF_PB2},
    {"PB3", STM32G0B1_AF_PB3},
    {"PB4", STM32G0B1_AF_PB4},
    {"PB5", STM32G0B1_AF_PB5},
    {"PB6", STM32G0B1_AF_PB6},
    {"PB7", STM32G0B1_AF_PB7},
    {"PB8", STM32G0B1_AF_PB8},
    {"PB9", STM32G0B1_AF_PB9},
    {"PB10", STM32G0B1_AF_PB10},
    {"PB11", STM32G0B1_AF_PB11},
    {"PB12", STM32G0B1_AF_PB12},
    {"PB13", STM32G0B1_AF_PB13},
    {"PB14", STM32G0B1_AF_PB14},
    {"PB15", STM32G0B1_AF_PB15},
    {"PC0", STM32G0B1_AF_PC0},
    {"PC1", STM32G0B1_AF_PC1},
    {"PC2", STM32G0B1_AF_PC2},
    {"PC3", STM32G0B1_AF_PC3},
    {"PC4", STM32G0B1_AF_PC4},
    {"PC5", STM32G0B1_AF_PC5},
    {"PC6", STM32G0B1_AF_PC6},
    {"PC7", STM32G0B1_AF_PC7},
    {"PC8", STM32G0B1_AF_PC8},
    {"PC9", STM32G0B1_AF_PC9},
    {"PC10", STM32G0B1_AF_PC10},
    {"PC11", STM32G0B1_AF_PC11},
    {"PC12", STM32G0B1_AF_PC12},
    {"PD0", STM32G0B1_AF_PD0},
    {"PD1", STM32G0B1_AF_PD1},
    {"PD2", STM32G0B1_AF_PD2},
    {"PD3", STM32G0B1_AF_PD3},
    {"PD4", STM32G0B1_AF_PD4},
    {"PD5", STM32G0B1_AF_PD5},
    {"PD6", STM32G0B1_AF_PD6},
    {"PD8", STM32G0B1_AF_PD8},
    {"PD9", STM32G0B1_AF_PD9},
    {"PD11", STM32G0B1_AF_PD11},
    {"PD12", STM32G0B1_AF_PD12},
    {"PD13", STM32G0B1_AF_PD13},
    {"PD14", STM32G0B1_AF_PD14},
    {"PD15", STM32G0B1_AF_PD15},
    {"PE7", STM32G0B1_AF_PE7},
    {"PE8", STM32G0B1_AF_PE8},
    {"PE9", STM32G0B1_AF_PE9},
    {"PE10", STM32G0B1_AF_PE10},
    {"PE11", STM32G0B1_AF_PE11},
    {"PE12", STM32G0B1_AF_PE12},
    {"PE13", STM32G0B1_AF_PE13},
    {"PE14", STM32G0B1_AF_PE14},
    {"PE15", STM32G0B1_AF_PE15},
    {"PF2", STM32G0B1_AF_PF2},
    {"PF3", STM32G0B1_AF_PF3},
    {"PF4", STM32G0B1_AF_PF4},
    {"PF5", STM32G0B1_AF_PF5},
    {"PF6", STM32G0B1_AF_PF6},
    {"PF7", STM32G0B1_AF_PF7},
    {"PF9", STM32G0B1_AF_PF9},
    {"PF10", STM32G0B1_AF_PF10},
    {"PF11", STM32G0B1_AF_PF11},
    {"PF12", STM32G0B1_AF_PF12},
};
// clang-format on

bool begins(std::string_view lower_id, std::string_view start) {
  return lower_id.starts_with(start);
}

// "GPIO12", "IO7": the prefix, then one or two digits and nothing else.
std::optional<std::uint32_t> numbered(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  const auto digits = name.substr(prefix.size());
  if (digits.empty() || digits.size() > 2) return std::nullopt;
  std::uint32_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return n;
}

std::optional<std::uint32_t> below(std::optional<std::uint32_t> n, std::uint32_t limit) {
  if (n && *n < limit) return n;
  return std::nullopt;
}

std::optional<std::uint32_t> esp32_number(std::string_view name, std::uint32_t tx, std::uint32_t rx,
                                          std::uint32_t limit) {
  if (name == "TXD0" || name == "U0TXD") return tx;
  if (name == "RXD0" || name == "U0RXD") return rx;
  if (auto n = below(numbered(name, "GPIO"), limit)) return n;
  return below(numbered(name, "IO"), limit);
}

// The Arduino numbers of the ATmega32U4's port pins.
std::optional<std::uint32_t> atmega32u4_number(PortPin p) {
  struct Row {
    char port;
    std::uint32_t pin;
    std::uint32_t number;
  };
  static constexpr std::array<Row, 24> rows{{
      {'B', 0, 17}, {'B', 1, 15}, {'B', 2, 16}, {'B', 3, 14}, {'B', 4, 8},  {'B', 5, 9},
      {'B', 6, 10}, {'B', 7, 11}, {'C', 6, 5},  {'C', 7, 13}, {'D', 0, 3},  {'D', 1, 2},
      {'D', 2, 0},  {'D', 3, 1},  {'D', 4, 4},  {'D', 5, 30}, {'D', 6, 12}, {'D', 7, 6},
      {'E', 6, 7},  {'F', 0, 23}, {'F', 1, 22}, {'F', 4, 21}, {'F', 5, 20}, {'F', 6, 19},
  }};
  if (p.port == 'F' && p.number == 7) return 18;
  for (const auto& r : rows) {
    if (r.port == p.port && r.pin == p.number) return r.number;
  }
  return std::nullopt;
}

}  // namespace

McuFamily mcu_from_part_id(std::string_view part_id) {
  if (part_id.size() <= 5) return McuFamily::Unknown;
  const std::string id = kv_model::ascii_lower(part_id);
  if (begins(id, "rp2040")) return McuFamily::Rp2040;
  if (begins(id, "rp2350") || begins(id, "rp2354")) return McuFamily::Rp2350;
  if (begins(id, "esp32-s3") || begins(id, "esp32s3")) return McuFamily::Esp32S3;
  if (begins(id, "esp32-c3") || begins(id, "esp32c3")) return McuFamily::Esp32C3;
  if (begins(id, "atmega328p") && !begins(id, "atmega328pb")) return McuFamily::Atmega328p;
  if (begins(id, "atmega32u4")) return McuFamily::Atmega32u4;
  if (begins(id, "attiny85") || begins(id, "attiny45") || begins(id, "attiny25")) {
    return McuFamily::Attiny85;
  }
  if (begins(id, "stm32g4")) return McuFamily::Stm32g4;
  if (begins(id, "stm32g0")) return McuFamily::Stm32g0;
  if (begins(id, "stm32f1")) return McuFamily::Stm32f1;
  if (begins(id, "ch32v003")) return McuFamily::Ch32v003;
  if (begins(id, "e73-2g4m04s1")) return McuFamily::Nrf52832;
  return McuFamily::Unknown;
}

std::optional<std::uint32_t> pin_number(McuFamily family, std::string_view pin_name) {
  const std::string name = kv_model::ascii_upper(pin_name);
  const auto port = split_port_pin(name);
  switch (family) {
    case McuFamily::Rp2040:
      return below(numbered(name, "GPIO"), 30);
    case McuFamily::Rp2350:
      return below(numbered(name, "GPIO"), 48);
    case McuFamily::Esp32S3:
      return esp32_number(name, 43, 44, 49);
    case McuFamily::Esp32C3:
      return esp32_number(name, 21, 20, 22);
    case McuFamily::Atmega328p:
      if (name == "ADC6") return 20;
      if (name == "ADC7") return 21;
      if (!port) return std::nullopt;
      if (port->port == 'D' && port->number <= 7) return port->number;
      if (port->port == 'B' && port->number <= 5) return 8 + port->number;
      if (port->port == 'C' && port->number <= 5) return 14 + port->number;
      return std::nullopt;
    case McuFamily::Atmega32u4:
      if (!port) return std::nullopt;
      return atmega32u4_number(*port);
    case McuFamily::Attiny85:
      if (port && port->port == 'B' && port->number <= 4) return port->number;
      return std::nullopt;
    case McuFamily::Stm32g4:
    case McuFamily::Stm32g0:
    case McuFamily::Stm32f1:
      if (auto p = parse_port_pin_name(name)) return p->number;
      return std::nullopt;
    case McuFamily::Ch32v003:
      if (!port) return std::nullopt;
      if (port->port == 'A' && (port->number == 1 || port->number == 2)) return port->number;
      if (port->port == 'C' && port->number <= 7) return 32 + port->number;
      if (port->port == 'D' && port->number <= 7) return 48 + port->number;
      return std::nullopt;
    case McuFamily::Nrf52832:
      if (auto n = below(numbered(name, "P0."), 32)) return n;
      return below(numbered(name, "P0_"), 32);
    case McuFamily::Unknown:
      return std::nullopt;
  }
  return std::nullopt;
}

std::string port_pin_name(McuFamily family, std::optional<char> port, std::uint32_t n) {
  switch (family) {
    case McuFamily::Atmega328p:
      return n < 14 ? "D" + std::to_string(n) : "A" + std::to_string(n - 14);
    case McuFamily::Atmega32u4:
      return (n >= 18 && n <= 23) ? "A" + std::to_string(n - 18) : "D" + std::to_string(n);
    case McuFamily::Attiny85:
      return "PB" + std::to_string(n);
    case McuFamily::Ch32v003: {
      // Past port Z the letter would leave the alphabet; such numbers are no
      // CH32V003 pin, so they keep the plain GPIO form.
      if (n / 16 >= 26) return "GPIO" + std::to_string(n);
      std::string name = "P";
      name.push_back(static_cast<char>('A' + n / 16));
      return name + std::to_string(n % 16);
    }
    case McuFamily::Nrf52832:
      return (n < 10 ? "P0.0" : "P0.") + std::to_string(n);
    default:
      if (port) return std::string("P") + *port + std::to_string(n);
      return "GPIO" + std::to_string(n);
  }
}

bool is_ch32v003(std::string_view part_id) {
  return kv_model::ascii_lower(part_id).starts_with("ch32v003");
}

std::span<const RemapOption> remap_table(std::string_view part_id) {
  const std::string id = kv_model::ascii_lower(part_id);
  if (id.starts_with("stm32f103")) return STM32F103_REMAPS;
  if (id.starts_with("ch32v003")) return CH32V003_REMAPS;
  return {};
}

std::optional<std::uint8_t> remap_option_for(std::string_view part_id, std::string_view peripheral,
                                             std::span<const SignalPin> pairs) {
  for (const auto& entry : remap_table(part_id)) {
    if (!kv_model::ascii_equal_ignoring_case(entry.peripheral, peripheral)) continue;
    bool all = true;
    for (const auto& want : pairs) {
      bool found = false;
      for (const auto& own : entry.pins) {
        found = found || (kv_model::ascii_equal_ignoring_case(own.signal, want.signal) &&
                          kv_model::ascii_equal_ignoring_case(own.pin, want.pin));
      }
      all = all && found;
    }
    if (all) return entry.option;
  }
  return std::nullopt;
}

bool remap_has_pin(std::string_view part_id, std::string_view pin, std::string_view peripheral,
                   std::string_view signal) {
  const SignalPin pair{signal, pin};
  return remap_option_for(part_id, peripheral, std::span(&pair, 1)).has_value();
}

std::optional<std::string> afio_remap_lines(std::string_view part_id, std::string_view peripheral,
                                            std::uint8_t option) {
  if (is_ch32v003(part_id)) {
    const std::string p = kv_model::ascii_lower(peripheral);
    std::string_view constant;
    if (p == "i2c1" && option == 1) constant = "AFIO_PCFR1_I2C1_REMAP";
    if (p == "i2c1" && option == 2) constant = "AFIO_PCFR1_I2C1_REMAP | (1u << 22)";
    if (p == "spi1" && option == 1) constant = "AFIO_PCFR1_SPI1_REMAP";
    if (p == "usart1" && option == 1) constant = "AFIO_PCFR1_USART1_REMAP";
    if (p == "usart1" && option == 2) constant = "AFIO_PCFR1_USART1_REMAP_1";
    if (p == "usart1" && option == 3) {
      constant = "AFIO_PCFR1_USART1_REMAP | AFIO_PCFR1_USART1_REMAP_1";
    }
    if (constant.empty()) return std::nullopt;
    return "AFIO->PCFR1 |= " + std::string(constant);
  }
  const std::string p = kv_model::ascii_upper(peripheral);
  if (option == 0) return std::nullopt;
  if (p == "CAN1" && (option == 2 || option == 3)) {
    return "__HAL_AFIO_REMAP_CAN1_" + std::to_string(option) + "()";
  }
  if (option == 1) {
    if (p == "USART3") return std::string("__HAL_AFIO_REMAP_USART3_PARTIAL()");
    return "__HAL_AFIO_REMAP_" + p + "_ENABLE()";
  }
  if (option == 3 && p == "USART3") return std::string("__HAL_AFIO_REMAP_USART3_ENABLE()");
  return std::nullopt;
}

std::span<const AfPin> stm32_af_table(std::string_view part_id) {
  const std::string id = kv_model::ascii_lower(part_id);
  if (id.starts_with("stm32g431") || id.starts_with("stm32g441")) return STM32G431_AF;
  if (id.starts_with("stm32g0b1")) return STM32G0B1_AF;
  return {};
}

std::optional<std::uint8_t> stm32_af_number(std::string_view part_id, std::string_view pin,
                                            std::string_view peripheral, std::string_view signal) {
  const auto cut = signal.find('_');
  const std::string_view base = cut == std::string_view::npos ? signal : signal.substr(0, cut);
  for (const auto& row : stm32_af_table(part_id)) {
    if (!kv_model::ascii_equal_ignoring_case(row.pin, pin)) continue;
    for (const auto& e : row.entries) {
      if (kv_model::ascii_equal_ignoring_case(e.peripheral, peripheral) &&
          kv_model::ascii_equal_ignoring_case(e.signal, base)) {
        return e.af;
      }
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::string af_macro_name(std::string_view peripheral, std::uint8_t af) {
  return "GPIO_AF" + std::to_string(af) + "_" + kv_model::ascii_upper(peripheral);
}

}  // namespace kv_firmware
