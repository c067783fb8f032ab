// The configuration headers of the stand-alone CAN controllers, shared by
// every starter: "can_config.h" (the MCP2515's CNF registers per bit rate) and
// "canfd_config.h" (the MCP2518FD's clock and its bit time register words per
// rate), each with the rate the starter runs at and a lookup that gives NULL
// for a rate the clock can't make.
//
//   auto text = kv_firmware::write_mcp2515_can_config_h(*setup, board_name);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-firmware/can.hpp"
#include "kv-firmware/mcp2518fd.hpp"
#include "kv-firmware/view.hpp"

namespace kv_firmware {

std::string write_mcp2515_can_config_h(const Mcp2515Setup& setup, std::string_view board_name);
std::string write_canfd_config_h(const Mcp2518fdSetup& setup, std::string_view board_name);

// The MCP2518FD's register words: C1NBTCFG or C1DBTCFG, and C1TDC (automatic
// compensation only for a data BRP of 1 or 2).
std::uint32_t mcp2518fd_bit_time_word(const Mcp2518fdTiming& timing);
std::uint32_t mcp2518fd_tdc_word(const Mcp2518fdTiming& data);

// What the CAN section of a starter's read-me says.
struct CanReadmeFacts {
  std::uint32_t rate = 0;
  std::string note;
  std::string config_name;
  Termination termination;
  std::optional<std::string> transceiver;
  std::optional<std::string> standby;
  std::vector<std::string> extra;
};

// Appends "## The CAN bus" and its bullets.
void can_readme_notes(const CanReadmeFacts& facts, std::string& readme);
CanReadmeFacts mcp2518fd_readme_facts(const Mcp2518fdSetup& setup, std::string_view config_name);

}  // namespace kv_firmware
