// Small library indexes written by the index's own encoder.
#pragma once

#include <string>
#include <vector>

#include "kv-kicad/index/mod.hpp"

namespace kv_kicad::testing {

inline IndexInfo fixture_info() {
  IndexInfo info;
  info.format = 2;
  info.kicad_version = "6.0.10";
  info.sources = {"test"};
  info.license = "CC-BY-SA-4.0";
  info.converter = "test";
  return info;
}

inline kv_library::Pad numbered_pad(std::string number, double x) {
  return kv_library::Pad::smd(std::move(number), kv_library::PadShape::rect, {2.0 * x, 0.0},
                              {1.0, 1.0});
}

inline std::string footprint_record(const kv_library::Footprint& f,
                                    const std::vector<std::string>& notes = {}) {
  IndexWriter w;
  encode_index_footprint(w, f);
  w.put_texts(notes);
  return w.bytes;
}

inline std::string symbol_record(const SymbolRecord& r) {
  IndexWriter w;
  encode_index_symbol(w, r);
  return w.bytes;
}

// Lib "Device" with symbols R (2 pins, filter R_*) and Q (3 pins, footprint
// Pkg:SOT-23), library "Pkg" with footprints R_0603 (2 pads), SOT-23 (3 pads)
// and R_Big (40 pads); every record in its own chunk.
inline IndexContent fixture_content() {
  IndexContent c;
  c.info = fixture_info();
  c.library_names = {"Device", "Pkg"};
  auto add_symbol = [&](std::string name, std::vector<std::string> pins,
                        std::optional<std::string> footprint, std::vector<std::string> filters,
                        std::string description) {
    SymbolRecord r;
    for (const std::string& p : pins)
      r.pins.push_back(kv_library::Pin::make(p, "P" + p, kv_library::ElectricalType::passive));
    for (const auto& p : r.pins) r.kicad_names.push_back(p.name);
    for (const auto& p : r.pins) r.layout.left.push_back("#" + p.number);
    IndexContent::Symbol s;
    s.entry.library = "Device";
    s.entry.name = std::move(name);
    s.entry.reference = "R";
    s.entry.description = std::move(description);
    s.entry.footprint = std::move(footprint);
    s.entry.footprint_filters = std::move(filters);
    s.entry.pin_count = static_cast<std::uint32_t>(pins.size());
    s.entry.unit_count = 1;
    s.entry.category = kv_library::Category::passive;
    s.entry.chunk = static_cast<std::uint32_t>(c.chunks.size());
    c.chunks.push_back({symbol_record(r)});
    c.symbols.push_back(std::move(s));
  };
  add_symbol("R", {"1", "2"}, std::nullopt, {"R_*"}, "Resistor");
  add_symbol("Q", {"1", "2", "3"}, "Pkg:SOT-23", {"SOT?23*", "R_*"}, "NPN transistor");
  auto add_footprint = [&](std::string name, int pads, std::string description) {
    kv_library::Footprint f;
    for (int i = 1; i <= pads; ++i) f.pads.push_back(numbered_pad(std::to_string(i), i));
    f.courtyard = {{0, -2}, {2.0 * pads + 2, -2}, {2.0 * pads + 2, 2}, {0, 2}};
    IndexContent::Footprint e;
    e.library = 1;
    e.entry.library = "Pkg";
    e.entry.name = std::move(name);
    e.entry.description = std::move(description);
    e.entry.pin_count = static_cast<std::uint32_t>(pads);
    e.entry.mount = kv_library::Mount::smd;
    e.entry.category = kv_library::Category::passive;
    e.entry.chunk = static_cast<std::uint32_t>(c.chunks.size());
    c.chunks.push_back({footprint_record(f, {"a note"})});
    c.footprints.push_back(std::move(e));
  };
  add_footprint("R_0603", 2, "Resistor SMD 0603");
  add_footprint("SOT-23", 3, "SOT-23 transistor package");
  add_footprint("R_Big", 40, "Resistor array");
  return c;
}

}  // namespace kv_kicad::testing
