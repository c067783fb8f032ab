// Fixture designs with input-chosen edits, or changed by an input change
// record, built against the circuit fixture library: never a crash; finding
// ids unique; every message a sentence; circuit.json without a non-finite
// number (written as null); every change-record fix reads as a change record
// and applies without a crash; net names unique, nets and their members in
// order; every assigned pin carries the function it was assigned for.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kv-circuit/circuit.hpp"
#include "kv-circuit/text.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/value.hpp"
#include "kv-library/library.hpp"
#include "kv-model/changes.hpp"
#include "kv-model/design.hpp"
#include "kv-model/patch.hpp"
#include "kv-model/write_design.hpp"

namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::filesystem::path> files_under(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.is_regular_file() && e.path().extension() == ".json") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

struct Fixtures {
  kv_library::Library library;
  std::vector<kv_model::Design> designs;
};

Fixtures load() {
  Fixtures f;
  const std::filesystem::path root = std::filesystem::path(KV_CIRCUIT_DATA) / "library";
  std::vector<std::string> paths;
  std::vector<std::string> texts;
  for (const auto& p : files_under(root)) {
    paths.push_back(std::filesystem::relative(p, root).generic_string());
    texts.push_back(read_text(p));
  }
  std::vector<kv_library::LibraryEntry> entries;
  for (std::size_t i = 0; i < paths.size(); ++i) entries.push_back({paths[i], texts[i]});
  kv_library::load_library_entries(f.library, entries, kv_library::ItemOrigin::curated);
  for (const auto& dir : {std::filesystem::path(KV_DESIGN_FIXTURES),
                          std::filesystem::path(KV_CIRCUIT_DATA) / "designs"}) {
    for (const auto& p : files_under(dir)) {
      auto value = kv_json::parse_json_value(read_text(p));
      if (!value) __builtin_trap();
      auto design = kv_model::read_design(*value);
      if (!design) __builtin_trap();
      f.designs.push_back(std::move(*design));
    }
  }
  if (f.designs.empty()) __builtin_trap();
  return f;
}

const Fixtures& fixtures() {
  static const Fixtures f = load();
  return f;
}

bool has_null(const kv_json::Value& v) {
  if (v.is_null()) return true;
  if (const auto* a = v.if_array()) {
    return std::any_of(a->begin(), a->end(), [](const kv_json::Value& e) { return has_null(e); });
  }
  if (const auto* o = v.if_object()) {
    for (const auto& m : *o) {
      if (has_null(m.value)) return true;
    }
  }
  return false;
}

void check_changes(const kv_model::Design& design, const kv_json::Object& changes) {
  auto record = kv_model::parse_changes(kv_json::Value(changes));
  if (!record) __builtin_trap();
  (void)kv_model::apply_changes(design, std::move(*record));
}

void check_netlist(const kv_circuit::Circuit& circuit) {
  using kv_circuit::compare_names;
  std::set<std::string> names;
  for (std::size_t i = 0; i < circuit.nets.size(); ++i) {
    const kv_circuit::Net& net = circuit.nets[i];
    if (!names.insert(net.name).second) __builtin_trap();
    if (i > 0) {
      const std::string& prev = circuit.nets[i - 1].name;
      const auto c = compare_names(prev, net.name);
      if (c > 0 || (c == 0 && prev > net.name)) __builtin_trap();
    }
    for (std::size_t k = 1; k < net.members.size(); ++k) {
      const kv_circuit::NetMember& a = net.members[k - 1];
      const kv_circuit::NetMember& b = net.members[k];
      auto c = compare_names(a.designator, b.designator);
      if (c == 0) c = a.part <=> b.part;
      if (c == 0) c = compare_names(a.number, b.number);
      if (c > 0) __builtin_trap();
    }
  }
  for (const kv_circuit::PinAssignment& a : circuit.pin_assignments) {
    const kv_circuit::Component* comp = circuit.component(a.part);
    if (!comp || !comp->package) __builtin_trap();
    const kv_library::LibraryPart* part = fixtures().library.part(comp->part);
    if (!part) __builtin_trap();
    bool carries = false;
    for (const kv_library::Resolved& r : part->packages) {
      if (r.name != *comp->package) continue;
      for (const kv_library::Pin& p : r.pins) {
        if (p.number == a.number) carries = p.has_function(a.peripheral, a.function);
      }
    }
    if (!carries) __builtin_trap();
  }
}

void build_and_check(const kv_model::Design& design) {
  const kv_circuit::Circuit circuit = kv_circuit::build_circuit(design, fixtures().library);
  std::set<std::string> ids;
  for (const kv_circuit::Finding& f : circuit.findings) {
    if (!ids.insert(f.id).second) __builtin_trap();
    const char last = f.message.empty() ? '\0' : f.message.back();
    if (last != '.' && last != '!' && last != '?') __builtin_trap();
    if (f.fix) {
      if (const auto* c = std::get_if<kv_circuit::ChangesFix>(&*f.fix))
        check_changes(design, c->changes);
    }
    for (const auto& alt : f.alternatives) check_changes(design, alt.changes);
  }
  if (has_null(kv_circuit::circuit_to_value(circuit))) __builtin_trap();
  check_netlist(circuit);
  std::set<std::string> ground;
  for (const kv_circuit::Net& n : circuit.nets) {
    if (n.kind == kv_circuit::NetKind::ground) {
      ground.insert(n.name);
      if (n.voltage && *n.voltage != 0) __builtin_trap();
    }
  }
  for (const kv_circuit::Rail& r : circuit.rails) {
    if (ground.contains(r.net)) __builtin_trap();
    if (r.min && r.max && *r.min > *r.max) __builtin_trap();
    if (r.voltage && r.min && *r.voltage < *r.min) __builtin_trap();
  }
}

// Per input byte, one part of the design: a value from the table, the
// do-not-place flag flipped, and one of its pins joined to a power net.
void power_edits(kv_json::Value& doc, std::string_view bytes) {
  static constexpr const char* values[] = {"0", "10", "470", "10k", "1uF 16V", "0.5", "", "1k"};
  static constexpr const char* nets[] = {"3V3", "GND", "+5V", "VIN", "N1", "VBUS", "0V", "12V"};
  kv_json::Value* parts = doc.find("parts");
  if (!parts || !parts->if_array()) return;
  kv_json::Array joins;
  for (std::size_t i = 0; i < bytes.size() && i < parts->array().size(); ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    kv_json::Value& part = parts->array()[i];
    if (!part.is_object()) continue;
    if (const char* v = values[b & 7]; *v) part.object().insert("value", kv_json::Value(v));
    if (b & 8) {
      const kv_json::Value* dnp = part.find("dnp");
      part.object().insert("dnp", kv_json::Value(!(dnp && dnp->is_bool() && dnp->as_bool())));
    }
    const kv_json::Value* id = part.find("id");
    if (!id || !id->is_string()) continue;
    kv_json::Object join;
    join.insert("name", kv_json::Value(nets[(b >> 4) & 7]));
    join.insert("pins", kv_json::Value(kv_json::Array{
                            kv_json::Value(id->string() + "#" + std::to_string((b >> 7) + 1))}));
    joins.push_back(kv_json::Value(std::move(join)));
  }
  kv_json::Value& list = doc.object().get_or_insert("nets");
  if (!list.is_array()) list = kv_json::Value(kv_json::Array{});
  for (auto& j : joins) list.array().push_back(std::move(j));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const Fixtures& f = fixtures();
  const kv_model::Design& base = f.designs[data[1] % f.designs.size()];
  const bool as_changes = (data[0] & 1) != 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
  if ((data[0] & 2) != 0) {
    auto written = kv_model::write_design(base);
    if (!written) return 0;
    kv_json::Value doc = std::move(*written);
    power_edits(doc, text);
    if (auto design = kv_model::read_design(doc)) build_and_check(*design);
    return 0;
  }
  auto value = kv_json::parse_json_value(text);
  if (!value || !value->is_object()) return 0;
  if (as_changes) {
    auto changes = kv_model::parse_changes(*value);
    if (!changes) return 0;
    auto changed = kv_model::apply_changes(base, std::move(*changes));
    if (changed) build_and_check(*changed);
    return 0;
  }
  // The input's members replace the fixture's: blocks, parts, designators,
  // checks and anything else the design holds.
  auto written = kv_model::write_design(base);
  if (!written) return 0;
  kv_json::Value doc = std::move(*written);
  for (const auto& m : value->object()) doc.object().insert(m.key, m.value);
  if (auto design = kv_model::parse_design(doc)) {
    build_and_check(*design);
  } else if (auto read = kv_model::read_design(doc)) {
    build_and_check(*read);
  }
  return 0;
}
