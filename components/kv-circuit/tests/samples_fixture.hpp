// The finished sample designs' circuit halves (tests/data/samples) and the
// core boards (tests/data/cores), read as text, the edits the tests make to
// them, and what a built board's unverified warnings must name.
//
//   const std::string text = without_swd_header(fixture_text("samples", "can-node"));
#pragma once

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "circuit_fixture.hpp"
#include "kv-circuit/circuit.hpp"

namespace kv_circuit::testing {

// The text of tests/data/<folder>/<name>.json.
inline std::string fixture_text(std::string_view folder, std::string_view name) {
  return read_text(data_dir() / std::string(folder) / (std::string(name) + ".json"));
}

// The text with the first occurrence of `from` replaced; a fixture that lost
// the text is a test failure, not a silent no-op.
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("fixture text has no " + from);
  return text.replace(at, from.size(), to);
}

// Every component and block instance of the circuit, sorted: the subjects the
// unverified warnings must name, each once.
inline std::vector<std::string> library_items(const kv_circuit::Circuit& c) {
  std::vector<std::string> out;
  for (const kv_circuit::Component& k : c.components) out.push_back(k.path);
  for (const kv_circuit::BlockInstance& b : c.blocks) out.push_back(b.path);
  std::sort(out.begin(), out.end());
  return out;
}

inline std::vector<std::string> unverified_subjects(const kv_circuit::Circuit& c) {
  std::vector<std::string> out;
  const std::string prefix = "erc.unverified.";
  for (const kv_circuit::Finding& f : c.findings) {
    if (f.id.starts_with(prefix)) out.push_back(f.id.substr(prefix.size()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The design without its SWD header block "swd" and the header's wiring.
inline std::string without_swd_header(std::string text) {
  text = replaced(text, R"(
    {"id": "swd", "block": "swd-header"},)",
                  "");
  text = replaced(text, R"( "swd.GND",)", "");
  return replaced(text, R"(,
    {"connect": ["mcu.swd", "swd.swd"]})",
                  "");
}

}  // namespace kv_circuit::testing
