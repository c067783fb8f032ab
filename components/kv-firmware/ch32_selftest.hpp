// The CH32V003 bring-up self-test: which checks of the self-test model the
// CH32V003 program runs, the board's side of the engine (st_port_*), the
// crystal and MCP2515 checks, run_checks(), main.c and the folder.
//
//   auto files = kv_firmware::write_ch32_selftest(map, plan, "Sensor Hub", "sensor_hub", brief);
//   // the CH32V003 skeleton, "src/main.c", "src/selftest.h", "src/selftest.c", "README.md"
//
// Every check keeps its place: what the program can't run becomes a NotChecked
// row with its reason, so the numbers in main.c, the README and on the console
// agree.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-firmware/ch32.hpp"
#include "kv-firmware/selftest.hpp"

namespace kv_firmware {

// "the self-test leaves {BUS} alone: some of its pins can't carry it"
std::string selftest_skip_note(std::string_view bus);

// The checks a CH32V003 project runs: the same length and order, every other
// check a NotChecked with its title and reason.
std::vector<SelfTestCheck> ch32_selftest_plan(std::span<const SelfTestCheck> checks,
                                              const Ch32Project& project);

// Pieces of run_checks() the CH32V003 and STM32 self-tests write alike: an I2C
// target (behind its bus's line check when `gate` names the variable), a scan
// and a SPI target.
void write_i2c_target_block(std::string& out, std::string_view title, std::string_view bus,
                            std::uint8_t address, const kv_library::Identity* identity,
                            const std::optional<std::string>& gate);
void write_i2c_scan(std::string& out, std::string_view title, std::string_view bus,
                    const std::optional<std::string>& gate);
void write_spi_target_block(std::string& out, std::string_view title, std::string_view bus,
                            std::string_view select, const kv_library::Identity& id);
// The sections of the self-test's main.c, each appended to `out`.
void write_ch32_selftest_port(std::span<const SelfTestCheck> checks, const Ch32Project& project,
                              std::string& out);
void write_ch32_check_functions(std::span<const SelfTestCheck> checks, const Ch32Project& project,
                                std::string& out);
void write_ch32_selftest_checks(std::span<const SelfTestCheck> checks, const Ch32Project& project,
                                std::string& out);
// The whole of src/main.c for the adapted checks.
std::string write_ch32_selftest_main(std::span<const SelfTestCheck> checks,
                                     const Ch32Project& project);

struct GeneratedFile;
std::optional<std::vector<GeneratedFile>> write_ch32_selftest(const PinMap& map,
                                                              std::span<const SelfTestCheck> plan,
                                                              std::string_view board_name,
                                                              std::string_view project_name,
                                                              const CanBrief& brief);

}  // namespace kv_firmware
