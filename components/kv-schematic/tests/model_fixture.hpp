// Designs through the circuit build with the built-in library, and a plain
// text outline of a schematic model for golden files and readable failures.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "kv-circuit/circuit.hpp"
#include "kv-json/parse.hpp"
#include "kv-library/library.hpp"
#include "kv-model/design.hpp"
#include "kv-schematic/model.hpp"

namespace kv_schematic::testing {

inline const kv_library::Library& builtin() {
  static const kv_library::Library lib = kv_library::builtin_library();
  return lib;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("no fixture file " + path.string());
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The circuit tests' design files (KV_CIRCUIT_DATA_DIR) of each folder in turn,
// each folder's in name order.
inline std::vector<std::filesystem::path> fixture_json_files(
    std::initializer_list<const char*> folders) {
  const std::filesystem::path root = KV_CIRCUIT_DATA_DIR;
  std::vector<std::filesystem::path> out;
  for (const char* folder : folders) {
    std::vector<std::filesystem::path> here;
    for (const auto& e : std::filesystem::directory_iterator(root / folder))
      if (e.path().extension() == ".json") here.push_back(e.path());
    std::sort(here.begin(), here.end());
    out.insert(out.end(), here.begin(), here.end());
  }
  return out;
}

inline kv_model::Design design_from_text(const std::string& text) {
  auto value = kv_json::parse_json_value(text);
  if (!value) throw std::runtime_error("fixture design is not JSON");
  auto design = kv_model::read_design(*value);
  if (!design) {
    std::string all;
    for (const auto& e : design.error().errors) all += e.path + ": " + e.message + "\n";
    throw std::runtime_error("fixture design does not read: " + all);
  }
  return std::move(*design);
}

struct Built {
  kv_model::Design design;
  kv_circuit::Circuit circuit;
  SchematicModel model;
};

inline Built build_text(const std::string& text, bool afresh = false) {
  Built b{design_from_text(text), {}, {}};
  b.circuit = kv_circuit::build_circuit(b.design, builtin());
  b.model = build_schematic_model(b.circuit, builtin(), b.design.schematic, afresh);
  return b;
}

inline std::string fmt_num(double v) {
  std::ostringstream os;
  os.precision(10);
  os << v;
  return os.str();
}

inline std::string outline(const SchematicModel& m) {
  std::ostringstream os;
  auto opt = [](const std::optional<std::string>& s) {
    return s ? "\"" + *s + "\"" : std::string("-");
  };
  for (const ModelPart& p : m.parts) {
    os << "part " << p.index << " " << p.path << " " << p.designator << " " << p.part << " class "
       << int(p.symbol.kind) << " body " << fmt_num(p.symbol.min.x) << ","
       << fmt_num(p.symbol.min.y) << " " << fmt_num(p.symbol.max.x) << ","
       << fmt_num(p.symbol.max.y) << (p.symbol.has_body ? " explicit" : "") << " value "
       << opt(p.value_text) << " block " << opt(p.block) << " category " << int(p.category);
    if (p.at) os << " at " << p.at->x << "," << p.at->y;
    os << " rotate " << int(p.rotate_given);
    if (p.rotate_given != 2) os << " turns " << int(p.turns) << (p.mirror ? " mirror" : "");
    if (p.dnp) os << " dnp";
    os << "\n";
    for (std::size_t k = 0; k < p.symbol.pins.size(); ++k) {
      const InstancePin& ip = p.symbol.pins[k];
      os << "  pin " << ip.number << " " << ip.name << " " << ip.x << "," << ip.y << " side "
         << int(ip.side) << " net ";
      if (p.pin_nets[k]) {
        os << m.nets[*p.pin_nets[k]].name;
      } else {
        os << (p.pin_nc[k] ? "nc" : "-");
      }
      if (p.stacked_on[k]) os << " on " << *p.stacked_on[k];
      os << "\n";
    }
  }
  for (const ModelNet& n : m.nets) {
    os << "net " << n.name << " label " << n.label << " kind " << int(n.kind) << " drawn "
       << int(n.drawn) << (n.draw_chosen ? " chosen" : "") << " members";
    for (const PinRef& r : n.members) os << " " << r.part << "." << r.pin;
    os << "\n";
  }
  for (const InterfaceLink& l : m.interfaces) {
    os << "link " << l.interface << " owner " << l.owner << " nets";
    for (std::size_t n : l.nets) os << " " << n;
    os << "\n";
  }
  for (const PartGroup& g : m.groups) {
    os << "group " << g.id << " title \"" << g.title << "\" subtitle " << opt(g.subtitle)
       << " anchor " << (g.anchor ? std::to_string(*g.anchor) : "-") << " order " << g.order
       << " first " << g.first << " kind " << int(g.kind);
    if (g.at) os << " at " << g.at->x << "," << g.at->y;
    os << " parts";
    for (std::size_t p : g.parts) os << " " << p;
    os << "\n";
    for (const GroupLink& l : g.links) {
      os << "  link " << l.satellite << " to " << l.host << " pins";
      for (std::size_t k : l.host_pins) os << " " << k;
      os << "\n";
    }
  }
  for (const SchematicNote& n : m.notes) {
    os << "note " << n.text << " |";
    for (const auto& i : n.items) os << " " << i;
    os << "\n";
  }
  return os.str();
}

}  // namespace kv_schematic::testing
