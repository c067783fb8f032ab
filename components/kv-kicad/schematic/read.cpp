// Reading KiCad schematic files into records, one top-level element at a time.
#include <algorithm>
#include <limits>

#include "kv-kicad/schematic/schematic.hpp"

namespace kv_kicad {

namespace {

template <class T>
std::unexpected<KicadError> fail(KicadResult<T>& result) {
  return std::unexpected(std::move(result.error()));
}

// A count or unit number as written: below 0 is 0, past 32 bits the largest.
KicadResult<std::uint32_t> read_unsigned(const Sexpr& node) {
  auto value = node.int_at(0);
  if (!value) return fail(value);
  return static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(*value, 0, std::numeric_limits<std::uint32_t>::max()));
}

KicadResult<KicadPoint> required_xy(const Sexpr& node, std::string_view name) {
  auto child = node.require(name);
  if (!child) return fail(child);
  auto xy = (*child)->xy();
  if (!xy) return fail(xy);
  return KicadPoint{xy->first, xy->second};
}

KicadResult<Sexpr::At> required_at(const Sexpr& node) {
  auto child = node.require("at");
  if (!child) return fail(child);
  return (*child)->at();
}

KicadResult<std::string> text_of(const Sexpr& node) { return node.text_at(0); }

// Set `field` from argument 1 of `node`.
KicadResult<void> set_text(std::optional<std::string>& field, const Sexpr& node) {
  auto text = text_of(node);
  if (!text) return fail(text);
  field = std::move(*text);
  return {};
}

bool modelled_list(const Sexpr& node) {
  return node.is_list() && !node.items.empty() && node.items.front().kind == Sexpr::Kind::Symbol;
}

KicadResult<void> read_symbol_instances(const Sexpr& node, std::vector<KicadSymbolInstance>& out) {
  out.clear();
  for (const Sexpr& project : node.args()) {
    if (!project.is_list() || project.head() != "project") continue;
    std::string name;
    const auto args = project.args();
    if (!args.empty() && args.front().is_atom()) name = args.front().text;
    for (const Sexpr& path : args) {
      if (!path.is_list() || path.head() != "path") continue;
      KicadSymbolInstance instance;
      instance.project = name;
      auto text = text_of(path);
      if (!text) return fail(text);
      instance.path = std::move(*text);
      if (const Sexpr* reference = path.child("reference")) {
        if (auto set = set_text(instance.reference, *reference); !set) return set;
      }
      if (const Sexpr* unit = path.child("unit")) {
        auto value = read_unsigned(*unit);
        if (!value) return fail(value);
        instance.unit = *value;
      }
      out.push_back(std::move(instance));
    }
  }
  return {};
}

KicadResult<KicadSheet> read_sheet(const Sexpr& node) {
  KicadSheet sheet;
  auto at = required_xy(node, "at");
  if (!at) return fail(at);
  sheet.at = *at;
  auto size = required_xy(node, "size");
  if (!size) return fail(size);
  sheet.size = {size->x, size->y};
  for (const Sexpr& child : node.args()) {
    if (child.is_atom()) continue;
    if (!modelled_list(child)) {
      sheet.other.push_back(child);
      continue;
    }
    const std::string_view head = child.head();
    if (head == "at" || head == "size") continue;
    if (head == "pin") {
      KicadSheetPin pin;
      auto name = child.text_at(0);
      if (!name) return fail(name);
      pin.name = std::move(*name);
      const auto args = child.args();
      if (args.size() > 1 && args[1].is_atom()) pin.shape = args[1].text;
      auto pin_at = required_at(child);
      if (!pin_at) return fail(pin_at);
      pin.at = *pin_at;
      auto uuid = read_uuid_child(child);
      if (!uuid) return fail(uuid);
      pin.uuid = std::move(*uuid);
      sheet.pins.push_back(std::move(pin));
    } else if (head == "uuid") {
      if (auto set = set_text(sheet.uuid, child); !set) return std::unexpected(set.error());
    } else if (head == "property") {
      auto property = read_property(child);
      if (!property) return fail(property);
      sheet.properties.push_back(std::move(*property));
    } else if (head == "instances") {
      for (const Sexpr& project : child.args()) {
        if (!project.is_list() || project.head() != "project") continue;
        for (const Sexpr& path : project.args()) {
          if (!path.is_list() || path.head() != "path") continue;
          KicadSheetInstance instance;
          auto text = text_of(path);
          if (!text) return fail(text);
          instance.path = std::move(*text);
          if (const Sexpr* page = path.child("page")) {
            if (auto set = set_text(instance.page, *page); !set) {
              return std::unexpected(set.error());
            }
          }
          sheet.instances.push_back(std::move(instance));
        }
      }
    } else {
      sheet.other.push_back(child);
    }
  }
  return sheet;
}

}  // namespace

SexprLimits schematic_limits() { return SexprLimits{}; }

const std::string* KicadPlacedSymbol::property(std::string_view name) const {
  for (const KicadProperty& p : properties) {
    if (p.name == name) return &p.value;
  }
  return nullptr;
}

KicadResult<std::optional<std::string>> read_uuid_child(const Sexpr& node) {
  const Sexpr* uuid = node.child("uuid");
  if (uuid == nullptr) return std::optional<std::string>{};
  auto text = text_of(*uuid);
  if (!text) return fail(text);
  return std::optional<std::string>(std::move(*text));
}

KicadResult<KicadPlacedSymbol> read_kicad_placed_symbol(const Sexpr& node) {
  KicadPlacedSymbol symbol;
  auto lib_id = node.require("lib_id");
  if (!lib_id) return fail(lib_id);
  auto id = text_of(**lib_id);
  if (!id) return fail(id);
  symbol.lib_id = std::move(*id);
  auto at = required_at(node);
  if (!at) return fail(at);
  symbol.at = *at;
  for (const Sexpr& child : node.args()) {
    if (child.is_atom()) continue;
    if (!modelled_list(child)) {
      symbol.other.push_back(child);
      continue;
    }
    const std::string_view head = child.head();
    if (head == "at" || head == "lib_id") continue;
    if (head == "pin") {
      KicadPlacedPin pin;
      auto number = text_of(child);
      if (!number) return fail(number);
      pin.number = std::move(*number);
      auto uuid = read_uuid_child(child);
      if (!uuid) return fail(uuid);
      pin.uuid = std::move(*uuid);
      symbol.pins.push_back(std::move(pin));
    } else if (head == "unit" || head == "convert" || head == "body_style") {
      auto value = read_unsigned(child);
      if (!value) return fail(value);
      (head == "unit" ? symbol.unit : symbol.body_style) = *value;
    } else if (head == "uuid" || head == "mirror" || head == "lib_name") {
      auto& field = head == "uuid" ? symbol.uuid : head == "mirror" ? symbol.mirror : symbol.lib_name;
      if (auto set = set_text(field, child); !set) return std::unexpected(set.error());
    } else if (head == "dnp") {
      symbol.dnp = child.is_true();
    } else if (head == "in_bom") {
      symbol.in_bom = child.is_true();
    } else if (head == "on_board") {
      symbol.on_board = child.is_true();
    } else if (head == "exclude_from_sim") {
      symbol.exclude_from_sim = child.is_true();
    } else if (head == "property") {
      auto property = read_property(child);
      if (!property) return fail(property);
      symbol.properties.push_back(std::move(*property));
    } else if (head == "instances") {
      if (auto read = read_symbol_instances(child, symbol.instances); !read) {
        return std::unexpected(read.error());
      }
    } else {
      symbol.other.push_back(child);
    }
  }
  return symbol;
}

KicadResult<KicadLabel> read_kicad_label(const Sexpr& node, KicadLabelKind kind) {
  KicadLabel label;
  label.kind = kind;
  auto text = text_of(node);
  if (!text) return fail(text);
  label.text = std::move(*text);
  auto at = required_at(node);
  if (!at) return fail(at);
  label.at = *at;
  for (const Sexpr& child : node.args()) {
    if (child.is_atom()) continue;
    if (!modelled_list(child)) {
      label.other.push_back(child);
      continue;
    }
    const std::string_view head = child.head();
    if (head == "at") continue;
    if (head == "uuid" || head == "shape") {
      if (auto set = set_text(head == "uuid" ? label.uuid : label.shape, child); !set) {
        return std::unexpected(set.error());
      }
    } else if (head == "effects") {
      auto effects = read_text_effects(child);
      if (!effects) return fail(effects);
      label.effects = std::move(*effects);
    } else if (head == "property") {
      auto property = read_property(child);
      if (!property) return fail(property);
      label.properties.push_back(std::move(*property));
    } else {
      label.other.push_back(child);
    }
  }
  return label;
}

KicadResult<KicadWire> read_kicad_wire(const Sexpr& node) {
  KicadWire wire;
  auto points = node.require("pts");
  if (!points) return fail(points);
  for (const Sexpr& entry : (*points)->args()) {
    auto read = read_pts_entry(entry);
    if (!read) return fail(read);
    if (*read) {
      if (const auto* point = std::get_if<KicadPoint>(&**read)) wire.points.push_back(*point);
    }
  }
  auto stroke = read_stroke(node);
  if (!stroke) return fail(stroke);
  wire.stroke = std::move(*stroke);
  auto uuid = read_uuid_child(node);
  if (!uuid) return fail(uuid);
  wire.uuid = std::move(*uuid);
  return wire;
}

KicadResult<KicadSchematic> read_kicad_schematic(std::string_view bytes, SexprLimits limits,
                                                 std::size_t buffer_bytes) {
  SexprReader reader(bytes, limits, buffer_bytes);
  auto head = open_sexpr_stream(reader);
  if (!head) return fail(head);
  if (*head != "kicad_sch") {
    return std::unexpected(
        KicadError{"this isn't a schematic (it doesn't start with `(kicad_sch`)", 1});
  }
  KicadSchematic sch;
  for (;;) {
    auto value = read_sexpr_value(reader);
    if (!value) return fail(value);
    if (!*value) break;
    Sexpr& node = **value;
    if (node.is_atom()) continue;
    if (!modelled_list(node)) {
      sch.other.push_back(std::move(node));
      continue;
    }
    const std::string_view name = node.head();
    if (name == "version") {
      auto version = read_unsigned(node);
      if (!version) return fail(version);
      sch.version = *version;
    } else if (name == "generator" || name == "generator_version" || name == "uuid" ||
               name == "paper") {
      auto& field = name == "generator"           ? sch.generator
                    : name == "generator_version" ? sch.generator_version
                    : name == "uuid"              ? sch.uuid
                                                  : sch.paper;
      if (auto set = set_text(field, node); !set) return std::unexpected(set.error());
    } else if (name == "lib_symbols") {
      for (const Sexpr& child : node.args()) {
        if (!child.is_list() || child.head() != "symbol") continue;
        auto symbol = read_kicad_symbol_node(child);
        if (!symbol) return fail(symbol);
        sch.lib_symbols.push_back(std::move(*symbol));
      }
    } else if (name == "symbol") {
      auto symbol = read_kicad_placed_symbol(node);
      if (!symbol) return fail(symbol);
      sch.symbols.push_back(std::move(*symbol));
    } else if (name == "wire" || name == "bus") {
      auto wire = read_kicad_wire(node);
      if (!wire) return fail(wire);
      (name == "wire" ? sch.wires : sch.buses).push_back(std::move(*wire));
    } else if (name == "bus_entry") {
      KicadBusEntry entry;
      auto at = required_xy(node, "at");
      if (!at) return fail(at);
      entry.at = *at;
      auto size = required_xy(node, "size");
      if (!size) return fail(size);
      entry.size = {size->x, size->y};
      auto uuid = read_uuid_child(node);
      if (!uuid) return fail(uuid);
      entry.uuid = std::move(*uuid);
      sch.bus_entries.push_back(std::move(entry));
    } else if (name == "junction") {
      KicadJunction junction;
      auto at = required_xy(node, "at");
      if (!at) return fail(at);
      junction.at = *at;
      if (const Sexpr* diameter = node.child("diameter")) {
        auto d = diameter->number_at(0);
        if (!d) return fail(d);
        junction.diameter = *d;
      }
      auto uuid = read_uuid_child(node);
      if (!uuid) return fail(uuid);
      junction.uuid = std::move(*uuid);
      sch.junctions.push_back(std::move(junction));
    } else if (name == "no_connect") {
      KicadNoConnect marker;
      auto at = required_xy(node, "at");
      if (!at) return fail(at);
      marker.at = *at;
      auto uuid = read_uuid_child(node);
      if (!uuid) return fail(uuid);
      marker.uuid = std::move(*uuid);
      sch.no_connects.push_back(std::move(marker));
    } else if (name == "label" || name == "global_label" || name == "hierarchical_label" ||
               name == "directive_label" || name == "netclass_flag") {
      const KicadLabelKind kind = name == "label"          ? KicadLabelKind::Local
                                  : name == "global_label" ? KicadLabelKind::Global
                                  : name == "hierarchical_label" ? KicadLabelKind::Hierarchical
                                                                 : KicadLabelKind::Directive;
      auto label = read_kicad_label(node, kind);
      if (!label) return fail(label);
      sch.labels.push_back(std::move(*label));
    } else if (name == "sheet") {
      auto sheet = read_sheet(node);
      if (!sheet) return fail(sheet);
      sch.sheets.push_back(std::move(*sheet));
    } else {
      sch.other.push_back(std::move(node));
    }
  }
  if (auto end = finish_sexpr_stream(reader); !end) return std::unexpected(std::move(end.error()));
  if (sch.version && *sch.version < FIRST_KICAD6_SCHEMATIC) {
    return std::unexpected(KicadError{"this schematic is from a KiCad older than 6 (version " +
                                          std::to_string(*sch.version) + ")",
                                      std::nullopt});
  }
  return sch;
}

const KicadSymbol* find_lib_symbol(const std::vector<KicadSymbol>& lib_symbols,
                                   const KicadPlacedSymbol& symbol) {
  const std::string& name = symbol.lib_name ? *symbol.lib_name : symbol.lib_id;
  for (const KicadSymbol& s : lib_symbols) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

std::optional<std::string> power_test_reference(const KicadPlacedSymbol& symbol) {
  const std::string* property = symbol.property("Reference");
  if (property && !property->ends_with('?')) return *property;
  for (const KicadSymbolInstance& instance : symbol.instances) {
    if (instance.reference) return *instance.reference;
  }
  if (property) return *property;
  return std::nullopt;
}

bool is_power_symbol(const std::vector<KicadSymbol>& lib_symbols, const KicadPlacedSymbol& symbol) {
  if (const KicadSymbol* lib = find_lib_symbol(lib_symbols, symbol); lib && lib->power) return true;
  const auto reference = power_test_reference(symbol);
  return reference && reference->size() >= 4 && reference->starts_with("#PWR");
}

}  // namespace kv_kicad
