/*
 * mcp2518fd.c: a small driver for Microchip's MCP2518FD CAN FD controller with SPI, written by
 * Korvane from the MCP25xxFD Family Reference Manual (DS20005678), whose register and bit names it
 * uses (C1CON is the reference manual's CiCON), and the MCP2518FD data sheet (DS20006027).
 *
 * This file is yours: you may use, copy, modify and distribute it for any purpose, with or without
 * changes and without keeping this notice. It is provided as is, without warranty of any kind.
 */

#include "mcp2518fd.h"

#include <stddef.h>

// SPI instructions: two bytes, 4 bits of instruction and 12 of address, most significant first.
// The bytes of a register follow from its lowest address up; the special function registers are
// 32 bits, least significant byte first.
#define INSTRUCTION_RESET 0x0
#define INSTRUCTION_WRITE 0x2
#define INSTRUCTION_READ 0x3

// Registers.
#define REG_C1CON 0x000
#define REG_C1NBTCFG 0x004
#define REG_C1DBTCFG 0x008
#define REG_C1TDC 0x00C
#define REG_C1INT 0x01C
#define REG_C1TREC 0x034
#define REG_C1FIFOCON(n) (0x050 + 0x00C * (n))  // n = 0 is the transmit queue, TXQ
#define REG_C1FIFOSTA(n) (0x054 + 0x00C * (n))
#define REG_C1FIFOUA(n) (0x058 + 0x00C * (n))
#define REG_C1FLTCON(n) (0x1D0 + (n))  // one byte per filter
#define REG_C1FLTOBJ(n) (0x1F0 + 8 * (n))
#define REG_C1MASK(n) (0x1F4 + 8 * (n))
#define RAM_START 0x400  // 2 KB of message RAM, from which C1FIFOUAm counts
#define REG_OSC 0xE00

// C1CON.
#define CON_ISOCRCEN 0x00000020u  // the ISO CAN FD CRC, with the stuff bit count
#define CON_PXEDIS 0x00000040u    // a protocol exception is a form error
#define CON_WAKFIL 0x00000100u    // the wake-up filter
#define CON_WFT_T11 0x00000600u   // its longest filter time
#define CON_ABAT 0x08             // in byte 3: abort every pending transmission
#define MODE_CANFD 0
#define MODE_CONFIGURATION 4
#define MODE_CAN20 6

// OSC.
#define OSC_PLLEN 0x01       // byte 0
#define OSC_CLKODIV_10 0x60  // byte 0: CLKO at SYSCLK / 10, as after reset
#define OSC_PLLRDY 0x01      // byte 1
#define OSC_OSCRDY 0x04      // byte 1

// FIFOs, filters and interrupts.
#define FIFOCON_TFNRFNIE 0x00000001u        // interrupt while a receive FIFO holds a frame
#define FIFOCON_TXEN 0x00000080u            // a transmit FIFO
#define FIFOCON_FRESET 0x00000400u
#define FIFOCON_TXAT_UNLIMITED 0x00600000u  // retransmit until the frame gets through
#define FIFOCON_PLSIZE_64 0xE0000000u       // objects of 64 data bytes
#define FIFOCON_UINC 0x01                   // byte 1
#define FIFOCON_TXREQ 0x02                  // byte 1
#define FIFOSTA_TFNRFNIF 0x01  // a transmit FIFO isn't full, a receive FIFO isn't empty
#define FLTCON_FLTEN 0x80
#define INT_RXIE 0x00020000u

// Message object: word 0 the identifier (SID in bits 10 to 0, EID in bits 28 to 11), word 1 the
// flags, then the data (no time stamp).
#define FLAGS_DLC 0x0Fu
#define FLAGS_IDE 0x10u
#define FLAGS_RTR 0x20u
#define FLAGS_BRS 0x40u
#define FLAGS_FDF 0x80u
#define FLAGS_ESI 0x100u

// FIFO 1 sends, FIFO 2 receives; objects of 8 + 64 bytes, 1440 of the 2048 bytes of message RAM.
// No transmit queue and no transmit event FIFO, so FIFO 1's objects start the RAM.
#define TX_FIFO 1
#define TX_DEPTH 4
#define RX_FIFO 2
#define RX_DEPTH 16

// The data bytes of each data length code.
static const uint8_t LENGTHS[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};

static void command(uint8_t instruction, uint16_t address) {
    mcp2518fd_select(true);
    mcp2518fd_transfer((uint8_t)((instruction << 4) | ((address >> 8) & 0x0F)));
    mcp2518fd_transfer((uint8_t)address);
}

static void finish(void) {
    mcp2518fd_select(false);
}

static void send_word(uint32_t value) {
    for (int i = 0; i < 4; i++) {
        mcp2518fd_transfer((uint8_t)(value >> (8 * i)));
    }
}

static uint32_t receive_word(void) {
    uint32_t value = 0;
    for (int i = 0; i < 4; i++) {
        value |= (uint32_t)mcp2518fd_transfer(0x00) << (8 * i);
    }
    return value;
}

uint32_t mcp2518fd_read_register(uint16_t address) {
    command(INSTRUCTION_READ, address);
    uint32_t value = receive_word();
    finish();
    return value;
}

void mcp2518fd_write_register(uint16_t address, uint32_t value) {
    command(INSTRUCTION_WRITE, address);
    send_word(value);
    finish();
}

uint8_t mcp2518fd_read_byte(uint16_t address) {
    command(INSTRUCTION_READ, address);
    uint8_t value = mcp2518fd_transfer(0x00);
    finish();
    return value;
}

void mcp2518fd_write_byte(uint16_t address, uint8_t value) {
    command(INSTRUCTION_WRITE, address);
    mcp2518fd_transfer(value);
    finish();
}

uint8_t mcp2518fd_mode(void) {
    return (uint8_t)((mcp2518fd_read_byte(REG_C1CON + 2) >> 5) & 0x07);
}

// Reads the byte until its masked bits are the wanted ones, 100 us apart, for up to limit_ms.
static bool wait_for(uint16_t address, uint8_t mask, uint8_t wanted, uint32_t limit_ms) {
    for (uint32_t i = 0; i <= limit_ms * 10; i++) {
        if ((mcp2518fd_read_byte(address) & mask) == wanted) {
            return true;
        }
        if (i < limit_ms * 10) {
            mcp2518fd_delay_us(100);
        }
    }
    return false;
}

// The controller finishes the frame on the bus first: up to 200 ms.
static bool set_mode(uint8_t mode, uint8_t extra) {
    mcp2518fd_write_byte(REG_C1CON + 3, (uint8_t)(mode | extra));
    return wait_for(REG_C1CON + 2, 0xE0, (uint8_t)(mode << 5), 200);
}

bool mcp2518fd_begin(bool pll, const mcp2518fd_nominal_t *nominal, const mcp2518fd_data_t *data) {
    // RESET only works in configuration mode, which the chip powers up in. After the
    // microcontroller restarts, the chip may still be on the bus retrying a frame nobody
    // acknowledges, so that is aborted first. A missing chip, or a broken SPI line, never reports
    // configuration mode.
    if (!set_mode(MODE_CONFIGURATION, CON_ABAT)) {
        return false;
    }
    command(INSTRUCTION_RESET, 0x000);
    finish();
    // RESET restarts the oscillator.
    mcp2518fd_delay_us(5000);
    if (!wait_for(REG_C1CON + 2, 0xE0, MODE_CONFIGURATION << 5, 30)) {
        return false;
    }
    if (pll) {
        mcp2518fd_write_byte(REG_OSC, OSC_CLKODIV_10 | OSC_PLLEN);
        if (!wait_for(REG_OSC + 1, OSC_PLLRDY | OSC_OSCRDY, OSC_PLLRDY | OSC_OSCRDY, 100)) {
            return false;
        }
        mcp2518fd_delay_us(200);  // SYSCLK is now 10 times the crystal
    } else if (!wait_for(REG_OSC + 1, OSC_OSCRDY, OSC_OSCRDY, 30)) {
        return false;
    }
    // As after reset (ISO CRC, protocol exceptions as form errors, the wake-up filter), with the
    // transmit queue and the transmit event FIFO off.
    mcp2518fd_write_register(REG_C1CON, ((uint32_t)MODE_CONFIGURATION << 24) | CON_WFT_T11 |
                                            CON_WAKFIL | CON_PXEDIS | CON_ISOCRCEN);
    // The bit timing can only be set in configuration mode; reading it back catches a broken SDO.
    mcp2518fd_write_register(REG_C1NBTCFG, nominal->nbtcfg);
    if (mcp2518fd_read_register(REG_C1NBTCFG) != nominal->nbtcfg) {
        return false;
    }
    if (data != NULL) {
        mcp2518fd_write_register(REG_C1DBTCFG, data->dbtcfg);
        mcp2518fd_write_register(REG_C1TDC, data->tdc);
    }
    mcp2518fd_write_register(REG_C1FIFOCON(TX_FIFO), FIFOCON_PLSIZE_64 |
                                                         ((uint32_t)(TX_DEPTH - 1) << 24) |
                                                         FIFOCON_TXAT_UNLIMITED | FIFOCON_FRESET |
                                                         FIFOCON_TXEN);
    mcp2518fd_write_register(REG_C1FIFOCON(RX_FIFO), FIFOCON_PLSIZE_64 |
                                                         ((uint32_t)(RX_DEPTH - 1) << 24) |
                                                         FIFOCON_FRESET | FIFOCON_TFNRFNIE);
    // Filter 0 with a mask of zeros takes every frame, standard and extended, into FIFO 2. A
    // filter can only be changed while it's off, as it is after reset.
    mcp2518fd_write_register(REG_C1FLTOBJ(0), 0);
    mcp2518fd_write_register(REG_C1MASK(0), 0);
    mcp2518fd_write_byte(REG_C1FLTCON(0), FLTCON_FLTEN | RX_FIFO);
    // INT goes low while FIFO 2 holds a frame; the write also clears the interrupt flags.
    mcp2518fd_write_register(REG_C1INT, INT_RXIE);
    return set_mode(data != NULL ? MODE_CANFD : MODE_CAN20, 0);
}

static bool is_loopback(uint8_t mode) {
    return mode == MCP2518FD_MODE_INTERNAL_LOOPBACK || mode == MCP2518FD_MODE_EXTERNAL_LOOPBACK;
}

bool mcp2518fd_set_mode(uint8_t mode) {
    uint8_t wanted = mode & 0x07;
    uint8_t current = mcp2518fd_mode();
    if (current == wanted) {
        return true;
    }
    // The loopback modes are entered and left through configuration mode.
    if ((is_loopback(current) || is_loopback(wanted)) && current != MODE_CONFIGURATION &&
        wanted != MODE_CONFIGURATION) {
        if (!set_mode(MODE_CONFIGURATION, 0)) {
            return false;
        }
    }
    return set_mode(wanted, 0);
}

// The next object of a FIFO: the head of a transmit FIFO, the tail of a receive FIFO.
static uint16_t object(uint8_t fifo) {
    return (uint16_t)(RAM_START + (mcp2518fd_read_register(REG_C1FIFOUA(fifo)) & 0xFFF));
}

bool mcp2518fd_send(const canfd_frame_t *frame) {
    if (!(mcp2518fd_read_byte(REG_C1FIFOSTA(TX_FIFO)) & FIFOSTA_TFNRFNIF)) {
        return false;  // the FIFO is full
    }
    uint16_t address = object(TX_FIFO);
    bool remote = frame->remote && !frame->fd;
    uint8_t longest = frame->fd ? 15 : 8;
    uint8_t dlc = 0;
    while (dlc < longest && LENGTHS[dlc] < frame->length) {
        dlc++;
    }
    uint32_t id;
    uint32_t flags = dlc;
    if (frame->extended) {
        id = ((frame->id >> 18) & 0x7FFu) | ((frame->id & 0x3FFFFu) << 11);
        flags |= FLAGS_IDE;
    } else {
        id = frame->id & 0x7FFu;
    }
    if (remote) {
        flags |= FLAGS_RTR;
    }
    if (frame->fd) {
        flags |= FLAGS_FDF | (frame->brs ? FLAGS_BRS : 0);
    }
    command(INSTRUCTION_WRITE, address);
    send_word(id);
    send_word(flags);
    if (!remote) {
        // The RAM takes whole words: zeros fill the last one, and a CAN FD frame up to its length.
        uint8_t count = (uint8_t)((LENGTHS[dlc] + 3) & ~3);
        for (uint8_t i = 0; i < count; i++) {
            mcp2518fd_transfer(i < frame->length ? frame->data[i] : 0);
        }
    }
    finish();
    mcp2518fd_write_byte(REG_C1FIFOCON(TX_FIFO) + 1, FIFOCON_UINC | FIFOCON_TXREQ);
    return true;
}

bool mcp2518fd_receive(canfd_frame_t *frame) {
    if (!(mcp2518fd_read_byte(REG_C1FIFOSTA(RX_FIFO)) & FIFOSTA_TFNRFNIF)) {
        return false;  // the FIFO is empty
    }
    uint16_t address = object(RX_FIFO);
    command(INSTRUCTION_READ, address);
    uint32_t id = receive_word();
    uint32_t flags = receive_word();
    frame->extended = (flags & FLAGS_IDE) != 0;
    frame->fd = (flags & FLAGS_FDF) != 0;
    frame->brs = (flags & FLAGS_BRS) != 0;
    frame->passive = (flags & FLAGS_ESI) != 0;
    frame->remote = (flags & FLAGS_RTR) != 0 && !frame->fd;
    if (frame->extended) {
        frame->id = ((id & 0x7FFu) << 18) | ((id >> 11) & 0x3FFFFu);
    } else {
        frame->id = id & 0x7FFu;
    }
    uint8_t dlc = (uint8_t)(flags & FLAGS_DLC);
    frame->length = frame->fd ? LENGTHS[dlc] : (dlc > 8 ? 8 : dlc);
    uint8_t count = frame->remote ? 0 : (uint8_t)((frame->length + 3) & ~3);
    for (uint8_t i = 0; i < 64; i++) {
        frame->data[i] = i < count ? mcp2518fd_transfer(0x00) : 0;
    }
    finish();
    // UINC frees the object for the next frame.
    mcp2518fd_write_byte(REG_C1FIFOCON(RX_FIFO) + 1, FIFOCON_UINC);
    return true;
}

uint32_t mcp2518fd_errors(void) {
    return mcp2518fd_read_register(REG_C1TREC);
}
