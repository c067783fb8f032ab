/*
 * mcp2515.c: a small driver for Microchip's MCP2515 stand-alone CAN controller, written by Korvane
 * from the MCP2515 Family Data Sheet (DS20001801K). Section numbers below are the data sheet's.
 *
 * This file is yours: you may use, copy, modify and distribute it for any purpose, with or without
 * changes and without keeping this notice. It is provided as is, without warranty of any kind.
 */

#include "mcp2515.h"

// SPI instructions (section 12, Table 12-1).
#define INSTRUCTION_RESET 0xC0
#define INSTRUCTION_READ 0x03
#define INSTRUCTION_READ_RX_BUFFER 0x90  // | buffer * 4: from RXBnSIDH; ends by clearing RXnIF
#define INSTRUCTION_WRITE 0x02
#define INSTRUCTION_LOAD_TX_BUFFER 0x40  // | buffer * 2: from TXBnSIDH
#define INSTRUCTION_RTS 0x80             // | 1 << buffer
#define INSTRUCTION_RX_STATUS 0xB0
#define INSTRUCTION_BIT_MODIFY 0x05

// Registers (section 11, Table 11-1).
#define REG_CANSTAT 0x0E
#define REG_CANCTRL 0x0F
#define REG_TEC 0x1C
#define REG_REC 0x1D
#define REG_CNF3 0x28
#define REG_CNF2 0x29
#define REG_CNF1 0x2A
#define REG_CANINTE 0x2B
#define REG_CANINTF 0x2C
#define REG_EFLG 0x2D
#define REG_TXB0CTRL 0x30  // TXB1CTRL and TXB2CTRL follow at 0x40 and 0x50
#define REG_RXB0CTRL 0x60
#define REG_RXB1CTRL 0x70

#define MODE_MASK 0xE0        // REQOP and OPMOD, bits 7 to 5
#define CANINTE_RX0IE 0x01
#define CANINTE_RX1IE 0x02
#define TXBCTRL_TXREQ 0x08    // the buffer is pending
#define RXBCTRL_RXM_ANY 0x60  // RXM = 11: masks and filters off, every frame is received
#define RXB0CTRL_BUKT 0x04    // a frame arriving while RXB0 is full rolls over into RXB1
#define SIDL_IDE 0x08         // TXBnSIDL.EXIDE and RXBnSIDL.IDE: an extended identifier
#define SIDL_SRR 0x10         // RXBnSIDL.SRR: a standard remote frame
#define DLC_RTR 0x40          // TXBnDLC.RTR, and RXBnDLC.RTR for extended frames
#define RX_STATUS_RXB0 0x40   // RX STATUS bit 6: a frame waits in RXB0
#define RX_STATUS_RXB1 0x80   // bit 7: in RXB1

static void start(uint8_t instruction) {
    mcp2515_select(true);
    mcp2515_transfer(instruction);
}

static void finish(void) {
    mcp2515_select(false);
}

uint8_t mcp2515_read_register(uint8_t address) {
    start(INSTRUCTION_READ);
    mcp2515_transfer(address);
    uint8_t value = mcp2515_transfer(0x00);
    finish();
    return value;
}

void mcp2515_write_register(uint8_t address, uint8_t value) {
    start(INSTRUCTION_WRITE);
    mcp2515_transfer(address);
    mcp2515_transfer(value);
    finish();
}

void mcp2515_modify_register(uint8_t address, uint8_t mask, uint8_t value) {
    start(INSTRUCTION_BIT_MODIFY);
    mcp2515_transfer(address);
    mcp2515_transfer(mask);
    mcp2515_transfer(value);
    finish();
}

static uint8_t mode(void) {
    return mcp2515_read_register(REG_CANSTAT) & MODE_MASK;
}

// The chip finishes the frame on the bus before it changes mode (section 10): up to 10 ms.
static bool set_mode(uint8_t wanted) {
    mcp2515_modify_register(REG_CANCTRL, MODE_MASK, wanted);
    for (int i = 0; i < 100; i++) {
        if (mode() == wanted) {
            return true;
        }
        mcp2515_delay_us(100);
    }
    return false;
}

bool mcp2515_set_mode(uint8_t mode_bits) {
    return set_mode(mode_bits & MODE_MASK);
}

bool mcp2515_begin(const mcp2515_timing_t *timing) {
    // RESET puts every register at its reset value and the chip in configuration mode
    // (sections 9 and 12.2).
    start(INSTRUCTION_RESET);
    finish();
    mcp2515_delay_us(1000);
    // A missing chip, or a broken SPI line, doesn't report configuration mode.
    if (mode() != MCP2515_MODE_CONFIGURATION) {
        return false;
    }
    // The bit timing can only be written in configuration mode (section 5.5).
    mcp2515_write_register(REG_CNF1, timing->cnf1);
    mcp2515_write_register(REG_CNF2, timing->cnf2);
    mcp2515_write_register(REG_CNF3, timing->cnf3);
    if (mcp2515_read_register(REG_CNF2) != timing->cnf2) {
        return false;
    }
    mcp2515_write_register(REG_RXB0CTRL, RXBCTRL_RXM_ANY | RXB0CTRL_BUKT);
    mcp2515_write_register(REG_RXB1CTRL, RXBCTRL_RXM_ANY);
    // INT goes low while a received frame waits in either buffer (section 7).
    mcp2515_write_register(REG_CANINTF, 0x00);
    mcp2515_write_register(REG_CANINTE, CANINTE_RX0IE | CANINTE_RX1IE);
    return set_mode(MCP2515_MODE_NORMAL);
}

bool mcp2515_send(const can_frame_t *frame) {
    uint8_t length = frame->length > 8 ? 8 : frame->length;
    for (uint8_t buffer = 0; buffer < 3; buffer++) {
        if (mcp2515_read_register((uint8_t)(REG_TXB0CTRL + 0x10 * buffer)) & TXBCTRL_TXREQ) {
            continue;
        }
        // The identifier in SIDH, SIDL, EID8 and EID0 (section 3, Registers 3-3 to 3-6).
        uint8_t sidh, sidl, eid8, eid0;
        if (frame->extended) {
            uint32_t id = frame->id & 0x1FFFFFFFu;
            sidh = (uint8_t)(id >> 21);
            sidl = (uint8_t)(((id >> 13) & 0xE0) | SIDL_IDE | ((id >> 16) & 0x03));
            eid8 = (uint8_t)(id >> 8);
            eid0 = (uint8_t)id;
        } else {
            uint32_t id = frame->id & 0x7FFu;
            sidh = (uint8_t)(id >> 3);
            sidl = (uint8_t)((id & 0x07) << 5);
            eid8 = 0;
            eid0 = 0;
        }
        start((uint8_t)(INSTRUCTION_LOAD_TX_BUFFER | (buffer * 2)));
        mcp2515_transfer(sidh);
        mcp2515_transfer(sidl);
        mcp2515_transfer(eid8);
        mcp2515_transfer(eid0);
        mcp2515_transfer((uint8_t)((frame->remote ? DLC_RTR : 0) | length));
        if (!frame->remote) {
            for (uint8_t i = 0; i < length; i++) {
                mcp2515_transfer(frame->data[i]);
            }
        }
        finish();
        start((uint8_t)(INSTRUCTION_RTS | (1 << buffer)));
        finish();
        return true;
    }
    return false;
}

bool mcp2515_receive(can_frame_t *frame) {
    start(INSTRUCTION_RX_STATUS);
    uint8_t status = mcp2515_transfer(0x00);
    finish();
    uint8_t buffer;
    if (status & RX_STATUS_RXB0) {
        buffer = 0;  // with rollover, RXB0 holds the older frame
    } else if (status & RX_STATUS_RXB1) {
        buffer = 1;
    } else {
        return false;
    }
    start((uint8_t)(INSTRUCTION_READ_RX_BUFFER | (buffer * 4)));
    uint8_t sidh = mcp2515_transfer(0x00);
    uint8_t sidl = mcp2515_transfer(0x00);
    uint8_t eid8 = mcp2515_transfer(0x00);
    uint8_t eid0 = mcp2515_transfer(0x00);
    uint8_t dlc = mcp2515_transfer(0x00);
    frame->extended = (sidl & SIDL_IDE) != 0;
    if (frame->extended) {
        frame->id = (uint32_t)sidh << 21 | (uint32_t)(sidl & 0xE0) << 13 |
                    (uint32_t)(sidl & 0x03) << 16 | (uint32_t)eid8 << 8 | eid0;
        frame->remote = (dlc & DLC_RTR) != 0;
    } else {
        frame->id = (uint32_t)sidh << 3 | sidl >> 5;
        frame->remote = (sidl & SIDL_SRR) != 0;
    }
    frame->length = (uint8_t)(dlc & 0x0F) > 8 ? 8 : (uint8_t)(dlc & 0x0F);
    for (uint8_t i = 0; i < 8; i++) {
        frame->data[i] = (!frame->remote && i < frame->length) ? mcp2515_transfer(0x00) : 0;
    }
    // Releasing CS clears the buffer's RXnIF and frees it (section 12.4).
    finish();
    return true;
}

uint8_t mcp2515_interrupt_flags(void) {
    return mcp2515_read_register(REG_CANINTF);
}

uint8_t mcp2515_error_flags(void) {
    return mcp2515_read_register(REG_EFLG);
}

uint8_t mcp2515_transmit_errors(void) {
    return mcp2515_read_register(REG_TEC);
}

uint8_t mcp2515_receive_errors(void) {
    return mcp2515_read_register(REG_REC);
}
