// A stand-in for ch32fun's start-up code: a reset entry that runs main(), and empty bodies for the
// calls the generated sources make. It only has to link.
#include <stdio.h>
#include <string.h>

#include "ch32v003fun.h"

int main(void);

// ch32fun brings its own printf, which ends in _write(); here it prints nothing.
int printf(const char *format, ...) {
    (void)format;
    return 0;
}

// ch32fun has its own memcpy and memset, which the compiler calls for structure copies.
void *memcpy(void *to, const void *from, size_t n) {
    unsigned char *d = to;
    const unsigned char *s = from;
    while (n-- > 0) {
        *d++ = *s++;
    }
    return to;
}

void *memset(void *to, int c, size_t n) {
    unsigned char *d = to;
    while (n-- > 0) {
        *d++ = (unsigned char)c;
    }
    return to;
}

void funGpioInitAll(void) {
}

void funPinMode(uint32_t pin, uint32_t mode) {
    (void)pin;
    (void)mode;
}

void funDigitalWrite(uint32_t pin, uint32_t value) {
    (void)pin;
    (void)value;
}

uint32_t funDigitalRead(uint32_t pin) {
    (void)pin;
    return 0;
}

void Delay_Us(uint32_t n) {
    (void)n;
}

void Delay_Ms(uint32_t n) {
    (void)n;
}

void SystemInit(void) {
}

__attribute__((weak)) int _write(int fd, const char *buf, int size) {
    (void)fd;
    (void)buf;
    return size;
}

__attribute__((section(".init"), naked, noreturn)) void _start(void) {
    __asm__ volatile("la sp, _eusrstack\n"
                     "call main\n"
                     "1: j 1b\n");
}
