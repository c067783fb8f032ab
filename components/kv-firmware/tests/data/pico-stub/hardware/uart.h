#pragma once
#include "pico/stdlib.h"
typedef struct uart_inst uart_inst_t;
extern uart_inst_t uart0_inst, uart1_inst;
#define uart0 (&uart0_inst)
#define uart1 (&uart1_inst)
uint uart_init(uart_inst_t *uart, uint baudrate);
void uart_set_hw_flow(uart_inst_t *uart, bool cts, bool rts);
void uart_puts(uart_inst_t *uart, const char *s);
bool uart_is_readable(uart_inst_t *uart);
char uart_getc(uart_inst_t *uart);
