// The schematic walk, the union-find store of its connections, and the nets.
#include "kv-kicad/import/netlist.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "kv-json/parse.hpp"
#include "kv-kicad/helpers.hpp"
#include "kv-kicad/import/names.hpp"
#include "kv-kicad/sexpr/items.hpp"
#include "kv-model/text.hpp"

namespace kv_kicad {

namespace {

constexpr std::uint32_t POWER_NAMES_FROM_VALUES = 20231120;
constexpr std::uint32_t TILDE_PIN_NAMES = 20250318;
constexpr std::uint32_t NEWEST_SCHEMATIC = 20260307;

std::string trimmed(std::string_view text) { return std::string(kv_model::trim_white_space(text)); }

// ---- keys
//
// A key is a kind letter and length-prefixed parts, so no text of one part
// can reach into the next: a label holding a NUL or digits and a colon can
// never make the key of another sheet's name. A prefix of a key (letter and
// path) followed by one more part is the key of that name.

void push_part(std::string& key, std::string_view part) {
  key += std::to_string(part.size());
  key += ':';
  key += part;
}
std::string key_prefix(char kind, std::string_view path) {
  std::string key(1, kind);
  push_part(key, path);
  return key;
}
std::string prefixed_key(std::string_view prefix, std::string_view name) {
  std::string key(prefix);
  push_part(key, name);
  return key;
}
std::string global_key(std::string_view name) {
  std::string key = "G";
  push_part(key, name);
  return key;
}
std::string pin_key(std::string_view reference, std::string_view number) {
  std::string key = "P";
  push_part(key, reference);
  push_part(key, number);
  return key;
}

// ---- the store

enum class NameKind : std::uint8_t {
  SheetPin = 0,
  HierarchicalLabel = 1,
  LocalLabel = 2,
  BusMember = 3,
  LocalPower = 4,
  GlobalPower = 5,
  GlobalLabel = 6,
};

struct Candidate {
  std::string text;
  std::size_t node = 0;
  std::size_t depth = 0;
  NameKind kind = NameKind::SheetPin;
};

struct PinNode {
  std::string reference;
  std::string number;
  std::size_t node = 0;
  std::string net_name;
  std::string unconnected_name;
};

struct NetGraph {
  std::vector<std::size_t> parents;
  std::vector<Candidate> candidates;
  std::vector<std::size_t> no_connects;
  std::vector<PinNode> pins;
  std::vector<std::size_t> power_flags;
  std::unordered_map<std::string, std::size_t> keys;

  std::size_t new_node() {
    parents.push_back(parents.size());
    return parents.size() - 1;
  }
  std::size_t node_for_key(const std::string& key) {
    auto [it, fresh] = keys.try_emplace(key, 0);
    if (fresh) it->second = new_node();
    return it->second;
  }
  std::size_t find_root(std::size_t a) {
    while (parents[a] != a) {
      parents[a] = parents[parents[a]];
      a = parents[a];
    }
    return a;
  }
  void union_nodes(std::size_t a, std::size_t b) {
    a = find_root(a);
    b = find_root(b);
    if (a == b) return;
    if (a < b) {
      parents[b] = a;
    } else {
      parents[a] = b;
    }
  }
};

using Point = std::pair<std::int64_t, std::int64_t>;
struct PointHash {
  std::size_t operator()(const Point& p) const noexcept {
    const auto x = static_cast<std::uint64_t>(p.first);
    const auto y = static_cast<std::uint64_t>(p.second);
    return std::hash<std::uint64_t>{}(x * 0x9E3779B97F4A7C15ull ^ (y + 0x632BE59BD9B4E019ull));
  }
};

// A coordinate in tenths of a micrometre, saturated; NaN is 0.
std::int64_t point_unit(double mm) {
  const double v = std::round(mm * 10000.0);
  if (std::isnan(v)) return 0;
  if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

struct PointMap {
  std::vector<Point> points;
  std::vector<std::array<std::int64_t, 4>> segments;
  std::unordered_map<Point, std::size_t, PointHash> nodes;

  std::size_t node_at(NetGraph& graph, Point p) {
    auto [it, fresh] = nodes.try_emplace(p, 0);
    if (fresh) it->second = graph.new_node();
    return it->second;
  }
  std::size_t node_for_point(NetGraph& graph, Point p) {
    points.push_back(p);
    return node_at(graph, p);
  }
};

// Which of the bus texts drawn on one bus wire names its members: a global
// label before a local one, a local before a hierarchical one, any label
// before a sheet pin.
enum class BusDriver : std::uint8_t { SheetPin = 0, Hierarchical = 1, Local = 2, Global = 3 };

struct BusReference {
  std::string text;
  std::string local_prefix;
  std::optional<std::string> hierarchical_prefix;
  std::optional<std::string> name_prefix;
  std::size_t depth = 0;
  // The sheet path of the bus's own sheet (a sheet pin's is its parent's).
  std::string sheet_name_path;
  // The node of the bus wire it touches on its sheet instance.
  std::size_t bus_node = 0;
  BusDriver driver = BusDriver::SheetPin;
};

// ---- the walk's records

struct SheetFile {
  std::filesystem::path path;
  std::string display;
  KicadSchematic schematic;
  // Per placed symbol, each instance path to its first entry: a sheet used
  // by many sheets lists every use in every symbol, so a search per use would
  // cost uses x uses.
  std::vector<std::unordered_map<std::string_view, std::size_t>> instance_entries;
  bool indexed = false;
};

void index_instances(SheetFile& file) {
  if (file.indexed) return;
  file.indexed = true;
  file.instance_entries.resize(file.schematic.symbols.size());
  for (std::size_t s = 0; s < file.schematic.symbols.size(); ++s) {
    const auto& instances = file.schematic.symbols[s].instances;
    for (std::size_t i = 0; i < instances.size(); ++i) {
      file.instance_entries[s].try_emplace(instances[i].path, i);
    }
  }
}

struct SheetInstance {
  std::vector<std::string> uuid_path;
  std::string name_path = "/";
  std::vector<std::size_t> file_chain{0};
  std::size_t file = 0;
};

struct SheetChild {
  std::filesystem::path path;
  std::string id;
  std::string name;
};

std::filesystem::path canonical_or_same(const std::filesystem::path& path) {
  std::error_code ec;
  auto canonical = std::filesystem::canonical(path, ec);
  return ec ? path : canonical;
}

// Whether `path` lies inside `folder`, component by component.
bool path_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty() && std::next(f) == folder.end()) break;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

std::string display_name(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const auto canonical_path = canonical_or_same(std::filesystem::absolute(path));
  const auto canonical_folder = canonical_or_same(std::filesystem::absolute(folder));
  if (path_inside(canonical_path, canonical_folder)) {
    const auto relative = canonical_path.lexically_relative(canonical_folder);
    if (!relative.empty() && relative != ".") {
      std::string text = kv_model::lossy_utf8(relative.generic_string());
      std::replace(text.begin(), text.end(), '\\', '/');
      return text;
    }
  }
  return file_label(path);
}

std::expected<SheetFile, std::string> read_sheet_file(const std::filesystem::path& path,
                                                      const std::filesystem::path& folder,
                                                      std::uint64_t& budget) {
  SheetFile file;
  file.path = path;
  file.display = display_name(path, folder);
  auto bytes = read_capped_file(budget, path, SCHEMATIC_FILE_BYTES);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto schematic = read_kicad_schematic(*bytes, schematic_limits());
  if (!schematic) return std::unexpected(file.display + ": " + schematic.error().to_text());
  file.schematic = std::move(*schematic);
  return file;
}

// The first "{" of a group bus, when the text is one.
std::optional<std::size_t> group_brace(std::string_view text) {
  if (text.size() < 2 || text.back() != '}') return std::nullopt;
  if (text.front() == '{') return 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] != '{') continue;
    const char before = text[i - 1];
    if (before == '^' || before == '_' || before == '~') continue;
    return i;
  }
  return std::nullopt;
}

std::optional<std::int64_t> bus_index(std::string_view text) {
  text = kv_model::trim_white_space(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int d = c - '0';
    // Accumulated negatively, so the most negative value also fits.
    if (value < (std::numeric_limits<std::int64_t>::min() + d) / 10) return std::nullopt;
    value = value * 10 - d;
  }
  if (!negative) {
    if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    value = -value;
  }
  return value;
}

// The prefix and the first and last index of a vector bus text: D[0..7].
struct VectorRange {
  std::string_view prefix;
  std::int64_t first = 0;
  std::int64_t last = 0;
};

std::optional<VectorRange> vector_range(std::string_view text) {
  const std::size_t open = text.find('[');
  if (open == std::string_view::npos || !text.ends_with(']') || open == text.size() - 1) {
    return std::nullopt;
  }
  const std::string_view inner = text.substr(open + 1, text.size() - open - 2);
  const std::size_t dots = inner.find("..");
  if (dots == std::string_view::npos) return std::nullopt;
  const auto a = bus_index(inner.substr(0, dots));
  const auto b = bus_index(inner.substr(dots + 2));
  if (!a || !b) return std::nullopt;
  const __int128 span = static_cast<__int128>(*b) - *a;
  if (span > 255 || span < -255) return std::nullopt;
  return VectorRange{text.substr(0, open), *a, *b};
}

// Which pins a placed unit of the library symbol has.
std::vector<const KicadPin*> unit_pins(const KicadSymbol& lib, std::uint32_t unit,
                                       std::uint32_t body_style) {
  std::vector<const KicadPin*> out;
  for (const KicadUnit& u : lib.units) {
    if ((u.unit != 0 && u.unit != unit) || (u.body_style != 0 && u.body_style != body_style)) continue;
    for (const KicadPin& pin : u.pins) out.push_back(&pin);
  }
  return out;
}

bool several_units(const KicadSymbol& lib) {
  std::uint32_t largest = 0;
  for (const KicadUnit& u : lib.units) largest = std::max(largest, u.unit);
  return largest >= 2;
}

// The pin's offset from its symbol's position on the sheet (+Y down).
Point pin_point(const KicadPlacedSymbol& symbol, const KicadPin& pin) {
  const double px = pin.position.x, py = pin.position.y;
  int angle = 0;
  if (symbol.at.angle && std::isfinite(*symbol.at.angle)) {
    double turned = std::fmod(std::round(*symbol.at.angle), 360.0);
    if (turned < 0) turned += 360.0;
    angle = static_cast<int>(turned);
  }
  double dx = px, dy = -py;
  if (angle == 90) {
    dx = -py, dy = -px;
  } else if (angle == 180) {
    dx = -px, dy = py;
  } else if (angle == 270) {
    dx = py, dy = px;
  }
  if (symbol.mirror && symbol.mirror->size() == 1) {
    if (*symbol.mirror == "y") dx = -dx;
    if (*symbol.mirror == "x") dy = -dy;
  }
  return {point_unit(symbol.at.x + dx), point_unit(symbol.at.y + dy)};
}

std::string power_pin_name(std::string_view name) {
  std::string stripped = strip_text_markup(name);
  if (stripped == "~") stripped.clear();
  return stripped;
}

// ---- the reader

class NetlistReader {
 public:
  NetlistReader(const std::filesystem::path& folder, std::uint64_t& budget,
                std::vector<KicadNote>& notes)
      : folder_(folder), budget_(budget), notes_(notes) {}

  std::expected<KicadNetlist, std::string> read(const std::filesystem::path& root);

 private:
  std::string instance_path(const SheetInstance& instance) const {
    std::string out = "/" + root_uuid_;
    for (const std::string& id : instance.uuid_path) out += "/" + id;
    return out;
  }
  std::expected<void, std::string> walk_symbols(const SheetInstance& instance, PointMap& points);
  std::expected<void, std::string> pin_step(const SheetInstance& instance, const SheetFile& file,
                                            const KicadPlacedSymbol& symbol, const KicadSymbol& lib,
                                            const std::optional<std::string>& reference,
                                            std::uint32_t unit,
                                            std::span<const KicadPin* const> pins,
                                            PointMap& points);
  std::expected<void, std::string> item_step(const SheetInstance& instance, PointMap& points,
                                             PointMap& bus_points);
  // Every wire end, point and key of every sheet instance is a node: a sheet
  // used many times multiplies them, so their count is bounded.
  std::expected<void, std::string> check_nodes() const {
    if (graph_.parents.size() <= SCHEMATIC_NODE_LIMIT) return {};
    return std::unexpected("the schematic has more than " + std::to_string(SCHEMATIC_NODE_LIMIT) +
                           " connection points");
  }
  std::vector<SheetChild> read_instance_sheets(const SheetInstance& instance, PointMap& points,
                                               PointMap& bus_points);
  std::expected<void, std::string> join_wire_points(PointMap& points);
  std::expected<void, std::string> enter_child_sheets(const SheetInstance& instance,
                                                      std::vector<SheetChild>& children);
  void join_buses(const std::filesystem::path& root);
  std::vector<KicadSchematicNet> build_nets();

  std::filesystem::path folder_;
  std::filesystem::path canonical_folder_;
  std::uint64_t& budget_;
  std::vector<KicadNote>& notes_;
  std::vector<SheetFile> files_;
  std::map<std::filesystem::path, std::size_t> file_index_;
  std::vector<SheetInstance> stack_;
  std::unordered_map<std::string, std::pair<std::string, std::optional<std::uint32_t>>> legacy_;
  std::map<std::string, KicadComponent> components_;
  NetGraph graph_;
  std::vector<BusReference> buses_;
  std::uint64_t bus_items_ = 0;
  std::uint64_t slanted_tests_ = 0;
  std::string root_uuid_;
  bool power_from_values_ = false;
};

std::expected<void, std::string> NetlistReader::pin_step(
    const SheetInstance& instance, const SheetFile& file, const KicadPlacedSymbol& symbol,
    const KicadSymbol& lib, const std::optional<std::string>& reference, std::uint32_t unit,
    std::span<const KicadPin* const> pins, PointMap& points) {
  const std::size_t depth = instance.uuid_path.size();
  const std::optional<std::uint32_t> shown_unit =
      several_units(lib) ? std::optional<std::uint32_t>(unit) : std::nullopt;
  for (const KicadPin* pin : pins) {
    const bool no_connect = pin->electrical_type == KicadPinType::NoConnect;
    const bool power_in = pin->electrical_type == KicadPinType::PowerIn;
    const std::size_t node =
        no_connect ? graph_.new_node() : points.node_for_point(graph_, pin_point(symbol, *pin));
    if (!reference) {
      if (!power_in) {
        graph_.power_flags.push_back(node);
        continue;
      }
      std::string name = power_pin_name(pin->name);
      if (name.empty() || power_from_values_) {
        const std::string* value = symbol.property("Value");
        name = value ? trimmed(*value) : std::string();
      }
      name = escape_kicad_net_name(name);
      if (name.empty()) continue;
      if (lib.power && *lib.power == "local") {
        const std::string path = instance_path(instance);
        graph_.union_nodes(node, graph_.node_for_key(prefixed_key(key_prefix('L', path), name)));
        graph_.candidates.push_back({instance.name_path + name, node, depth, NameKind::LocalPower});
      } else {
        graph_.union_nodes(node, graph_.node_for_key(global_key(name)));
        graph_.candidates.push_back({name, node, depth, NameKind::GlobalPower});
      }
      continue;
    }
    const std::vector<std::string> numbers = split_stacked_pin_numbers(pin->number);
    DefaultNameContext context{pin, pins, file.schematic.version, *reference, shown_unit,
                               numbers.empty() ? std::string_view() : std::string_view(numbers[0])};
    const std::string net_name = kicad_default_net_name(context, false);
    const std::string unconnected_name = kicad_default_net_name(context, true);
    for (const std::string& number : numbers) {
      if (graph_.pins.size() >= SCHEMATIC_PIN_LIMIT) {
        return std::unexpected("the schematic has more than " +
                               std::to_string(SCHEMATIC_PIN_LIMIT) + " pins");
      }
      if (auto bounded = check_nodes(); !bounded) return bounded;
      graph_.union_nodes(node, graph_.node_for_key(pin_key(*reference, number)));
      graph_.pins.push_back({*reference, number, node, net_name, unconnected_name});
    }
    if (pin->hide && power_in) {
      const std::string name = power_pin_name(pin->name);
      if (!name.empty()) {
        const std::string escaped = escape_kicad_net_name(name);
        graph_.union_nodes(node, graph_.node_for_key(global_key(escaped)));
        graph_.candidates.push_back({escaped, node, depth, NameKind::GlobalPower});
      }
    }
  }
  return {};
}

std::expected<void, std::string> NetlistReader::walk_symbols(const SheetInstance& instance,
                                                             PointMap& points) {
  SheetFile& file = files_[instance.file];
  index_instances(file);
  const std::string path = instance_path(instance);
  for (std::size_t s = 0; s < file.schematic.symbols.size(); ++s) {
    const KicadPlacedSymbol& symbol = file.schematic.symbols[s];
    const KicadSymbol* lib = find_lib_symbol(file.schematic.lib_symbols, symbol);
    if (lib == nullptr) {
      push_warning_note(notes_, file.display + ": `" + symbol.lib_id +
                                    "` has no symbol in the file's library and was left out");
      continue;
    }
    std::string key = "/";
    for (const std::string& id : instance.uuid_path) key += id + "/";
    key += symbol.uuid.value_or("");
    std::optional<std::string> reference;
    std::optional<std::uint32_t> instance_unit;
    const bool power = is_power_symbol(file.schematic.lib_symbols, symbol);
    if (!power) {
      const std::string* property = symbol.property("Reference");
      if (auto it = file.instance_entries[s].find(path); it != file.instance_entries[s].end()) {
        const KicadSymbolInstance& entry = symbol.instances[it->second];
        reference = entry.reference;
        if (reference) instance_unit = entry.unit;
      }
      if (!reference) {
        if (auto it = legacy_.find(key); it != legacy_.end()) {
          reference = it->second.first;
          instance_unit = it->second.second;
        }
      }
      if (!reference && property && !property->ends_with('?')) reference = *property;
      if (!reference) {
        for (const KicadSymbolInstance& entry : symbol.instances) {
          if (entry.reference) {
            reference = entry.reference;
            break;
          }
        }
      }
      if (!reference && property) reference = *property;
      if (!reference || reference->empty() || reference->ends_with('?')) {
        push_warning_note(notes_, file.display + ": a `" + symbol.lib_id +
                                      "` isn't annotated (its reference ends in `?`) and was "
                                      "left out");
        continue;
      }
    }
    // A sheet used twice may leave the unit to each use's instance entry
    // (KiCad 6 does), and a unit fixed on the symbol wins.
    const std::uint32_t unit = symbol.unit ? *symbol.unit : instance_unit.value_or(1);
    const std::uint32_t body_style = symbol.body_style.value_or(1);
    const std::vector<const KicadPin*> pins = unit_pins(*lib, unit, body_style);
    if (auto step = pin_step(instance, file, symbol, *lib, reference, unit, pins, points); !step) {
      return step;
    }
    if (!reference) continue;
    auto [it, fresh] = components_.try_emplace(*reference);
    KicadComponent& component = it->second;
    if (fresh) {
      component.symbol = *lib;
      component.symbol.name = std::string(strip_kicad_lib_prefix(symbol.lib_id));
      component.reference = *reference;
      component.lib_id = symbol.lib_id;
      component.sheet = file.display;
      for (const KicadProperty& p : symbol.properties) component.fields[p.name] = p.value;
      component.dnp = symbol.dnp.value_or(false);
      component.on_board = symbol.on_board.value_or(true);
    } else if (component.lib_id != symbol.lib_id) {
      push_warning_note(notes_, *reference + " is placed from both `" + component.lib_id +
                                    "` and `" + symbol.lib_id + "`; `" + component.lib_id +
                                    "` was used");
    }
    component.paths.push_back(std::move(key));
  }
  return {};
}

std::expected<void, std::string> NetlistReader::item_step(const SheetInstance& instance,
                                                          PointMap& points, PointMap& bus_points) {
  const KicadSchematic& sch = files_[instance.file].schematic;
  // Bus wires join among themselves as wires do, on a map of their own.
  for (auto [lines, map] : {std::pair(&sch.wires, &points), std::pair(&sch.buses, &bus_points)}) {
    for (const KicadWire& wire : *lines) {
      for (std::size_t i = 1; i < wire.points.size(); ++i) {
        if (auto bounded = check_nodes(); !bounded) return bounded;
        const Point a{point_unit(wire.points[i - 1].x), point_unit(wire.points[i - 1].y)};
        const Point b{point_unit(wire.points[i].x), point_unit(wire.points[i].y)};
        map->node_at(graph_, a);
        map->node_at(graph_, b);
        map->segments.push_back({a.first, a.second, b.first, b.second});
      }
    }
  }
  for (const KicadJunction& j : sch.junctions) {
    if (auto bounded = check_nodes(); !bounded) return bounded;
    const Point at{point_unit(j.at.x), point_unit(j.at.y)};
    points.node_for_point(graph_, at);
    if (!bus_points.segments.empty()) bus_points.node_for_point(graph_, at);
  }
  for (const KicadNoConnect& marker : sch.no_connects) {
    if (auto bounded = check_nodes(); !bounded) return bounded;
    graph_.no_connects.push_back(
        points.node_for_point(graph_, {point_unit(marker.at.x), point_unit(marker.at.y)}));
  }
  bus_items_ += sch.buses.size() + sch.bus_entries.size();
  const std::string path = instance_path(instance);
  const std::size_t depth = instance.uuid_path.size();
  for (const KicadLabel& label : sch.labels) {
    if (auto bounded = check_nodes(); !bounded) return bounded;
    if (label.kind == KicadLabelKind::Directive) continue;
    std::string text = trimmed(label.text);
    if (text.empty()) continue;
    if (has_bus_form(text)) {
      BusReference bus{std::move(text), key_prefix('L', path), std::nullopt, std::nullopt, depth,
                       instance.name_path};
      if (label.kind == KicadLabelKind::Hierarchical) bus.hierarchical_prefix = key_prefix('H', path);
      bus.bus_node = bus_points.node_for_point(graph_, {point_unit(label.at.x), point_unit(label.at.y)});
      bus.driver = label.kind == KicadLabelKind::Global         ? BusDriver::Global
                   : label.kind == KicadLabelKind::Hierarchical ? BusDriver::Hierarchical
                                                                : BusDriver::Local;
      buses_.push_back(std::move(bus));
      ++bus_items_;
      continue;
    }
    const std::size_t node =
        points.node_for_point(graph_, {point_unit(label.at.x), point_unit(label.at.y)});
    const std::string name = escape_kicad_net_name(text);
    const std::size_t local = graph_.node_for_key(prefixed_key(key_prefix('L', path), name));
    switch (label.kind) {
      case KicadLabelKind::Local:
        graph_.union_nodes(node, local);
        graph_.candidates.push_back({instance.name_path + name, node, depth, NameKind::LocalLabel});
        break;
      case KicadLabelKind::Hierarchical: {
        const std::size_t hier = graph_.node_for_key(prefixed_key(key_prefix('H', path), name));
        graph_.union_nodes(hier, local);
        graph_.union_nodes(node, hier);
        graph_.candidates.push_back(
            {instance.name_path + name, node, depth, NameKind::HierarchicalLabel});
        break;
      }
      case KicadLabelKind::Global:
        graph_.union_nodes(node, graph_.node_for_key(global_key(name)));
        graph_.candidates.push_back({name, node, depth, NameKind::GlobalLabel});
        break;
      case KicadLabelKind::Directive:
        break;
    }
  }
  return {};
}

// A sheet's name or file: by the English field names, else by KiCad 6's field
// number (0 the name, 1 the file), which a KiCad in another language writes
// under its own words ("Nom feuille", "Fichier de feuille").
std::string first_property(const std::vector<KicadProperty>& properties, std::string_view a,
                           std::string_view b, std::int64_t id, bool& found) {
  for (std::string_view name : {a, b}) {
    for (const KicadProperty& p : properties) {
      if (p.name == name) {
        found = true;
        return p.value;
      }
    }
  }
  for (const KicadProperty& p : properties) {
    if (p.id == id) {
      found = true;
      return p.value;
    }
  }
  found = false;
  return {};
}

std::vector<SheetChild> NetlistReader::read_instance_sheets(const SheetInstance& instance,
                                                            PointMap& points,
                                                            PointMap& bus_points) {
  std::vector<SheetChild> children;
  const SheetFile& file = files_[instance.file];
  const std::string path = instance_path(instance);
  const std::size_t depth = instance.uuid_path.size();
  for (std::size_t i = 0; i < file.schematic.sheets.size(); ++i) {
    const KicadSheet& sheet = file.schematic.sheets[i];
    const std::string id = sheet.uuid ? *sheet.uuid : "sheet-" + std::to_string(i);
    const std::string child_path = path + "/" + id;
    bool named = false;
    std::string name = first_property(sheet.properties, "Sheetname", "Sheet name", 0, named);
    name = named ? trimmed(name) : std::string("sheet");
    for (const KicadSheetPin& pin : sheet.pins) {
      std::string pin_name = trimmed(pin.name);
      if (has_bus_form(pin_name)) {
        const std::size_t bus_node =
            bus_points.node_for_point(graph_, {point_unit(pin.at.x), point_unit(pin.at.y)});
        buses_.push_back({std::move(pin_name), key_prefix('L', path), key_prefix('H', child_path),
                          instance.name_path + name + "/", depth + 1, instance.name_path, bus_node,
                          BusDriver::SheetPin});
        ++bus_items_;
        continue;
      }
      const std::string escaped = escape_kicad_net_name(pin_name);
      const std::size_t node =
          points.node_for_point(graph_, {point_unit(pin.at.x), point_unit(pin.at.y)});
      graph_.union_nodes(node,
                         graph_.node_for_key(prefixed_key(key_prefix('H', child_path), escaped)));
      graph_.candidates.push_back({instance.name_path + escaped, node, depth, NameKind::SheetPin});
    }
    bool has_file = false;
    const std::string value = first_property(sheet.properties, "Sheetfile", "Sheet file", 1, has_file);
    if (!has_file) {
      push_warning_note(notes_, file.display + ": sheet `" + name + "` names no file and was left out");
      continue;
    }
    std::filesystem::path base = file.path.parent_path();
    if (base.empty()) base = folder_;
    const std::filesystem::path target = base / std::filesystem::path(trimmed(value));
    std::error_code ec;
    if (!std::filesystem::is_regular_file(target, ec)) {
      push_warning_note(notes_, file.display + ": sheet `" + name + "` uses " + value +
                                    ", which isn't there; it was left out");
      continue;
    }
    const std::filesystem::path canonical = canonical_or_same(target);
    if (!path_inside(canonical, canonical_folder_)) {
      push_warning_note(notes_, file.display + ": sheet `" + name + "` uses " + value +
                                    ", outside the project folder; it was left out");
      continue;
    }
    children.push_back({canonical, id, name});
  }
  return children;
}

std::expected<void, std::string> NetlistReader::join_wire_points(PointMap& points) {
  // One entry per location: a point recorded many times is tested once.
  std::vector<Point> columns = std::move(points.points);
  std::sort(columns.begin(), columns.end());
  columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
  std::vector<Point> rows = columns;
  const auto row_less = [](const Point& a, const Point& b) {
    return std::pair(a.second, a.first) < std::pair(b.second, b.first);
  };
  std::sort(rows.begin(), rows.end(), row_less);
  constexpr std::int64_t low = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t high = std::numeric_limits<std::int64_t>::max();
  const auto column_range = [&](std::int64_t x1, std::int64_t x2, std::int64_t y1,
                                std::int64_t y2) {
    return std::pair(
        std::lower_bound(columns.begin(), columns.end(), Point{x1, y1}) - columns.begin(),
        std::upper_bound(columns.begin(), columns.end(), Point{x2, y2}) - columns.begin());
  };
  const auto row_range = [&](std::int64_t y1, std::int64_t y2, std::int64_t x1, std::int64_t x2) {
    return std::pair(
        std::lower_bound(rows.begin(), rows.end(), Point{x1, y1}, row_less) - rows.begin(),
        std::upper_bound(rows.begin(), rows.end(), Point{x2, y2}, row_less) - rows.begin());
  };
  // A straight wire covers a run of neighbours in its row or column: it joins
  // the run's first point, and each covered pair of neighbours is joined once
  // after all wires, however many wires cover it.
  std::vector<std::int64_t> row_cover(rows.size() + 1, 0);
  std::vector<std::int64_t> column_cover(columns.size() + 1, 0);
  for (const auto& [x1, y1, x2, y2] : points.segments) {
    const std::size_t first = points.nodes.at({x1, y1});
    graph_.union_nodes(first, points.nodes.at({x2, y2}));
    const std::int64_t x_min = std::min(x1, x2), x_max = std::max(x1, x2);
    const std::int64_t y_min = std::min(y1, y2), y_max = std::max(y1, y2);
    if (y1 == y2 || x1 == x2) {
      const bool row = y1 == y2;
      const auto [from, to] =
          row ? row_range(y1, y1, x_min, x_max) : column_range(x1, x1, y_min, y_max);
      if (from == to) continue;
      graph_.union_nodes(points.nodes.at(row ? rows[from] : columns[from]), first);
      auto& cover = row ? row_cover : column_cover;
      ++cover[from];
      --cover[to - 1];
      continue;
    }
    // A slanted wire: the points in its box's narrower band, or the grid
    // points along it when they are fewer.
    const auto [column_from, column_to] = column_range(x_min, x_max, low, high);
    const auto [row_from, row_to] = row_range(y_min, y_max, low, high);
    const std::uint64_t dx = static_cast<std::uint64_t>(x_max) - static_cast<std::uint64_t>(x_min);
    const std::uint64_t dy = static_cast<std::uint64_t>(y_max) - static_cast<std::uint64_t>(y_min);
    const std::uint64_t steps = std::gcd(dx, dy);
    const auto in_columns = static_cast<std::uint64_t>(column_to - column_from);
    const auto in_rows = static_cast<std::uint64_t>(row_to - row_from);
    const std::uint64_t cost = std::min({steps, in_columns, in_rows});
    slanted_tests_ += cost;
    if (slanted_tests_ > SLANTED_WIRE_TEST_LIMIT) {
      return std::unexpected("the schematic has more than " +
                             std::to_string(SLANTED_WIRE_TEST_LIMIT) +
                             " point tests along slanted wires");
    }
    const auto join_if_on = [&](Point p) {
      const auto [px, py] = p;
      if (px < x_min || px > x_max || py < y_min || py > y_max) return;
      if ((px == x1 && py == y1) || (px == x2 && py == y2)) return;
      const __int128 lhs = (static_cast<__int128>(px) - x1) * (static_cast<__int128>(y2) - y1);
      const __int128 rhs = (static_cast<__int128>(py) - y1) * (static_cast<__int128>(x2) - x1);
      if (lhs != rhs) return;
      graph_.union_nodes(points.nodes.at(p), first);
    };
    if (cost == steps) {
      // Grid points strictly between the ends, each looked up.
      const __int128 step_x = (static_cast<__int128>(x2) - x1) / static_cast<__int128>(steps);
      const __int128 step_y = (static_cast<__int128>(y2) - y1) / static_cast<__int128>(steps);
      for (std::uint64_t k = 1; k < steps; ++k) {
        const Point p{static_cast<std::int64_t>(x1 + step_x * k),
                      static_cast<std::int64_t>(y1 + step_y * k)};
        if (std::binary_search(columns.begin(), columns.end(), p)) join_if_on(p);
      }
    } else if (cost == in_columns) {
      for (auto i = column_from; i < column_to; ++i) join_if_on(columns[i]);
    } else {
      for (auto i = row_from; i < row_to; ++i) join_if_on(rows[i]);
    }
  }
  std::int64_t covered = 0;
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
    covered += row_cover[i];
    if (covered > 0) graph_.union_nodes(points.nodes.at(rows[i]), points.nodes.at(rows[i + 1]));
  }
  covered = 0;
  for (std::size_t i = 0; i + 1 < columns.size(); ++i) {
    covered += column_cover[i];
    if (covered > 0) {
      graph_.union_nodes(points.nodes.at(columns[i]), points.nodes.at(columns[i + 1]));
    }
  }
  return {};
}

std::expected<void, std::string> NetlistReader::enter_child_sheets(
    const SheetInstance& instance, std::vector<SheetChild>& children) {
  for (SheetChild& child : children) {
    if (instance.uuid_path.size() >= SHEET_DEPTH_LIMIT) {
      return std::unexpected("sheets nest more than " + std::to_string(SHEET_DEPTH_LIMIT) + " deep");
    }
    std::size_t index = 0;
    if (auto it = file_index_.find(child.path); it != file_index_.end()) {
      index = it->second;
    } else {
      if (files_.size() >= SHEET_FILE_LIMIT) {
        return std::unexpected("the schematic has more than " + std::to_string(SHEET_FILE_LIMIT) +
                               " sheet files");
      }
      auto file = read_sheet_file(child.path, folder_, budget_);
      if (!file) return std::unexpected(std::move(file.error()));
      index = files_.size();
      files_.push_back(std::move(*file));
      file_index_.emplace(child.path, index);
    }
    if (std::ranges::find(instance.file_chain, index) != instance.file_chain.end()) {
      return std::unexpected(files_[instance.file].display + ": sheet `" + child.name + "` uses " +
                             files_[index].display + ", which contains it: the sheets loop");
    }
    SheetInstance next;
    next.uuid_path = instance.uuid_path;
    next.uuid_path.push_back(child.id);
    next.name_path = instance.name_path + child.name + "/";
    next.file_chain = instance.file_chain;
    next.file_chain.push_back(index);
    next.file = index;
    stack_.push_back(std::move(next));
  }
  return {};
}

void NetlistReader::join_buses(const std::filesystem::path& root) {
  std::optional<kv_json::Value> project;
  std::filesystem::path pro = root;
  pro.replace_extension("kicad_pro");
  if (auto bytes = read_capped_file(budget_, pro, PROJECT_FILE_BYTES)) {
    if (auto value = kv_json::parse_json_value(*bytes)) project = std::move(*value);
  }
  std::vector<const KicadSchematic*> sheets;
  for (const SheetFile& f : files_) sheets.push_back(&f.schematic);
  const BusAliases aliases = collect_bus_aliases(project ? &*project : nullptr, sheets);
  std::uint64_t failures = 0;
  std::vector<std::optional<std::vector<std::string>>> expanded;
  expanded.reserve(buses_.size());
  for (const BusReference& bus : buses_) {
    auto members = expand_bus(bus.text, aliases);
    if (!members || members->size() > BUS_MEMBER_LIMIT) {
      ++failures;
      members.reset();
    }
    expanded.push_back(std::move(members));
  }
  // Each bus wire's texts follow the first text of the highest kind on it.
  std::vector<std::size_t> wire_of(buses_.size(), 0);
  std::unordered_map<std::size_t, std::size_t> drivers;
  for (std::size_t i = 0; i < buses_.size(); ++i) {
    if (!expanded[i]) continue;
    wire_of[i] = graph_.find_root(buses_[i].bus_node);
    auto [it, fresh] = drivers.try_emplace(wire_of[i], i);
    if (!fresh && buses_[i].driver > buses_[it->second].driver) it->second = i;
  }
  for (std::size_t i = 0; i < buses_.size(); ++i) {
    if (!expanded[i]) continue;
    const BusReference& bus = buses_[i];
    const BusReference& driver = buses_[drivers.at(wire_of[i])];
    // Two vectors of other names on one bus wire tie the members of equal
    // index (DQ[0..7] and PC_D[0..7]: DQ0 with PC_D0); any other member is
    // the net of its own name.
    std::optional<VectorRange> own, lead;
    if (&driver != &bus && !group_brace(bus.text) && !group_brace(driver.text)) {
      own = vector_range(bus.text);
      lead = vector_range(driver.text);
      if (own && lead && own->prefix == lead->prefix) own.reset();
    }
    const std::vector<std::string>& members = *expanded[i];
    for (std::size_t k = 0; k < members.size(); ++k) {
      const std::string m = escape_kicad_net_name(members[k]);
      std::string target = m;
      if (own && lead) {
        const std::int64_t index = own->last >= own->first ? own->first + static_cast<std::int64_t>(k)
                                                           : own->first - static_cast<std::int64_t>(k);
        if (index >= std::min(lead->first, lead->last) && index <= std::max(lead->first, lead->last)) {
          target = escape_kicad_net_name(std::string(lead->prefix) + std::to_string(index));
        }
      }
      if (bus.hierarchical_prefix) {
        const std::size_t hier = graph_.node_for_key(prefixed_key(*bus.hierarchical_prefix, m));
        graph_.union_nodes(hier, graph_.node_for_key(prefixed_key(bus.local_prefix, target)));
        // A member tied to another name on the bus's sheet is named as there.
        if (bus.name_prefix) {
          std::string text = target == m ? *bus.name_prefix + m : bus.sheet_name_path + target;
          graph_.candidates.push_back({std::move(text), hier, bus.depth, NameKind::BusMember});
        }
      }
      if (target != m && bus.driver != BusDriver::SheetPin) {
        graph_.union_nodes(graph_.node_for_key(prefixed_key(bus.local_prefix, m)),
                           graph_.node_for_key(prefixed_key(bus.local_prefix, target)));
      }
    }
  }
  if (bus_items_ > 0) {
    push_info_note(notes_,
                   "buses join their nets by name, as in KiCad: each member is the net of the same "
                   "name on the bus's sheet, carried through bus sheet pins; the bus wires and "
                   "entries themselves weren't imported");
  }
  if (failures > 0) {
    const bool one = failures == 1;
    const std::string s = one ? "" : "s";
    const std::string them = one ? "it" : "them";
    push_warning_note(notes_, std::to_string(failures) + " bus label" + s + " or sheet pin" + s +
                                  " couldn't be read as a bus (or carry more than " +
                                  std::to_string(BUS_MEMBER_LIMIT) + " nets), so the nets on " +
                                  them + " weren't joined through " + them);
  }
}

std::vector<KicadSchematicNet> NetlistReader::build_nets() {
  struct Acc {
    KicadSchematicNet net;
    std::vector<std::string> net_names, unconnected_names;
    std::size_t pin_nodes = 0;
    std::size_t power_flags = 0;
    const Candidate* best = nullptr;
  };
  std::map<std::size_t, Acc> nets;
  for (const PinNode& pin : graph_.pins) {
    Acc& acc = nets[graph_.find_root(pin.node)];
    acc.net.pins.emplace(pin.reference, pin.number);
    acc.net_names.push_back(pin.net_name);
    acc.unconnected_names.push_back(pin.unconnected_name);
    ++acc.pin_nodes;
  }
  for (std::size_t node : graph_.no_connects) {
    if (auto it = nets.find(graph_.find_root(node)); it != nets.end()) it->second.net.no_connect = true;
  }
  for (std::size_t node : graph_.power_flags) {
    if (auto it = nets.find(graph_.find_root(node)); it != nets.end()) ++it->second.power_flags;
  }
  for (const Candidate& c : graph_.candidates) {
    auto it = nets.find(graph_.find_root(c.node));
    if (it == nets.end()) continue;
    const Candidate*& best = it->second.best;
    if (best == nullptr || c.kind > best->kind ||
        (c.kind == best->kind &&
         (c.depth < best->depth || (c.depth == best->depth && c.text < best->text)))) {
      best = &c;
    }
  }
  std::vector<KicadSchematicNet> out;
  out.reserve(nets.size());
  for (auto& [root, acc] : nets) {
    if (acc.best) {
      acc.net.name = acc.best->text;
    } else {
      acc.net.default_name = true;
      const bool unconnected = acc.net.no_connect || acc.pin_nodes + acc.power_flags == 1;
      acc.net.name = preferred_net_name(unconnected ? acc.unconnected_names : acc.net_names);
    }
    out.push_back(std::move(acc.net));
  }
  return out;
}

std::expected<KicadNetlist, std::string> NetlistReader::read(const std::filesystem::path& root) {
  canonical_folder_ = canonical_or_same(std::filesystem::absolute(folder_));
  auto first = read_sheet_file(root, folder_, budget_);
  if (!first) return std::unexpected(std::move(first.error()));
  files_.push_back(std::move(*first));
  file_index_.emplace(canonical_or_same(root), 0);
  const KicadSchematic& sch = files_[0].schematic;
  root_uuid_ = sch.uuid.value_or("");
  power_from_values_ = sch.version && *sch.version >= POWER_NAMES_FROM_VALUES;

  KicadNetlist netlist;
  std::optional<std::string> title;
  bool title_seen = false;
  for (const Sexpr& list : sch.other) {
    if (list.head() == "symbol_instances") {
      for (const Sexpr& path : list.args()) {
        if (!path.is_list() || path.head() != "path") continue;
        const auto args = path.args();
        if (args.empty() || !args[0].is_atom()) continue;
        const Sexpr* reference = path.child("reference");
        if (reference == nullptr || reference->args().empty() || !reference->args()[0].is_atom()) {
          continue;
        }
        std::optional<std::uint32_t> unit;
        if (const Sexpr* u = path.child("unit")) {
          if (auto value = u->int_at(0); value && *value >= 0 && *value <= 0xFFFFFFFF) {
            unit = static_cast<std::uint32_t>(*value);
          }
        }
        legacy_.insert_or_assign(args[0].text, std::pair(reference->args()[0].text, unit));
      }
    } else if (list.head() == "title_block" && !title_seen) {
      title_seen = true;
      if (list.args().empty()) continue;
      const Sexpr* t = list.child("title");
      if (t == nullptr || t->args().empty() || !t->args()[0].is_atom()) continue;
      if (std::string text = trimmed(t->args()[0].text); !text.empty()) title = std::move(text);
    }
  }
  if (sch.version && *sch.version >= NEWEST_SCHEMATIC) {
    push_warning_note(notes_, files_[0].display + " is from a KiCad newer than 10; it was read as KiCad 10");
  }

  stack_.push_back(SheetInstance{});
  std::size_t taken = 0;
  while (!stack_.empty()) {
    SheetInstance instance = std::move(stack_.back());
    stack_.pop_back();
    if (++taken > SHEET_INSTANCE_LIMIT) {
      return std::unexpected("the schematic has more than " + std::to_string(SHEET_INSTANCE_LIMIT) +
                             " sheet instances");
    }
    PointMap points, bus_points;
    if (auto step = walk_symbols(instance, points); !step) return std::unexpected(step.error());
    if (auto step = item_step(instance, points, bus_points); !step) {
      return std::unexpected(step.error());
    }
    std::vector<SheetChild> children = read_instance_sheets(instance, points, bus_points);
    if (auto step = check_nodes(); !step) return std::unexpected(step.error());
    if (auto step = join_wire_points(points); !step) return std::unexpected(step.error());
    if (auto step = join_wire_points(bus_points); !step) return std::unexpected(step.error());
    if (auto step = enter_child_sheets(instance, children); !step) {
      return std::unexpected(step.error());
    }
  }
  join_buses(root);
  netlist.nets = build_nets();
  for (auto& [reference, component] : components_) netlist.components.push_back(std::move(component));
  for (const SheetFile& f : files_) netlist.files.push_back(f.display);
  std::stable_sort(netlist.files.begin(), netlist.files.end());
  netlist.title = std::move(title);
  netlist.version = files_[0].schematic.version;
  return netlist;
}

}  // namespace

// ---- names

std::string escape_kicad_net_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n' || c == '\r') continue;
    if (c == '/') {
      out += "{slash}";
    } else {
      out += c;
    }
  }
  return out;
}

std::string kicad_unit_letters(std::uint32_t unit) {
  std::uint64_t n = unit == 0 ? 1 : unit;
  std::string out;
  while (n > 0) {
    --n;
    out.insert(out.begin(), static_cast<char>('A' + n % 26));
    n /= 26;
  }
  return out;
}

std::string_view shown_pin_name(std::string_view name, std::optional<std::uint32_t> version) {
  if (name == "~" && !(version && *version >= TILDE_PIN_NAMES)) return {};
  return name;
}

std::string kicad_default_net_name(const DefaultNameContext& context, bool unconnected) {
  const KicadPin& pin = *context.pin;
  const bool no_connect = pin.electrical_type == KicadPinType::NoConnect;
  unconnected = unconnected || no_connect;
  const std::string_view shown = shown_pin_name(pin.name, context.version);
  std::string out = unconnected ? "unconnected-(" : "Net-(";
  out += context.reference;
  if (shown.empty() || shown == pin.number) {
    out += "-Pad" + escape_kicad_net_name(context.pad_number) + ")";
    return out;
  }
  bool several = false;
  for (const KicadPin* other : context.symbol_pins) {
    if (other == context.pin) continue;
    const bool other_nc = other->electrical_type == KicadPinType::NoConnect;
    if (shown_pin_name(other->name, context.version) == shown && other->number != pin.number &&
        other_nc == unconnected) {
      several = true;
      break;
    }
  }
  if (context.unit) out += kicad_unit_letters(*context.unit);
  out += "-" + escape_kicad_net_name(shown);
  if (unconnected || several) out += "-Pad" + escape_kicad_net_name(context.pad_number);
  out += ")";
  return out;
}

// ---- buses

bool has_bus_form(std::string_view text) {
  if (text.ends_with(']') && text.find('[') != std::string_view::npos &&
      text.find("..") != std::string_view::npos) {
    return true;
  }
  return group_brace(text).has_value();
}

std::optional<std::vector<std::string>> expand_bus_members(std::string_view text) {
  const auto range = vector_range(text);
  if (!range) return std::nullopt;
  std::vector<std::string> out;
  const std::int64_t step = range->last >= range->first ? 1 : -1;
  for (std::int64_t i = range->first;; i += step) {
    out.push_back(std::string(range->prefix) + std::to_string(i));
    if (i == range->last) break;
  }
  return out;
}

void add_bus_alias(BusAliases& aliases, std::string_view name, std::vector<std::string> members) {
  const std::string key = trimmed(name);
  if (key.empty()) return;
  aliases.try_emplace(key, std::move(members));
}

BusAliases collect_bus_aliases(const kv_json::Value* project,
                               std::span<const KicadSchematic* const> sheets) {
  BusAliases aliases;
  const kv_json::Value* schematic = project ? project->find("schematic") : nullptr;
  const kv_json::Value* table = schematic ? schematic->find("bus_aliases") : nullptr;
  if (const kv_json::Object* object = table ? table->if_object() : nullptr) {
    for (const kv_json::Member& entry : *object) {
      const kv_json::Array* values = entry.value.if_array();
      add_bus_alias(aliases, entry.key,
                    values ? bus_alias_members(*values) : std::vector<std::string>{});
    }
  }
  for (const KicadSchematic* sheet : sheets) {
    for (const Sexpr& list : sheet->other) {
      if (list.head() != "bus_alias") continue;
      const auto args = list.args();
      if (args.empty() || !args[0].is_atom()) continue;
      const Sexpr* members = list.child("members");
      add_bus_alias(aliases, args[0].text,
                    members ? bus_alias_members(members->args()) : std::vector<std::string>{});
    }
  }
  return aliases;
}

std::vector<std::string> expand_bus_member_list(std::span<const std::string> members) {
  std::vector<std::string> out;
  for (const std::string& member : members) {
    if (auto expanded = expand_bus_members(member)) {
      out.insert(out.end(), std::make_move_iterator(expanded->begin()),
                 std::make_move_iterator(expanded->end()));
    } else {
      out.push_back(member);
    }
  }
  return out;
}

std::optional<std::vector<std::string>> expand_bus(std::string_view text,
                                                   const BusAliases& aliases) {
  const auto brace = group_brace(text);
  if (!brace) {
    auto members = expand_bus_members(text);
    if (!members || members->empty()) return std::nullopt;
    return members;
  }
  const std::string_view prefix = text.substr(0, *brace);
  const std::string_view inner = text.substr(*brace + 1, text.size() - *brace - 2);
  std::vector<std::string> out;
  auto add = [&](std::string member) {
    out.push_back(prefix.empty() ? std::move(member) : std::string(prefix) + "." + member);
  };
  std::size_t i = 0;
  while (i < inner.size()) {
    std::size_t start = i;
    while (i < inner.size()) {
      const auto c = kv_model::decode_utf8(inner, i);
      if (c.code == ',' || kv_model::is_white_space(c.code)) break;
      i += c.size;
    }
    const std::string_view token = inner.substr(start, i - start);
    if (i < inner.size()) i += kv_model::decode_utf8(inner, i).size;
    if (token.empty()) continue;
    if (auto alias = aliases.find(token); alias != aliases.end()) {
      for (std::string& m : expand_bus_member_list(alias->second)) add(std::move(m));
    } else if (auto vector = expand_bus_members(token)) {
      for (std::string& m : *vector) add(std::move(m));
    } else {
      add(std::string(token));
    }
    // Every member costs; a crafted text of endless tokens stops early.
    if (out.size() > BUS_MEMBER_LIMIT) return out;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// ---- the reader

std::expected<KicadNetlist, std::string> read_kicad_netlist(
    const std::filesystem::path& root, const std::filesystem::path& project_folder,
    std::uint64_t& budget, std::vector<KicadNote>& notes) {
  NetlistReader reader(project_folder, budget, notes);
  return reader.read(root);
}

std::expected<std::vector<std::pair<std::string, KicadPinSet>>, std::string> read_back_netlist(
    const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::uint64_t budget = 0;
  std::vector<KicadNote> notes;
  auto netlist = read_kicad_netlist(path, folder, budget, notes);
  if (!netlist) return std::unexpected(std::move(netlist.error()));
  std::vector<std::pair<std::string, KicadPinSet>> out;
  for (KicadSchematicNet& net : netlist->nets) out.emplace_back(net.name.value_or(""), std::move(net.pins));
  return out;
}

}  // namespace kv_kicad
