/*
 * mcp2515.h: a small driver for Microchip's MCP2515 stand-alone CAN controller, written by Korvane
 * from the MCP2515 Family Data Sheet (DS20001801K): reset, bit timing, normal mode, sending and
 * receiving classic CAN 2.0B frames, and the INT pin.
 *
 * This file is yours: you may use, copy, modify and distribute it for any purpose, with or without
 * changes and without keeping this notice. It is provided as is, without warranty of any kind.
 *
 * The driver talks to the chip through three functions the board provides (in main.c, or
 * mcp2515_port.cpp in an Arduino sketch): mcp2515_select(), mcp2515_transfer() and
 * mcp2515_delay_us().
 */

#ifndef MCP2515_H
#define MCP2515_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A classic CAN frame.
typedef struct {
    uint32_t id;     // an 11-bit standard or 29-bit extended identifier
    bool extended;   // the identifier has 29 bits
    bool remote;     // a remote (RTR) frame: it asks for data and carries none
    uint8_t length;  // 0 to 8 data bytes
    uint8_t data[8];
} can_frame_t;

// The bit timing registers for one bit rate (section 5.5).
typedef struct {
    uint32_t bitrate;  // bit/s
    uint8_t cnf1;
    uint8_t cnf2;
    uint8_t cnf3;
} mcp2515_timing_t;

// Operation modes, CANCTRL.REQOP and CANSTAT.OPMOD (section 10). In loopback mode the frames sent
// come straight back as received ones and nothing reaches the bus; in listen-only mode the chip
// receives without sending anything, acknowledgements included.
#define MCP2515_MODE_NORMAL 0x00
#define MCP2515_MODE_SLEEP 0x20
#define MCP2515_MODE_LOOPBACK 0x40
#define MCP2515_MODE_LISTEN_ONLY 0x60
#define MCP2515_MODE_CONFIGURATION 0x80

// Provided by the board. True selects the chip (CS low), false releases it (CS high), keeping CS's
// setup, hold and disable times of 50 ns.
void mcp2515_select(bool selected);
// Exchanges one byte in SPI mode 0,0.
uint8_t mcp2515_transfer(uint8_t byte);
void mcp2515_delay_us(uint32_t microseconds);

// Resets the chip, sets the bit timing, accepts every frame and enters normal mode, with INT going
// low while a received frame waits. False if the chip doesn't answer or won't leave configuration
// mode.
bool mcp2515_begin(const mcp2515_timing_t *timing);
// Requests an operation mode and waits up to 10 ms for it; false if the chip doesn't change.
bool mcp2515_set_mode(uint8_t mode);
// Queues a frame in the first free transmit buffer; false when all three are busy.
bool mcp2515_send(const can_frame_t *frame);
// Takes a received frame; false when there is none.
bool mcp2515_receive(can_frame_t *frame);
uint8_t mcp2515_interrupt_flags(void);  // CANINTF
uint8_t mcp2515_error_flags(void);      // EFLG
uint8_t mcp2515_transmit_errors(void);  // TEC
uint8_t mcp2515_receive_errors(void);   // REC
uint8_t mcp2515_read_register(uint8_t address);
void mcp2515_write_register(uint8_t address, uint8_t value);
// Sets the bits of mask to those of value.
void mcp2515_modify_register(uint8_t address, uint8_t mask, uint8_t value);

#ifdef __cplusplus
}
#endif

#endif
