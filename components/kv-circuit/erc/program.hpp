// Programming access: the ways a microcontroller can take its program (a
// debug port, a ROM bootloader, single-wire debug, ISP), whether each reaches
// a connector or test pads, and whether the board can set the boot straps a
// bootloader needs.
//
//   for (const ProgrammingWay& w : programming_ways(ctx, c))
//     if (w.straps.empty() && w.reaches_outside(ctx, c)) ...;
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-circuit/erc/context.hpp"
#include "kv-circuit/report.hpp"
#include "kv-library/enums.hpp"

namespace kv_circuit {

struct ProgrammingWay {
  // 0 SWD, 1 USB, 2 UART bootloader or single-wire debug, 3 ISP, 4 I2C, SPI
  // or CAN bootloader, 5 UART without a listed bootloader.
  std::uint8_t rank = 0;
  std::string label;
  std::vector<std::size_t> pins;  // in signal order, repeats kept
  // The bootloader's straps that nothing on the board can set.
  std::vector<std::pair<std::size_t, kv_library::StrapLevel>> straps;
  std::optional<std::string> port;    // "block.PORT"
  std::optional<std::string> bridge;  // "uart" or "can-logic"
  bool secondary = false;

  // Every pin reaches, within two series parts, a connector, a test point or
  // the bridge chip the way allows.
  bool reaches_outside(const ErcContext& context, std::size_t component) const;
};

// The ways of one component, sorted by rank (stable).
std::vector<ProgrammingWay> programming_ways(const ErcContext& context, std::size_t component);

// The pin (the first the name names) and the level when nothing on the board
// can put it at that level; none when something can or the name names no pin.
std::optional<std::pair<std::size_t, kv_library::StrapLevel>> boot_pin_unreachable(
    const ErcContext& context, std::size_t component, std::string_view pin,
    kv_library::StrapLevel level);

// The finding with an SWD header as its fix when the SWD way leaves a block,
// else the prompt to bring a way out.
Finding programming_fix(const ErcContext& context, std::span<const ProgrammingWay> ways,
                        std::string_view takes, std::size_t component, Finding finding);

// The findings for one taken component: nothing when a way without unmet
// straps reaches outside, else one finding at an open block port or at the
// part.
void check_programming_part(const ErcContext& context, std::size_t component, Findings& findings);

}  // namespace kv_circuit
