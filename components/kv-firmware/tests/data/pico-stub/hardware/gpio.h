#pragma once
#include <stdbool.h>
#include "pico/stdlib.h"
enum gpio_function { GPIO_FUNC_SPI = 1, GPIO_FUNC_UART = 2, GPIO_FUNC_I2C = 3, GPIO_FUNC_PIO0 = 6 };
#define GPIO_OUT 1
#define GPIO_IN 0
void gpio_init(uint gpio);
void gpio_set_dir(uint gpio, bool out);
void gpio_put(uint gpio, bool value);
bool gpio_get(uint gpio);
void gpio_pull_up(uint gpio);
void gpio_pull_down(uint gpio);
void gpio_disable_pulls(uint gpio);
void gpio_set_function(uint gpio, enum gpio_function fn);
enum gpio_irq_level { GPIO_IRQ_EDGE_FALL = 4 };
typedef void (*gpio_irq_callback_t)(uint gpio, uint32_t event_mask);
void gpio_set_irq_enabled_with_callback(uint gpio, uint32_t event_mask, bool enabled,
                                        gpio_irq_callback_t callback);
