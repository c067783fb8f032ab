/*
 * canfd_config.h: CAN FD settings for U5 (MCP2518FD CAN FD controller) on "Test board", generated
 * by Korvane from the design: its clock, and the bit timing for its 40 MHz SYSCLK at the common
 * nominal and data bit rates, from the bit time registers in the MCP25xxFD Family Reference Manual
 * (DS20005678).
 *
 * This file is yours: you may use, copy, modify and distribute it for any purpose, with or without
 * changes and without keeping this notice. It is provided as is, without warranty of any kind.
 */

#ifndef CANFD_CONFIG_H
#define CANFD_CONFIG_H

#include <stddef.h>
#include <stdint.h>

#include "mcp2518fd.h"

// SYSCLK: the 40 MHz oscillator itself (a 4 MHz crystal would need the PLL, x10).
#define CANFD_SYSCLK_HZ 40000000u
#define CANFD_PLL false

// The bit rate of classic frames and of CAN FD frames' arbitration: the brief names no CAN bit
// rate, so the starter takes the most common, 500 kbit/s.
#define CANFD_BITRATE 500000u
// The bit rate of CAN FD frames' data phase: the brief doesn't give a data rate, so 2 Mbit/s, which
// every CAN FD transceiver takes.
#define CANFD_DATA_BITRATE 2000000u

// C1NBTCFG for each nominal bit rate. A time quantum (TQ) is BRP / SYSCLK; a bit is SyncSeg (1 TQ)
// + TSEG1 + TSEG2, sampled at the end of TSEG1; SJW is as long as TSEG2.
static const mcp2518fd_nominal_t CANFD_NOMINAL[] = {
    {125000u, 0x018A1313u}, // 125 kbit/s: BRP 2, 160 TQ of 50 ns (TSEG1 139, TSEG2 20), sampled at 87.5%
    {250000u, 0x008A1313u}, // 250 kbit/s: BRP 1, 160 TQ of 25 ns (TSEG1 139, TSEG2 20), sampled at 87.5%
    {500000u, 0x00440909u}, // 500 kbit/s: BRP 1, 80 TQ of 25 ns (TSEG1 69, TSEG2 10), sampled at 87.5%
    {1000000u, 0x001C0909u}, // 1 Mbit/s: BRP 1, 40 TQ of 25 ns (TSEG1 29, TSEG2 10), sampled at 75%
};

// C1DBTCFG and C1TDC for each data bit rate, likewise. Transmitter delay compensation measures how
// late the chip's own bits come back through the transceiver and checks each one TDCO SYSCLK
// periods after that, at the data phase's sample point; it needs BRP 1 or 2.
static const mcp2518fd_data_t CANFD_DATA[] = {
    {1000000u, 0x001C0909u, 0x00021E00u}, // 1 Mbit/s: BRP 1, 40 TQ of 25 ns (TSEG1 29, TSEG2 10), sampled at 75%, TDCO 30
    {2000000u, 0x000D0404u, 0x00020F00u}, // 2 Mbit/s: BRP 1, 20 TQ of 25 ns (TSEG1 14, TSEG2 5), sampled at 75%, TDCO 15
    {4000000u, 0x00050202u, 0x00020700u}, // 4 Mbit/s: BRP 1, 10 TQ of 25 ns (TSEG1 6, TSEG2 3), sampled at 70%, TDCO 7
    {5000000u, 0x00040101u, 0x00020600u}, // 5 Mbit/s: BRP 1, 8 TQ of 25 ns (TSEG1 5, TSEG2 2), sampled at 75%, TDCO 6
    {8000000u, 0x00020000u, 0x00020400u}, // 8 Mbit/s: BRP 1, 5 TQ of 25 ns (TSEG1 3, TSEG2 1), sampled at 80%, TDCO 4
};

// The nominal timing for a bit rate, or NULL when SYSCLK can't make it.
static inline const mcp2518fd_nominal_t *canfd_nominal(uint32_t bitrate) {
    for (size_t i = 0; i < sizeof CANFD_NOMINAL / sizeof CANFD_NOMINAL[0]; i++) {
        if (CANFD_NOMINAL[i].bitrate == bitrate) {
            return &CANFD_NOMINAL[i];
        }
    }
    return NULL;
}

// The data timing for a bit rate, or NULL when SYSCLK can't make it.
static inline const mcp2518fd_data_t *canfd_data(uint32_t bitrate) {
    for (size_t i = 0; i < sizeof CANFD_DATA / sizeof CANFD_DATA[0]; i++) {
        if (CANFD_DATA[i].bitrate == bitrate) {
            return &CANFD_DATA[i];
        }
    }
    return NULL;
}

#endif
