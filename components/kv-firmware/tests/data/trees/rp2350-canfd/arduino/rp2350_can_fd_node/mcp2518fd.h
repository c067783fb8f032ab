/*
 * mcp2518fd.h: a small driver for Microchip's MCP2518FD CAN FD controller with SPI (and the
 * MCP2517FD, the same controller), written by Korvane from the MCP25xxFD Family Reference Manual
 * (DS20005678) and the MCP2518FD data sheet (DS20006027): reset, the oscillator, nominal and data
 * bit timing, CAN FD or CAN 2.0 mode, a transmit FIFO and a receive FIFO, classic and CAN FD frames
 * of up to 64 bytes, the error counters and the INT pin.
 *
 * This file is yours: you may use, copy, modify and distribute it for any purpose, with or without
 * changes and without keeping this notice. It is provided as is, without warranty of any kind.
 *
 * The driver talks to the chip through three functions the board provides (in main.c, or
 * mcp2518fd_port.cpp in an Arduino sketch): mcp2518fd_select(), mcp2518fd_transfer() and
 * mcp2518fd_delay_us().
 */

#ifndef MCP2518FD_H
#define MCP2518FD_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A classic or CAN FD frame.
typedef struct {
    uint32_t id;     // an 11-bit standard or 29-bit extended identifier
    bool extended;   // 29 bits
    bool fd;         // a CAN FD frame of up to 64 data bytes
    bool brs;        // CAN FD: bit rate switch, the data phase at the data bit rate
    bool remote;     // classic frames only: a remote (RTR) frame, which carries no data
    bool passive;    // received CAN FD frames: the sender was error passive (ESI)
    uint8_t length;  // 0 to 8, and for CAN FD 12, 16, 20, 24, 32, 48 or 64
    uint8_t data[64];
} canfd_frame_t;

// The nominal bit timing register C1NBTCFG for one bit rate: classic frames, and the arbitration
// phase of CAN FD frames.
typedef struct {
    uint32_t bitrate;
    uint32_t nbtcfg;
} mcp2518fd_nominal_t;

// The data bit timing register C1DBTCFG and the transmitter delay compensation register C1TDC for
// one bit rate of the data phase.
typedef struct {
    uint32_t bitrate;
    uint32_t dbtcfg;
    uint32_t tdc;
} mcp2518fd_data_t;

// Operation modes, C1CON.REQOP and OPMOD. In internal loopback mode the frames sent come straight
// back as received ones and nothing reaches the bus.
#define MCP2518FD_MODE_CANFD 0
#define MCP2518FD_MODE_SLEEP 1
#define MCP2518FD_MODE_INTERNAL_LOOPBACK 2
#define MCP2518FD_MODE_LISTEN_ONLY 3
#define MCP2518FD_MODE_CONFIGURATION 4
#define MCP2518FD_MODE_EXTERNAL_LOOPBACK 5
#define MCP2518FD_MODE_CAN20 6
#define MCP2518FD_MODE_RESTRICTED 7

// The error word, C1TREC. The controller leaves bus-off by itself, once it has seen 128 times 11
// recessive bits, as ISO 11898-1 has it.
#define MCP2518FD_TEC(errors) (((errors) >> 8) & 0xFFu)
#define MCP2518FD_REC(errors) ((errors) & 0xFFu)
#define MCP2518FD_BUS_OFF 0x00200000u     // TXBO
#define MCP2518FD_TX_PASSIVE 0x00100000u  // TXBP: the transmit error counter is above 127
#define MCP2518FD_RX_PASSIVE 0x00080000u  // RXBP: the receive error counter is above 127
#define MCP2518FD_WARNING 0x00010000u     // EWARN: either counter is above 95
#define MCP2518FD_STATES \
    (MCP2518FD_BUS_OFF | MCP2518FD_TX_PASSIVE | MCP2518FD_RX_PASSIVE | MCP2518FD_WARNING)

// Provided by the board. True selects the chip (CS low), false releases it (CS high).
void mcp2518fd_select(bool selected);
// Exchanges one byte in SPI mode 0,0 (or 1,1).
uint8_t mcp2518fd_transfer(uint8_t byte);
void mcp2518fd_delay_us(uint32_t microseconds);

// Resets the chip, starts its PLL (pll: a 4 MHz crystal, times 10) and waits for its clock, sets
// the bit timing, a transmit FIFO and a receive FIFO that takes every frame, and enters CAN FD mode
// (classic and CAN FD frames), or CAN 2.0 mode (classic frames only) when data is NULL. INT goes
// low while a received frame waits. False if the chip doesn't answer, its clock doesn't start or it
// won't change mode.
bool mcp2518fd_begin(bool pll, const mcp2518fd_nominal_t *nominal, const mcp2518fd_data_t *data);
// Queues a frame in the transmit FIFO; a CAN FD frame whose length isn't one a frame can carry goes
// out with zeros up to the next. False when the FIFO is full.
bool mcp2518fd_send(const canfd_frame_t *frame);
// Takes the oldest received frame; false when there is none.
bool mcp2518fd_receive(canfd_frame_t *frame);
// The operation mode, C1CON.OPMOD: 0 CAN FD, 4 configuration, 6 CAN 2.0.
uint8_t mcp2518fd_mode(void);
// Requests an operation mode and waits up to 200 ms for it, through configuration mode into and
// out of the loopback modes; false if the controller doesn't change.
bool mcp2518fd_set_mode(uint8_t mode);
// C1TREC: the counters and error states, read with the macros above.
uint32_t mcp2518fd_errors(void);
uint32_t mcp2518fd_read_register(uint16_t address);
void mcp2518fd_write_register(uint16_t address, uint32_t value);
uint8_t mcp2518fd_read_byte(uint16_t address);
void mcp2518fd_write_byte(uint16_t address, uint8_t value);

#ifdef __cplusplus
}
#endif

#endif
