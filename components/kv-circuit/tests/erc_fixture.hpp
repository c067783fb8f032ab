// The rule-check tests' library and designs, and findings as rows for table
// tests. The library is the circuit tests' library (tests/data/library) with
// the rule-check additions beside it (tests/data/erc/library: the SWD and USB
// interfaces, the generics it lacked, a microcontroller with SWD, a UART with a
// bootloader, I2C and a pin-mapped SPI, a block around it, the SWD header
// block, a test point); the designs are tests/data/erc/designs/*.json.
//
//   using kv_circuit::testing::FindingRow;
//   const auto rows = erc_rows(erc_design_text("mcu_board"), "erc.program.");
//   EXPECT_EQ(rows, (std::vector<FindingRow>{
//       {"erc.program.access.u1", "warning", "Nothing brings out ...", "Add an SWD header",
//        R"({"blocks":[...],"nets":[...]})"}}));
//
//   // A fixture with a few entries added: arrays are appended to, objects merged.
//   const std::string text = design_variant(erc_design_text("mcu_board"),
//                                           R"({"parts":[{"id":"tp1","part":"test-point"}]})");
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "circuit_fixture.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-circuit/report.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-json/value.hpp"
#include "kv-library/library.hpp"

namespace kv_circuit::testing {

inline std::filesystem::path erc_data_dir() {
  return data_dir() / "erc";
}

// Both folders' files in one load, each under its path inside its own folder
// (the two folders hold no path twice).
inline kv_library::Library load_erc_library(std::vector<kv_library::LoadProblem>* problems) {
  namespace fs = std::filesystem;
  std::vector<std::string> paths;
  std::vector<std::string> texts;
  for (const fs::path& root : {data_dir() / "library", erc_data_dir() / "library"}) {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (e.is_regular_file()) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& p : files) {
      paths.push_back(fs::relative(p, root).generic_string());
      texts.push_back(read_text(p));
    }
  }
  std::vector<kv_library::LibraryEntry> entries;
  for (std::size_t i = 0; i < paths.size(); ++i) entries.push_back({paths[i], texts[i]});
  kv_library::Library lib;
  kv_library::load_library_entries(lib, entries, kv_library::ItemOrigin::curated);
  if (problems) *problems = lib.problems;
  return lib;
}

// Loaded once; tests only read it.
inline const kv_library::Library& erc_library() {
  static const kv_library::Library lib = load_erc_library(nullptr);
  return lib;
}

// The text of tests/data/erc/designs/<name>.json.
inline std::string erc_design_text(std::string_view name) {
  const std::filesystem::path path = erc_data_dir() / "designs" / (std::string(name) + ".json");
  if (!std::filesystem::exists(path))
    throw std::runtime_error("no design fixture " + path.string());
  return read_text(path);
}

// Every design fixture of the rule check, in name order.
inline std::vector<std::filesystem::path> erc_designs() {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(erc_data_dir() / "designs")) {
    if (e.path().extension() == ".json") out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The design text with the delta's members laid over it: a list is appended to
// the design's list of that key, an object's members replace or join the
// design's object of that key, anything else replaces the member.
inline std::string design_variant(const std::string& design_text, const std::string& delta_text) {
  auto doc = kv_json::parse_json_value(design_text);
  auto delta = kv_json::parse_json_value(delta_text);
  if (!doc || !doc->is_object()) throw std::runtime_error("design text is not a JSON object");
  if (!delta || !delta->is_object()) throw std::runtime_error("delta text is not a JSON object");
  for (const auto& m : delta->object()) {
    kv_json::Value* have = doc->find(m.key);
    if (have && have->is_array() && m.value.is_array()) {
      for (const kv_json::Value& v : m.value.array()) have->array().push_back(v);
    } else if (have && have->is_object() && m.value.is_object()) {
      for (const auto& inner : m.value.object()) have->object().insert(inner.key, inner.value);
    } else {
      doc->object().insert(m.key, m.value);
    }
  }
  return kv_json::to_compact(*doc);
}

// The circuit of a design text (read without the whole-design checks, as the
// circuit fixtures do) over the rule-check library.
inline Circuit erc_build(const std::string& design_text,
                         const kv_library::Library& library = erc_library()) {
  return build_circuit(design_from_text(design_text), library);
}

// One finding as a table row: id, severity name, message, the fix's label or
// prompt ("" without a fix), the fix's change record as compact JSON ("" for a
// prompt or no fix), and each alternative as "label: JSON" on its own line.
struct FindingRow {
  std::string id;
  std::string severity;
  std::string message;
  std::string fix;
  std::string changes;
  std::string alternatives;

  FindingRow() = default;
  FindingRow(std::string id_, std::string severity_, std::string message_, std::string fix_ = "",
             std::string changes_ = "", std::string alternatives_ = "")
      : id(std::move(id_)),
        severity(std::move(severity_)),
        message(std::move(message_)),
        fix(std::move(fix_)),
        changes(std::move(changes_)),
        alternatives(std::move(alternatives_)) {}

  friend bool operator==(const FindingRow&, const FindingRow&) = default;
  friend std::ostream& operator<<(std::ostream& out, const FindingRow& row) {
    out << "\n  {\"" << row.id << "\", \"" << row.severity << "\",\n   \"" << row.message << "\"";
    if (!row.fix.empty() || !row.changes.empty() || !row.alternatives.empty()) {
      out << ",\n   \"" << row.fix << "\"";
    }
    if (!row.changes.empty() || !row.alternatives.empty())
      out << ",\n   R\"(" << row.changes << ")\"";
    if (!row.alternatives.empty()) out << ",\n   R\"(" << row.alternatives << ")\"";
    return out << "}";
  }
};

// A built board's findings in short: how many `erc.unverified` warnings
// (every built-in file is unverified), then every other finding as
// "severity id".
inline std::vector<std::string> findings_outline(const Circuit& c) {
  std::size_t unverified = 0;
  std::vector<std::string> out;
  for (const Finding& f : c.findings) {
    const std::string severity(severity_name(f.severity));
    if (f.id.starts_with("erc.unverified.") && severity == "warning") {
      ++unverified;
    } else {
      out.push_back(severity + " " + f.id);
    }
  }
  out.insert(out.begin(), std::to_string(unverified) + " unverified");
  return out;
}

inline FindingRow finding_row(const Finding& f) {
  FindingRow row(f.id, std::string(severity_name(f.severity)), f.message);
  if (f.fix) {
    if (const auto* p = std::get_if<PromptFix>(&*f.fix)) {
      row.fix = p->prompt;
    } else if (const auto* c = std::get_if<ChangesFix>(&*f.fix)) {
      row.fix = c->label;
      row.changes = kv_json::to_compact(kv_json::Value(c->changes));
    }
  }
  for (const ChangesFix& alt : f.alternatives) {
    if (!row.alternatives.empty()) row.alternatives += '\n';
    row.alternatives += alt.label + ": " + kv_json::to_compact(kv_json::Value(alt.changes));
  }
  return row;
}

// The findings whose id starts with the prefix ("" keeps all), in their order.
inline std::vector<FindingRow> finding_rows(const std::vector<Finding>& findings,
                                            std::string_view prefix = "") {
  std::vector<FindingRow> rows;
  for (const Finding& f : findings) {
    if (f.id.starts_with(prefix)) rows.push_back(finding_row(f));
  }
  return rows;
}

// The table tests' one call: the design text built over the rule-check library,
// its findings (in the circuit's order) whose id starts with the prefix, as rows.
inline std::vector<FindingRow> erc_rows(const std::string& design_text,
                                        std::string_view prefix = "",
                                        const kv_library::Library& library = erc_library()) {
  return finding_rows(erc_build(design_text, library).findings, prefix);
}

}  // namespace kv_circuit::testing
