// Calls every process lookup and check of a validated profile with options
// and sizes chosen by the input: they must never crash, whatever a valid
// profile holds and whatever the design asks.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>

#include "kv-fabs/assembly_files.hpp"
#include "kv-fabs/file_names.hpp"
#include "kv-fabs/impedance.hpp"
#include "kv-fabs/price.hpp"
#include "kv-fabs/process.hpp"

namespace kv_fabs::fuzzing {

inline void call_process_functions(const Profile& profile, std::span<const std::uint8_t> bytes) {
  std::size_t at = 0;
  const auto byte = [&]() -> std::uint8_t { return at < bytes.size() ? bytes[at++] : 0; };
  constexpr std::array<double, 12> NUMBERS{
      0.4, 0.5, 0.6, 0.8, 1, 1.2, 1.6, 2, 3.5, 0, -1.0, std::numeric_limits<double>::quiet_NaN()};
  constexpr std::array<const char*, 8> NAMES{"green", "purple", "black", "white",
                                             "enig",  "hasl",   "osp",   ""};
  const auto number = [&] { return NUMBERS[byte() % NUMBERS.size()]; };
  const auto name = [&] { return std::string(NAMES[byte() % NAMES.size()]); };
  for (const Process& process : profile.processes) {
    const ProcessRef ref{&profile, &process};
    Options options = default_options(ref);
    if (byte() % 2 == 1) {
      options = Options{number(), number(), number(), name(), name(), name(), byte() % 2 == 1};
    }
    const ProcessRules minimum = rules_for(ref, options);
    const ProcessRules recommended = recommended_rules(ref, options);
    for (std::string_view key : RULE_KEYS) {
      (void)rule(ref, key, options);
      if (minimum.get(key).has_value() != recommended.get(key).has_value()) __builtin_trap();
    }
    (void)stackup_for(ref, options);
    (void)check_options(profile, process, options);
    SizePair size{number() * 100, number() * 50};
    (void)check_board_size(profile, process, options, size);
    (void)files_for(profile.outputs, name(), process.layers);
    // A board price is money that can be shown: finite, its items summing to it.
    const auto price = board_price(ref, options, {number() * 100, number() * 50}, byte() * 1000u);
    if (price && !std::isfinite(price->total)) __builtin_trap();
    if (auto s = stackup_for(ref, options)) {
      for (std::string_view layer : s->copper_layers()) {
        (void)s->trace_geometry(layer);
        (void)s->pair_inputs(layer, number() / 10, number() / 10);
      }
    }
    if (profile.assembly) {
      for (const Service& service : profile.assembly->services) {
        AssemblyOrder order;
        order.service = service.id;
        order.sides = {Side::Top, Side::Bottom};
        order.size = {number() * 100, number() * 50};
        order.boards = byte();
        order.smt_joints = byte() * 1000u;
        order.tht_joints = byte();
        order.parts = byte();
        order.unique_parts = {byte(), byte(), byte()};
        order.xray_parts = byte();
        (void)Service::check_order(profile, process, options, order);
        (void)assembly_estimate(profile, process, options, order);
      }
    }
  }
  if (profile.assembly) {
    const Assembly& a = *profile.assembly;
    (void)placement_angle(a.rotation, name(), byte() % 2 == 1, byte() * 1.5);
    (void)coordinate_text(a.cpl, number() * 1000);
    if (a.spacing && !a.spacing->families.empty()) {
      const auto& f = a.spacing->families;
      (void)between(*a.spacing, f[byte() % f.size()], f[byte() % f.size()]);
    }
  }
}

}  // namespace kv_fabs::fuzzing
