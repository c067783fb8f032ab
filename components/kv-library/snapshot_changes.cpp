// The snapshot change report and its footprint wording.
#include "kv-library/snapshot_changes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "kv-json/record_io.hpp"

namespace kv_library {
namespace {

using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::RecordInfo;
using kv_json::req;
using kv_json::Tag;

constexpr std::string_view CHANGE_AREA_WORDS[] = {"footprint", "pins",    "contents", "symbol",
                                                  "sourcing",  "drawing", "data"};
constexpr kv_json::EnumInfo CHANGE_AREA{CHANGE_AREA_WORDS};
constexpr std::string_view ITEM_KIND_WORDS[] = {"part", "block", "interface"};
constexpr kv_json::EnumInfo ITEM_KIND{ITEM_KIND_WORDS};

constexpr FieldInfo DETAIL_FIELDS[] = {req<&ChangeDetail::area>("area"),
                                       opt<&ChangeDetail::package>("package"),
                                       req<&ChangeDetail::text>("text")};
constexpr RecordInfo DETAIL{"struct ChangeDetail", DETAIL_FIELDS};
constexpr FieldInfo CHANGE_FIELDS[] = {
    req<&LibraryChange::kind>("kind"),      req<&LibraryChange::id>("id"),
    req<&LibraryChange::name>("name"),      req<&LibraryChange::removed>("removed"),
    req<&LibraryChange::pinned>("pinned"),  opt<&LibraryChange::library>("library"),
    req<&LibraryChange::details>("details")};
constexpr RecordInfo CHANGE{"struct LibraryChange", CHANGE_FIELDS};

constexpr std::string_view TIMES = " \u00d7 ";
constexpr std::string_view ARROW = " \u2192 ";

// Differences within these are measurement noise, not a changed land pattern.
constexpr double POSITION_TOLERANCE_MM = 0.0005;
constexpr double SIZE_TOLERANCE_MM = 0.0005;
constexpr double ROTATION_TOLERANCE_DEG = 0.000001;

bool on_copper(const Pad& pad) {
  if (pad.drill) return true;
  return std::any_of(pad.layers.begin(), pad.layers.end(), [](Layer l) {
    return l == Layer::f_cu || l == Layer::b_cu || l == Layer::all_cu;
  });
}

std::string display_name(std::string_view number) {
  return number.empty() ? std::string("an unnumbered pad") : std::string(number);
}

std::string join(std::span<const std::string> items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}

void drop_repeats(std::vector<std::string>& names) {
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

struct PartRow {
  std::string_view key;
  ChangeArea area;
  std::string_view description;
};

constexpr PartRow PART_FIELD_TABLE[] = {
    {"pinsFromFootprint", ChangeArea::pins, "how its pins follow the footprint"},
    {"interfaces", ChangeArea::pins, "its interfaces (which pins carry which signals)"},
    {"symbol", ChangeArea::symbol, "its symbol's layout"},
    {"sourcing", ChangeArea::sourcing, "its sourcing"},
    {"name", ChangeArea::data, "its name"},
    {"description", ChangeArea::data, "its description"},
    {"category", ChangeArea::data, "its category"},
    {"keywords", ChangeArea::data, "its keywords"},
    {"manufacturer", ChangeArea::data, "its manufacturer"},
    {"mpns", ChangeArea::data, "its manufacturer part numbers"},
    {"reference", ChangeArea::data, "its designator prefix"},
    {"value", ChangeArea::data, "its values"},
    {"power", ChangeArea::data, "its power data"},
    {"absoluteMaximum", ChangeArea::data, "its absolute maximum ratings"},
    {"checks", ChangeArea::data, "its design checks"},
    {"crystal", ChangeArea::data, "its crystal data"},
    {"thermal", ChangeArea::data, "its thermal data"},
    {"temperature", ChangeArea::data, "its operating temperature"},
    {"ratings", ChangeArea::data, "its ratings"},
    {"defaultPackage", ChangeArea::data, "its default package"},
    {"datasheet", ChangeArea::data, "its datasheet link"},
    {"provenance", ChangeArea::data, "its sources"},
    {"verification", ChangeArea::data, "its verification"},
};

struct BlockRow {
  std::string_view key;
  ChangeArea area;
  std::string_view sentence;
};

constexpr BlockRow BLOCK_SECTION_TABLE[] = {
    {"nets", ChangeArea::contents, "Its connections change."},
    {"nc", ChangeArea::contents, "The pins it leaves open change."},
    {"parameters", ChangeArea::contents, "Its parameters change."},
    {"layout", ChangeArea::drawing, "Its placement template changes."},
};

LibraryChange removed_entry(ItemKind kind, std::string_view id, std::string_view name,
                            std::string_view pinned, std::string_view noun) {
  LibraryChange c;
  c.kind = kind;
  c.id = id;
  c.name = name;
  c.removed = true;
  c.pinned = pinned;
  c.details.push_back(
      {ChangeArea::data, std::nullopt,
       "The library no longer has this " + std::string(noun) + "; the design keeps its copy."});
  return c;
}

LibraryChange finished(ItemKind kind, std::string_view id, std::string_view name,
                       std::string_view pinned, std::string library_hash,
                       std::vector<ChangeDetail> details) {
  if (details.empty())
    details.push_back({ChangeArea::data, std::nullopt, "The definition changed."});
  std::stable_sort(details.begin(), details.end(),
                   [](const ChangeDetail& a, const ChangeDetail& b) { return a.area < b.area; });
  LibraryChange c;
  c.kind = kind;
  c.id = id;
  c.name = name;
  c.pinned = pinned;
  c.library = std::move(library_hash);
  c.details = std::move(details);
  return c;
}

std::map<std::string, const Pin*> pins_by_number(const std::vector<Pin>& pins) {
  std::map<std::string, const Pin*> out;
  for (const Pin& p : pins) out.insert_or_assign(p.number, &p);  // a repeat: the later wins
  return out;
}

std::string type_name(ElectricalType t) {
  return std::string(json_enum(kv_json::Tag<ElectricalType>{}).written[std::size_t(t)]);
}

void describe_package(std::string_view name, const Resolved& old_pkg, const Resolved& new_pkg,
                      std::vector<ChangeDetail>& details) {
  describe_footprint_changes(old_pkg.footprint, new_pkg.footprint, name, details);
  auto add = [&](std::string text) {
    details.push_back({ChangeArea::pins, std::string(name), std::move(text)});
  };
  const auto old_pins = pins_by_number(old_pkg.pins);
  const auto new_pins = pins_by_number(new_pkg.pins);
  const auto added = keys_missing_from(new_pins, old_pins);
  const auto removed = keys_missing_from(old_pins, new_pins);
  if (!added.empty()) add("Pins added: " + list_names(added) + ".");
  if (!removed.empty()) add("Pins removed: " + list_names(removed) + ".");
  std::vector<std::string> noted;
  for (const auto& [number, old_pin] : old_pins) {
    auto it = new_pins.find(number);
    if (it == new_pins.end()) continue;
    const Pin& new_pin = *it->second;
    if (old_pin->name != new_pin.name) {
      add("Pin " + number + " is renamed " + old_pin->name + std::string(ARROW) + new_pin.name +
          ".");
    }
    if (old_pin->type != new_pin.type) {
      add("Pin " + number + " (" + new_pin.name + ") becomes " + type_name(new_pin.type) +
          " (was " + type_name(old_pin->type) + ").");
    }
    Pin a = *old_pin;
    a.name = new_pin.name;
    a.type = new_pin.type;
    if (a == new_pin) continue;
    Pin b = new_pin;
    a.description.reset();
    b.description.reset();
    if (a != b) noted.push_back(number);
  }
  if (!noted.empty()) {
    add("Pins " + list_names(noted) + " change their functions, levels or other data.");
  }
  if (!(old_pkg.symbol == new_pkg.symbol)) {
    details.push_back(
        {ChangeArea::symbol, std::string(name), "The schematic symbol is drawn differently."});
  }
}

std::set<std::string> lcsc_numbers(const Part& part) {
  std::set<std::string> out;
  for (const Lcsc& l : part.sourcing.lcsc) out.insert(l.number);
  return out;
}

std::optional<LibraryChange> part_change(const std::string& id, const PartItem& pinned,
                                         const Library& library) {
  const LibraryPart* entry = library.part(id);
  if (entry == nullptr)
    return removed_entry(ItemKind::part, id, pinned.part.name, pinned.hash, "part");
  PartItem current;
  current.part = entry->part;
  current.family = entry->family;
  current.origin = entry->origin;
  for (const auto& [name, _] : pinned.packages) {
    for (const Resolved& r : entry->packages) {
      if (r.name == name) {
        current.packages.emplace(name, r);
        break;
      }
    }
  }
  const std::string hash = part_item_hash(current);
  if (hash == pinned.hash) return std::nullopt;

  std::vector<ChangeDetail> details;
  for (const auto& [name, old_pkg] : pinned.packages) {
    auto it = current.packages.find(name);
    if (it == current.packages.end()) {
      details.push_back(
          {ChangeArea::footprint, name, "The library's part no longer has package " + name + "."});
      continue;
    }
    describe_package(name, old_pkg, it->second, details);
  }

  std::vector<std::string_view> remembered;
  for (const std::string& key : changed_keys(pinned.part.to_value(), current.part.to_value())) {
    const auto* row = std::find_if(std::begin(PART_FIELD_TABLE), std::end(PART_FIELD_TABLE),
                                   [&](const PartRow& r) { return r.key == key; });
    if (row == std::end(PART_FIELD_TABLE)) continue;
    if (key == "sourcing") {
      std::set<std::string> old_numbers = lcsc_numbers(pinned.part);
      std::set<std::string> new_numbers = lcsc_numbers(current.part);
      std::vector<std::string> gained, dropped;
      for (const std::string& n : new_numbers) {
        if (!old_numbers.contains(n)) gained.push_back(n);
      }
      for (const std::string& n : old_numbers) {
        if (!new_numbers.contains(n)) dropped.push_back(n);
      }
      std::vector<std::string> pieces;
      if (!gained.empty()) pieces.push_back("LCSC numbers added: " + list_names(gained));
      if (!dropped.empty()) pieces.push_back("LCSC numbers dropped: " + list_names(dropped));
      if (pieces.empty()) pieces.push_back("Its sourcing details change");
      details.push_back({ChangeArea::sourcing, std::nullopt, join(pieces, "; ") + "."});
    } else if (key == "verification") {
      details.push_back({ChangeArea::data, std::nullopt,
                         "Its verification becomes " +
                             verification_text(current.part.verification) + " (was " +
                             verification_text(pinned.part.verification) + ")."});
    } else if (row->area == ChangeArea::pins || row->area == ChangeArea::symbol) {
      std::string text(row->description);
      text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
      details.push_back({row->area, std::nullopt, text + " change."});
    } else {
      remembered.push_back(row->description);
    }
  }
  if (!remembered.empty()) {
    std::string text = "Changed: ";
    for (std::size_t i = 0; i < remembered.size(); ++i) {
      if (i > 0) text += ", ";
      text += remembered[i];
    }
    details.push_back({ChangeArea::data, std::nullopt, text + "."});
  }
  return finished(ItemKind::part, id, pinned.part.name, pinned.hash, hash, std::move(details));
}

std::string block_reference(const BlockPart& p) {
  if (p.part) return *p.part;
  if (p.block) return *p.block;
  return "";
}

std::optional<LibraryChange> block_change(const std::string& id, const BlockItem& pinned,
                                          const Library& library) {
  const LibraryBlock* entry = library.block(id);
  if (entry == nullptr) {
    return removed_entry(ItemKind::block, id, pinned.block.name, pinned.hash, "block");
  }
  const std::string hash = block_hash(entry->block);
  if (hash == pinned.hash) return std::nullopt;
  std::vector<ChangeDetail> details;
  auto add = [&](ChangeArea area, std::string text) {
    details.push_back({area, std::nullopt, std::move(text)});
  };
  std::map<std::string, const BlockPart*> old_parts, new_parts;
  for (const BlockPart& p : pinned.block.parts) old_parts.insert_or_assign(p.id, &p);
  for (const BlockPart& p : entry->block.parts) new_parts.insert_or_assign(p.id, &p);
  const auto added = keys_missing_from(new_parts, old_parts);
  const auto removed = keys_missing_from(old_parts, new_parts);
  if (!added.empty()) add(ChangeArea::contents, "Parts added: " + list_names(added) + ".");
  if (!removed.empty()) add(ChangeArea::contents, "Parts removed: " + list_names(removed) + ".");
  for (const auto& [part_id, old_part] : old_parts) {
    auto it = new_parts.find(part_id);
    if (it == new_parts.end()) continue;
    const BlockPart& now = *it->second;
    if (old_part->part != now.part || old_part->block != now.block) {
      add(ChangeArea::contents, part_id + " becomes " + block_reference(now) + " (was " +
                                    block_reference(*old_part) + ").");
    } else if (!(*old_part == now)) {
      add(ChangeArea::contents, part_id + "'s value, package or settings change.");
    }
  }
  std::map<std::string, kv_json::Value> old_ports, new_ports;
  for (const Port& p : pinned.block.ports)
    old_ports.insert_or_assign(p.id, kv_json::to_json_value(p));
  for (const Port& p : entry->block.ports)
    new_ports.insert_or_assign(p.id, kv_json::to_json_value(p));
  std::set<std::string> port_ids;
  for (const auto& [k, _] : old_ports) port_ids.insert(k);
  for (const auto& [k, _] : new_ports) port_ids.insert(k);
  std::vector<std::string> ports;
  for (const std::string& k : port_ids) {
    auto a = old_ports.find(k);
    auto b = new_ports.find(k);
    if (a == old_ports.end() || b == new_ports.end() || !(a->second == b->second))
      ports.push_back(k);
  }
  if (!ports.empty()) {
    add(ChangeArea::contents, "Ports added, removed or changed: " + join(ports, ", ") + ".");
  }
  const std::vector<std::string> keys = changed_block_keys(pinned.block, entry->block);
  for (const BlockRow& row : BLOCK_SECTION_TABLE) {
    if (std::find(keys.begin(), keys.end(), row.key) != keys.end()) {
      add(row.area, std::string(row.sentence));
    }
  }
  std::vector<std::string> rest;
  for (const std::string& k : keys) {
    if (k != "nc" && k != "nets" && k != "parts" && k != "ports" && k != "layout" &&
        k != "parameters") {
      rest.push_back(k);
    }
  }
  if (!rest.empty()) add(ChangeArea::data, "Changed: " + join(rest, ", ") + ".");
  return finished(ItemKind::block, id, pinned.block.name, pinned.hash, hash, std::move(details));
}

std::optional<LibraryChange> interface_change(const std::string& id, const InterfaceItem& pinned,
                                              const Library& library) {
  const LibraryInterface* entry = library.interface(id);
  if (entry == nullptr) {
    return removed_entry(ItemKind::interface, id, pinned.interface.name, pinned.hash,
                         "interface type");
  }
  const std::string hash = interface_hash(entry->interface);
  if (hash == pinned.hash) return std::nullopt;
  const std::vector<std::string> keys =
      changed_keys(pinned.interface.to_value(), entry->interface.to_value());
  const bool pins = std::any_of(keys.begin(), keys.end(), [](const std::string& k) {
    return k == "signals" || k == "roles" || k == "links";
  });
  LibraryChange c;
  c.kind = ItemKind::interface;
  c.id = id;
  c.name = pinned.interface.name;
  c.pinned = pinned.hash;
  c.library = hash;
  c.details.push_back({pins ? ChangeArea::pins : ChangeArea::data, std::nullopt,
                       "Its definition changed: " + join(keys, ", ") + "."});
  return c;
}

}  // namespace

const kv_json::EnumInfo& json_enum(Tag<ChangeArea>) {
  return CHANGE_AREA;
}
const kv_json::EnumInfo& json_enum(Tag<ItemKind>) {
  return ITEM_KIND;
}
const RecordInfo& json_record(Tag<ChangeDetail>) {
  return DETAIL;
}
const RecordInfo& json_record(Tag<LibraryChange>) {
  return CHANGE;
}

bool LibraryChange::touches_footprint() const noexcept {
  return removed || std::any_of(details.begin(), details.end(), [](const ChangeDetail& d) {
           return d.area == ChangeArea::footprint;
         });
}

bool LibraryChange::touches_connections() const noexcept {
  return std::any_of(details.begin(), details.end(), [](const ChangeDetail& d) {
    return d.area == ChangeArea::pins || d.area == ChangeArea::contents;
  });
}

std::vector<LibraryChange> snapshot_changes(const Snapshot& snapshot, const Library& library) {
  std::vector<LibraryChange> out;
  for (const auto& [id, item] : snapshot.parts) {
    if (auto c = part_change(id, item, library)) out.push_back(std::move(*c));
  }
  for (const auto& [id, item] : snapshot.blocks) {
    if (auto c = block_change(id, item, library)) out.push_back(std::move(*c));
  }
  for (const auto& [id, item] : snapshot.interfaces) {
    if (auto c = interface_change(id, item, library)) out.push_back(std::move(*c));
  }
  return out;
}

// ---- wording ----

std::string format_mm(double mm) {
  char buf[64];
  // printf rounds the exact binary value, a tie to even.
  std::snprintf(buf, sizeof buf, "%.2f", mm);
  std::string out(buf);
  if (out == "-0.00") return "0.00";
  return out;
}

std::string list_names(std::span<const std::string> names) {
  constexpr std::size_t SHOWN = 8;
  std::string out = join(names.first(std::min(names.size(), SHOWN)), ", ");
  if (names.size() > SHOWN) out += " and " + std::to_string(names.size() - SHOWN) + " more";
  return out;
}

std::string drill_text(const Pad& pad) {
  if (!pad.drill) return "no hole";
  if (pad.drill->slot) {
    return format_mm((*pad.drill->slot)[0]) + std::string(TIMES) +
           format_mm((*pad.drill->slot)[1]) + " mm slot";
  }
  if (pad.drill->diameter) return "\u00f8" + format_mm(*pad.drill->diameter) + " mm";
  return "a hole";
}

std::string courtyard_extent(std::span<const Point> points) {
  double min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point& p = points[i];
    if (i == 0 || p[0] < min_x) min_x = p[0];
    if (i == 0 || p[0] > max_x) max_x = p[0];
    if (i == 0 || p[1] < min_y) min_y = p[1];
    if (i == 0 || p[1] > max_y) max_y = p[1];
  }
  return format_mm(max_x - min_x) + std::string(TIMES) + format_mm(max_y - min_y) + " mm";
}

std::string pad_sentence(std::span<const std::string> names, std::string_view singular,
                         std::string_view plural) {
  if (names.size() == 1) {
    if (names[0].starts_with("an ")) {
      return "An" + names[0].substr(2) + " " + std::string(singular);
    }
    return "Pad " + names[0] + " " + std::string(singular);
  }
  return "Pads " + list_names(names) + " " + std::string(plural);
}

std::string pad_detail(std::size_t count, std::string_view pad, std::string_view detail) {
  if (detail.empty()) return "";
  if (count < 2) return std::string(detail);
  const std::string label = pad.starts_with("an ") ? std::string(pad) : "pad " + std::string(pad);
  return label + ": " + std::string(detail);
}

std::map<std::string, std::vector<const Pad*>> copper_pads_by_number(std::span<const Pad> pads) {
  std::map<std::string, std::vector<const Pad*>> out;
  for (const Pad& p : pads) {
    if (on_copper(p)) out[p.number].push_back(&p);
  }
  return out;
}

void describe_footprint_changes(const Footprint& old_fp, const Footprint& new_fp,
                                std::string_view package, std::vector<ChangeDetail>& details) {
  auto add = [&](std::string text, ChangeArea area = ChangeArea::footprint) {
    details.push_back({area, std::string(package), std::move(text)});
  };
  if (old_fp.name != new_fp.name) {
    add("Footprint " + old_fp.name + " becomes " + new_fp.name + ".");
  }
  const auto old_pads = copper_pads_by_number(old_fp.pads);
  const auto new_pads = copper_pads_by_number(new_fp.pads);
  auto displayed = [](std::vector<std::string> numbers) {
    for (std::string& n : numbers) n = display_name(n);
    return numbers;
  };
  if (auto added = keys_missing_from(new_pads, old_pads); !added.empty()) {
    add("Pads added: " + list_names(displayed(added)) + ".");
  }
  if (auto removed = keys_missing_from(old_pads, new_pads); !removed.empty()) {
    add("Pads removed: " + list_names(displayed(removed)) + ".");
  }

  std::vector<std::string> pieces, moved, resized, reshaped, redrilled, retyped, finish;
  double largest_move = 0;
  double largest_size = 0;
  std::string size_pad, size_detail, hole_pad, hole_detail;
  for (const auto& [number, old_list] : old_pads) {
    auto it = new_pads.find(number);
    if (it == new_pads.end()) continue;
    const std::string name = display_name(number);
    if (old_list.size() != it->second.size()) {
      pieces.push_back(name);
      continue;
    }
    for (std::size_t i = 0; i < old_list.size(); ++i) {
      const Pad& a = *old_list[i];
      const Pad& b = *it->second[i];
      const double move = std::hypot(a.at[0] - b.at[0], a.at[1] - b.at[1]);
      if (move > POSITION_TOLERANCE_MM) {
        moved.push_back(name);
        if (move > largest_move) largest_move = move;
      }
      const double d = std::max(std::abs(a.size[0] - b.size[0]), std::abs(a.size[1] - b.size[1]));
      if (d > SIZE_TOLERANCE_MM || std::abs(a.rotation - b.rotation) > ROTATION_TOLERANCE_DEG) {
        resized.push_back(name);
        if (d > largest_size) {
          largest_size = d;
          size_pad = name;
          size_detail = format_mm(a.size[0]) + std::string(TIMES) + format_mm(a.size[1]) +
                        std::string(ARROW) + format_mm(b.size[0]) + std::string(TIMES) +
                        format_mm(b.size[1]) + " mm";
        }
      }
      if (a.shape != b.shape || a.roundrect_ratio != b.roundrect_ratio || a.chamfer != b.chamfer ||
          a.chamfer_ratio != b.chamfer_ratio || a.polygon != b.polygon ||
          a.trapezoid_delta != b.trapezoid_delta) {
        reshaped.push_back(name);
      }
      if (a.drill != b.drill) {
        redrilled.push_back(name);
        if (hole_detail.empty()) {
          hole_pad = name;
          hole_detail = drill_text(a) + std::string(ARROW) + drill_text(b);
        }
      }
      if (a.type != b.type || a.layers != b.layers || a.property != b.property) {
        retyped.push_back(name);
      }
      if (a.mask_margin != b.mask_margin || a.paste_margin != b.paste_margin ||
          a.paste_ratio != b.paste_ratio || a.zone_connection != b.zone_connection ||
          a.thermal != b.thermal) {
        finish.push_back(name);
      }
    }
  }
  for (auto* list : {&pieces, &moved, &resized, &reshaped, &redrilled, &retyped, &finish}) {
    drop_repeats(*list);
  }
  auto with_detail = [](std::string head, std::string detail) {
    // Pads that only turned have no size to show: the sentence ends plainly.
    if (detail.empty()) return head + ".";
    return head + " (" + detail + ").";
  };
  if (!pieces.empty()) {
    add(pad_sentence(pieces, "is made of a different number of pieces",
                     "are made of a different number of pieces") +
        ".");
  }
  if (!moved.empty()) {
    add(pad_sentence(moved, "moves", "move") + " (up to " + format_mm(largest_move) + " mm).");
  }
  if (!resized.empty()) {
    add(with_detail(pad_sentence(resized, "changes size", "change size"),
                    pad_detail(resized.size(), size_pad, size_detail)));
  }
  if (!reshaped.empty()) add(pad_sentence(reshaped, "changes shape", "change shape") + ".");
  if (!redrilled.empty()) {
    add(with_detail(pad_sentence(redrilled, "gets a different hole", "get different holes"),
                    pad_detail(redrilled.size(), hole_pad, hole_detail)));
  }
  if (!retyped.empty()) {
    add(pad_sentence(retyped, "changes type or layers", "change type or layers") + ".");
  }
  if (!finish.empty()) {
    add(pad_sentence(finish, "changes solder-mask, paste or zone settings",
                     "change solder-mask, paste or zone settings") +
        ".");
  }
  std::vector<Pad> old_paste, new_paste;
  for (const Pad& p : old_fp.pads) {
    if (!on_copper(p)) old_paste.push_back(p);
  }
  for (const Pad& p : new_fp.pads) {
    if (!on_copper(p)) new_paste.push_back(p);
  }
  if (old_paste != new_paste) add("The solder paste openings change.");
  if (old_fp.courtyard != new_fp.courtyard) {
    add("The courtyard changes (" + courtyard_extent(old_fp.courtyard) + std::string(ARROW) +
        courtyard_extent(new_fp.courtyard) + ").");
  }
  if (old_fp.keepouts != new_fp.keepouts) add("Its keep-out areas change.");
  if (old_fp.attributes != new_fp.attributes) {
    add("Its mounting or BOM and placement settings change.");
  }
  if (old_fp.graphics != new_fp.graphics || old_fp.pin1 != new_fp.pin1) {
    add("The silkscreen or fab drawing changes.", ChangeArea::drawing);
  }
  if (old_fp.body != new_fp.body || old_fp.model != new_fp.model) {
    add("The 3D body or model changes.", ChangeArea::drawing);
  }
}

std::string verification_text(Verification v) {
  return std::string(json_enum(Tag<Verification>{}).written[std::size_t(v)]);
}

std::vector<std::string> changed_keys(const kv_json::Value& old_value,
                                      const kv_json::Value& new_value) {
  static const kv_json::Object NONE;
  const kv_json::Object& a = old_value.is_object() ? old_value.object() : NONE;
  const kv_json::Object& b = new_value.is_object() ? new_value.object() : NONE;
  std::set<std::string> keys;
  for (const kv_json::Member& m : a) keys.insert(m.key);
  for (const kv_json::Member& m : b) keys.insert(m.key);
  std::vector<std::string> out;
  for (const std::string& k : keys) {
    const kv_json::Value* x = a.find(k);
    const kv_json::Value* y = b.find(k);
    if (x == nullptr || y == nullptr || !(*x == *y)) out.push_back(k);
  }
  return out;
}

std::vector<std::string> changed_block_keys(const Block& old_block, const Block& new_block) {
  return changed_keys(old_block.to_value(), new_block.to_value());
}

}  // namespace kv_library
