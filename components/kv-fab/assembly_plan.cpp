// The assembly plan of a board and of a panel, and the part figures it keeps.
#include "kv-fab/assembly_plan.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "kv-fab/placement_checks.hpp"
#include "kv-fab/rows.hpp"
#include "kv-fab/text.hpp"
#include "kv-fab/record_info.hpp"
#include "kv-fabs/assembly_files.hpp"
#include "kv-fabs/price.hpp"
#include "kv-fabs/profile_json.hpp"
#include "kv-json/codec.hpp"
#include "kv-model/ids.hpp"

namespace kv_fab {

namespace {

using kv_board::BoardPad;
using kv_board::BoardPart;
using kv_board::BuiltBoard;
using kv_fabs::Side;

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out))
    return b < 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  return out;
}

double mm_from(std::int64_t value, std::int64_t origin) {
  return static_cast<double>(saturating_sub(value, origin)) / 1e6;
}

// Modulo 360 with the remainder's sign, into [0, 360); a hair under a full
// turn is 0.
double normalised(double degrees) {
  double a = std::fmod(degrees, 360.0);
  if (a < 0) a += 360;
  if (a >= 359.999999999) a = 0;
  return a;
}

std::span<const BoardPad> pads_of(const BuiltBoard& board, const BoardPart& part) {
  const std::size_t end = std::min(part.pads.end, board.pads.size());
  const std::size_t begin = std::min(part.pads.begin, end);
  return std::span(board.pads).subspan(begin, end - begin);
}

bool plated(const BoardPad& pad) { return pad.hole && pad.hole->plated; }
bool has_copper(const BoardPad& pad) { return !pad.layers.empty(); }

std::optional<kv_model::PartPath> path_of(const BoardPart& part) {
  auto path = kv_model::parse_part_path(part.id);
  if (!path) return std::nullopt;
  return std::move(*path);
}

Side side_of(const BoardPart& part) { return part.bottom ? Side::Bottom : Side::Top; }

std::optional<kv_fabs::PartClass> part_class(const kv_circuit::Component* component) {
  if (!component) return std::nullopt;
  return kv_fab::part_class(component->sourcing.jlc);
}

std::optional<std::string> ascii_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return plain_ascii(*text);
}

BomLine bom_line(const kv_circuit::Component* component, std::string value,
                 std::string footprint, std::string_view mount) {
  BomLine line;
  line.value = std::move(value);
  line.footprint = std::move(footprint);
  if (component) {
    if (component->title) line.description = plain_ascii(*component->title);
    line.lcsc = ascii_of(component->sourcing.lcsc);
    line.mpn = ascii_of(component->sourcing.mpn);
    line.manufacturer = ascii_of(component->sourcing.manufacturer);
  }
  line.mount = std::string(mount);
  line.part_class = part_class(component);
  return line;
}

const kv_library::Pad* footprint_pad(const kv_library::Footprint* footprint, const BoardPad& pad) {
  if (!footprint || pad.index >= footprint->pads.size()) return nullptr;
  return &footprint->pads[pad.index];
}

bool castellated(const kv_library::Footprint* footprint, const BoardPad& pad) {
  const kv_library::Pad* p = footprint_pad(footprint, pad);
  return p && p->property == kv_library::PadProperty::castellated;
}

// Whether the text in ASCII upper case holds the upper-case word, without
// making the upper-case copy.
bool contains_upper(std::string_view text, std::string_view word) {
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  if (word.size() > text.size()) return false;
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    std::size_t j = 0;
    while (j < word.size() && upper(text[i + j]) == word[j]) ++j;
    if (j == word.size()) return true;
  }
  return false;
}

bool hidden_joints(std::span<const std::string> names, std::span<const BoardPad> pads,
                   const kv_library::Footprint* footprint) {
  for (const std::string& name : names)
    for (std::string_view word : {"QFN", "DFN", "SON", "LGA", "BGA"})
      if (contains_upper(name, word)) return true;
  return std::any_of(pads.begin(), pads.end(),
                     [&](const BoardPad& p) { return castellated(footprint, p); });
}

PlacementRow placement_row(const FabInput& input, const BoardPart& part,
                           const kv_library::Footprint* footprint, const FootprintNames& names,
                           std::string designator, std::string value, const kv_fabs::Rotation& rotation,
                           kv_geom::Point origin) {
  const BuiltBoard& board = *input.board;
  const auto pads = pads_of(board, part);
  const PinOne one = pin_one_pad(board, part);
  const kv_geom::Point centre = one.anchor;
  const kv_geom::Point pin = one.pad ? one.pad->position : centre;

  PlacementRow row;
  row.designator = std::move(designator);
  row.value = std::move(value);
  row.footprint = names.text;
  row.x = mm_from(centre.x, origin.x);
  row.y = mm_from(centre.y, origin.y);
  row.ref_x = mm_from(part.position.x, origin.x);
  row.ref_y = mm_from(part.position.y, origin.y);
  row.pad_x = mm_from(pin.x, origin.x);
  row.pad_y = mm_from(pin.y, origin.y);
  row.side = side_of(part);

  RotationCorrection& c = row.correction;
  const auto path = path_of(part);
  if (path && input.assembly) {
    if (auto it = input.assembly->offsets.find(*path); it != input.assembly->offsets.end()) {
      c.shift = it->second;
      row.x += it->second[0];
      row.y += it->second[1];
    }
    if (auto it = input.assembly->rotations.find(*path); it != input.assembly->rotations.end())
      c.part = it->second;
  }
  c.placed = normalised(part.bottom ? 180 - part.rotation : part.rotation);

  const kv_fabs::RotationOffset* best = nullptr;
  std::string_view matched;
  for (const std::string& name : names.names) {
    const kv_fabs::RotationOffset* o = kv_fabs::offset_for(rotation, name);
    if (o && (!best || o->prefix.size() > best->prefix.size())) {
      best = o;
      matched = name;
    }
  }
  if (best)
    c.family = FamilyOffset{std::string(matched), best->prefix, best->degrees, best->source,
                            rotation.offsets_verified};
  const std::string_view angle_name = best ? matched : std::string_view(part.footprint);
  const double house = kv_fabs::placement_angle(rotation, angle_name, part.bottom, c.placed);
  row.rotation = normalised(house + c.part.value_or(0));

  // The distinct numbers are counted only for the parts the test can hold for.
  const auto three_numbers = [&] {
    std::set<std::string_view> numbers;
    for (const BoardPad& pad : pads)
      if (has_copper(pad) && !pad.number.empty()) numbers.insert(pad.number);
    return numbers.size() >= 3;
  };
  c.unknown_zero = rotation.zero == kv_fabs::ZeroOrientation::Tape && !best && footprint &&
                   footprint->description.starts_with("Manufacturer's land pattern") &&
                   three_numbers();
  c.bottom = (!part.bottom || !rotation.bottom)
                 ? 2
                 : (rotation.bottom->rule == kv_fabs::BottomAngles::FromBelow ? 1 : 0);
  return row;
}

const kv_fabs::Rotation& rotation_of(const kv_fabs::Profile& profile) {
  static const kv_fabs::Rotation none = [] {
    kv_fabs::Rotation r;
    r.zero = kv_fabs::ZeroOrientation::Unpublished;
    return r;
  }();
  return profile.assembly ? profile.assembly->rotation : none;
}

// The circuit's components by path, found once per plan rather than by a
// search of the list per part.
class Components {
 public:
  explicit Components(const kv_circuit::Circuit* circuit) {
    if (!circuit) return;
    by_path_.reserve(circuit->components.size());
    for (const auto& c : circuit->components) by_path_.emplace(c.path, &c);
  }
  const kv_circuit::Component* find(std::string_view path) const {
    auto it = by_path_.find(path);
    return it == by_path_.end() ? nullptr : it->second;
  }

 private:
  std::unordered_map<std::string_view, const kv_circuit::Component*> by_path_;
};

FootprintNames names_with(const kv_library::Footprint* footprint, const BoardPart& part,
                          const kv_circuit::Component* component);
std::string_view mount_word(kv_library::Mount mount, bool plated_pad);

LeaveReason fate_of(const kv_model::Assembly* assembly, const kv_circuit::Component* component,
                    const BoardPart& part) {
  if (part.do_not_place || (component && component->dnp)) return LeaveReason::Dnp;
  if (assembly) {
    if (auto path = path_of(part))
      if (std::find(assembly->exclude.begin(), assembly->exclude.end(), *path) !=
          assembly->exclude.end())
        return LeaveReason::Excluded;
  }
  return LeaveReason::Fitted;
}

}  // namespace

std::optional<kv_fabs::PartClass> part_class(const std::optional<kv_library::JlcClass>& jlc) {
  if (!jlc) return std::nullopt;
  switch (*jlc) {
    case kv_library::JlcClass::basic:
      return kv_fabs::PartClass::Basic;
    case kv_library::JlcClass::preferred:
      return kv_fabs::PartClass::Preferred;
    case kv_library::JlcClass::extended:
      return kv_fabs::PartClass::Extended;
  }
  return std::nullopt;
}

const kv_library::Footprint* FabInput::footprint(std::string_view path) const {
  auto it = footprints.find(std::string(path));
  return it == footprints.end() ? nullptr : it->second;
}

std::unordered_map<std::string, const kv_library::Footprint*> footprints_by_path(
    const kv_board::CircuitBundle& bundle) {
  std::unordered_map<std::string, const kv_library::Footprint*> out;
  out.reserve(bundle.parts.size());
  for (const auto& part : bundle.parts) out.emplace(part.path, &part.footprint);
  return out;
}

std::string_view word(LeaveReason reason) {
  switch (reason) {
    case LeaveReason::Dnp:
      return "dnp";
    case LeaveReason::Excluded:
      return "excluded";
    case LeaveReason::Side:
      return "side";
    case LeaveReason::ThroughHole:
      return "throughHole";
    case LeaveReason::Fitted:
      return "fitted";
  }
  return "fitted";
}

namespace {

using kv_json::FieldInfo;

constexpr std::string_view LEAVE_REASON_WORDS[] = {"dnp", "excluded", "side", "throughHole",
                                                   "fitted"};
constexpr kv_json::EnumInfo LEAVE_REASON{LEAVE_REASON_WORDS};

constexpr FieldInfo BOM_LINE_FIELDS[] = {
    kv_json::req<&BomLine::designators>("designators"),
    kv_json::req<&BomLine::value>("value"),
    kv_json::req<&BomLine::footprint>("footprint"),
    kv_json::opt<&BomLine::lcsc>("lcsc").always_written(),
    kv_json::opt<&BomLine::mpn>("mpn").always_written(),
    kv_json::opt<&BomLine::manufacturer>("manufacturer").always_written(),
    kv_json::req<&BomLine::description>("description"),
    kv_json::req<&BomLine::mount>("mount"),
    kv_json::opt<&BomLine::part_class>("class").always_written(),
};

constexpr FieldInfo HAND_SOLDERED_FIELDS[] = {
    kv_json::flat<&HandSolderedLine::line>(),
    kv_json::req<&HandSolderedLine::reason>("reason"),
};

constexpr FieldInfo LEFT_OFF_FIELDS[] = {
    kv_json::req<&LeftOff::designator>("designator"),
    kv_json::req<&LeftOff::reason>("reason"),
};

constexpr FieldInfo PEGGED_FIELDS[] = {
    kv_json::req<&Pegged::designator>("designator"),
    kv_json::req<&Pegged::pegs>("pegs"),
};

}  // namespace

const kv_json::EnumInfo& json_enum(kv_json::Tag<LeaveReason>) { return LEAVE_REASON; }

KV_FAB_RECORD(BomLine, BOM_LINE_FIELDS)

// A flattened line has no key order of its own: written in declaration order.
const kv_json::RecordInfo& json_record(kv_json::Tag<HandSolderedLine>) {
  static constexpr kv_json::RecordInfo INFO{.expecting = "struct HandSolderedLine",
                                            .fields = HAND_SOLDERED_FIELDS};
  return INFO;
}

KV_FAB_RECORD(LeftOff, LEFT_OFF_FIELDS)

KV_FAB_RECORD(Pegged, PEGGED_FIELDS)

LeaveReason part_fate(const kv_model::Assembly* assembly, const kv_circuit::Circuit* circuit,
                      const BoardPart& part) {
  return fate_of(assembly, circuit ? circuit->component(part.id) : nullptr, part);
}

std::string assembly_designator(const BoardPart& part) {
  return plain_ascii(part.designator.empty() ? part.id : part.designator);
}

FootprintNames footprint_names(const FabInput& input, const BoardPart& part,
                               const kv_circuit::Component* component) {
  return names_with(input.footprint(part.id), part, component);
}

namespace {

FootprintNames names_with(const kv_library::Footprint* footprint, const BoardPart& part,
                          const kv_circuit::Component* component) {
  FootprintNames out;
  out.names.reserve(1 + (footprint ? footprint->aliases.size() : 0) +
                    (component && component->package ? 1 : 0));
  out.names.push_back(part.footprint);
  if (footprint)
    out.names.insert(out.names.end(), footprint->aliases.begin(), footprint->aliases.end());
  if (component && component->package) out.names.push_back(*component->package);
  out.text = plain_ascii(footprint && !footprint->aliases.empty() ? footprint->aliases.front()
                                                                  : part.footprint);
  return out;
}

std::string_view mount_word(kv_library::Mount mount, bool plated_pad) {
  if (mount == kv_library::Mount::smd) return "SMD";
  if (mount == kv_library::Mount::through_hole) return "THT";
  return plated_pad ? "THT" : "SMD";
}

}  // namespace

std::string_view part_mount(const BuiltBoard& board, const BoardPart& part) {
  const auto pads = pads_of(board, part);
  return mount_word(part.mount, part.mount != kv_library::Mount::smd &&
                                    part.mount != kv_library::Mount::through_hole &&
                                    std::any_of(pads.begin(), pads.end(), plated));
}

AssemblyPlan panel_plan_figures(const AssemblyPlan& plan, std::size_t copies,
                                std::array<double, 2> panel_size) {
  AssemblyPlan out;
  out.min_pitch = plan.min_pitch;
  out.min_ball_pitch = plan.min_ball_pitch;
  out.smallest_chip = plan.smallest_chip;
  out.service = plan.service;
  out.sides = plan.sides;
  out.board_size = panel_size;
  out.quantity = plan.quantity;
  const auto n = static_cast<std::uint32_t>(copies);
  out.smt_joints = plan.smt_joints * n;
  out.tht_joints = plan.tht_joints * n;
  out.placements = plan.placements * n;
  out.basic_lines = plan.basic_lines;
  out.preferred_lines = plan.preferred_lines;
  out.extended_lines = plan.extended_lines;
  out.hidden_joint_parts = plan.hidden_joint_parts * n;
  return out;
}

AssemblyPlan panel_assembly_plan(const AssemblyPlan& plan, std::span<const PanelCopy> copies,
                                 std::array<double, 2> panel_size) {
  AssemblyPlan out = panel_plan_figures(plan, copies.size(), panel_size);
  out.bom = plan.bom;
  out.dnp = plan.dnp;
  out.hand_soldered = plan.hand_soldered;

  const auto per_copy = [&](const std::vector<std::string>& designators) {
    std::vector<std::string> all;
    all.reserve(designators.size() * copies.size());
    for (const PanelCopy& copy : copies)
      for (const std::string& d : designators) all.push_back(copy_name(d, copy, copies.size()));
    sort_designators(all);
    return all;
  };
  if (copies.size() >= 2) {
    for (BomLine& line : out.bom) line.designators = per_copy(line.designators);
    for (BomLine& line : out.dnp) line.designators = per_copy(line.designators);
    for (HandSolderedLine& h : out.hand_soldered) h.line.designators = per_copy(h.line.designators);
    sort_hand_soldered(out.hand_soldered);
  }
  for (const PanelCopyMm& copy : panel_copies_in_mm(copies))
    for (const PlacementRow& row : plan.rows) out.rows.push_back(placement_row_at_copy(row, copy, copies.size()));
  for (const PanelCopy& copy : copies) {
    for (const LeftOff& l : plan.left_off)
      out.left_off.push_back({copy_name(l.designator, copy, copies.size()), l.reason});
    for (const Pegged& p : plan.pegged)
      out.pegged.push_back({copy_name(p.designator, copy, copies.size()), p.pegs});
  }
  sort_placement_rows(out.rows);
  sort_part_notes(out.left_off);
  sort_part_notes(out.pegged);
  return out;
}

// ---- part figures ----

namespace {

constexpr double NEAR = 0.005;
constexpr std::string_view CHIP_CODES[] = {"008004", "01005", "015008", "0201", "0402",
                                           "0603",   "0805",  "1008",   "1206", "1210",
                                           "1806",   "1812",  "2010",   "2512"};

bool copper_layer(kv_library::Layer layer) {
  return layer == kv_library::Layer::f_cu || layer == kv_library::Layer::b_cu ||
         layer == kv_library::Layer::all_cu;
}

double round_3(double v) { return std::round(v * 1000) / 1000; }

std::optional<std::string> chip_code(std::span<const std::string> names) {
  for (const std::string& name : names) {
    std::size_t i = 0;
    while (i < name.size()) {
      const auto alnum = [&](std::size_t k) {
        const char c = name[k];
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      };
      while (i < name.size() && !alnum(i)) ++i;
      const std::size_t start = i;
      while (i < name.size() && alnum(i)) ++i;
      const std::string_view token = std::string_view(name).substr(start, i - start);
      for (std::string_view code : CHIP_CODES)
        if (token == code) return std::string(code);
    }
  }
  return std::nullopt;
}

// What the figures read of one copper surface pad.
struct FigurePad {
  kv_library::PadShape shape{};
  double x = 0, y = 0, w = 0, h = 0, rotation = 0;
  bool operator==(const FigurePad&) const = default;
};

bool figure_pad(const kv_library::Pad& pad) {
  return pad.type == kv_library::PadType::smd &&
         std::any_of(pad.layers.begin(), pad.layers.end(), copper_layer);
}

// The pads the figures read; true when a pad of the footprint is castellated.
bool figure_pads(const kv_library::Footprint* footprint, std::vector<FigurePad>& out) {
  out.clear();
  if (!footprint) return false;
  bool castellated = false;
  for (const kv_library::Pad& pad : footprint->pads) {
    castellated = castellated || pad.property == kv_library::PadProperty::castellated;
    if (figure_pad(pad))
      out.push_back({pad.shape, pad.at[0], pad.at[1], pad.size[0], pad.size[1], pad.rotation});
  }
  return castellated;
}

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h;
}

std::uint64_t figure_hash(std::span<const FigurePad> pads, std::span<const std::string> names) {
  std::uint64_t h = pads.size();
  for (const FigurePad& p : pads)
    for (double v : {p.x, p.y, p.w, p.h, p.rotation})
      h = mix(h, std::bit_cast<std::uint64_t>(v));
  for (const std::string& n : names) h = mix(h, std::hash<std::string>{}(n));
  return h;
}

}  // namespace

PartFigures footprint_figures(const kv_library::Footprint* footprint,
                              std::span<const std::string> names) {
  PartFigures out;
  const bool grid_array = std::any_of(names.begin(), names.end(), [](const std::string& n) {
    const std::string u = upper_ascii(n);
    return u.find("BGA") != std::string::npos || u.find("CSP") != std::string::npos;
  });
  std::vector<const kv_library::Pad*> pads;
  if (footprint) {
    for (const kv_library::Pad& pad : footprint->pads) {
      if (!figure_pad(pad)) continue;
      const bool stacked = std::any_of(pads.begin(), pads.end(), [&](const kv_library::Pad* p) {
        return std::abs(p->at[0] - pad.at[0]) < NEAR && std::abs(p->at[1] - pad.at[1]) < NEAR;
      });
      if (!stacked) pads.push_back(&pad);
    }
  }
  if (pads.size() >= 3) {
    std::vector<std::vector<const kv_library::Pad*>> groups;
    for (const kv_library::Pad* pad : pads) {
      auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) {
        const kv_library::Pad* f = g.front();
        return f->shape == pad->shape && std::abs(f->size[0] - pad->size[0]) < NEAR &&
               std::abs(f->size[1] - pad->size[1]) < NEAR &&
               std::abs(f->rotation - pad->rotation) < 0.01;
      });
      if (it == groups.end())
        groups.push_back({pad});
      else
        it->push_back(pad);
    }
    for (const auto& g : groups) {
      std::optional<double> pitch;
      for (std::size_t i = 0; i < g.size(); ++i)
        for (std::size_t j = i + 1; j < g.size(); ++j) {
          const double dx = std::abs(g[i]->at[0] - g[j]->at[0]);
          const double dy = std::abs(g[i]->at[1] - g[j]->at[1]);
          std::optional<double> candidate;
          if (dy < NEAR)
            candidate = dx;
          else if (dx < NEAR)
            candidate = dy;
          if (candidate && (!pitch || *candidate < *pitch)) pitch = candidate;
        }
      if (!pitch) continue;
      bool inner = false;
      if (grid_array) {
        double x0 = g[0]->at[0], x1 = x0, y0 = g[0]->at[1], y1 = y0;
        for (const auto* p : g) {
          x0 = std::min(x0, p->at[0]);
          x1 = std::max(x1, p->at[0]);
          y0 = std::min(y0, p->at[1]);
          y1 = std::max(y1, p->at[1]);
        }
        inner = std::any_of(g.begin(), g.end(), [&](const kv_library::Pad* p) {
          return p->at[0] > x0 + NEAR && p->at[0] < x1 - NEAR && p->at[1] > y0 + NEAR &&
                 p->at[1] < y1 - NEAR;
        });
      }
      std::optional<double>& slot = inner ? out.ball_pitch : out.pitch;
      if (!slot || *pitch < *slot) slot = pitch;
    }
    if (out.pitch) out.pitch = round_3(*out.pitch);
    if (out.ball_pitch) out.ball_pitch = round_3(*out.ball_pitch);
  }
  out.chip = chip_code(names);
  return out;
}

namespace {

// Parts mostly share a few land patterns, each part with its own copy of the
// footprint: the figures (the pad pairs make them the plan's dearest step) are
// worked out once per pattern of the pads they read and per names.
class FigureCache {
 public:
  const PartFigures& find(const kv_library::Footprint* footprint,
                          std::span<const std::string> names) {
    // Parts of one pattern mostly come together: the pattern of a recent part
    // compared pad by pad spares copying and hashing the pads.
    for (const Recent& r : recent_) {
      if (!footprint || r.properties.size() != footprint->pads.size() ||
          !std::equal(r.names.begin(), r.names.end(), names.begin(), names.end()) ||
          !same_pads(r, *footprint))
        continue;
      castellated_ = r.castellated;
      return r.figures;
    }
    castellated_ = figure_pads(footprint, pads_);
    auto& same_hash = seen_[figure_hash(pads_, names)];
    auto known = std::find_if(same_hash.begin(), same_hash.end(), [&](const Seen& s) {
      return s.pads == pads_ &&
             std::equal(s.names.begin(), s.names.end(), names.begin(), names.end());
    });
    if (known == same_hash.end())
      known = same_hash.insert(
          same_hash.end(),
          {pads_, {names.begin(), names.end()}, footprint_figures(footprint, names)});
    if (footprint) {
      if (recent_.size() == RECENT) recent_.erase(recent_.begin());
      std::vector<bool> read;
      std::vector<std::optional<kv_library::PadProperty>> properties;
      read.reserve(footprint->pads.size());
      properties.reserve(footprint->pads.size());
      for (const kv_library::Pad& pad : footprint->pads) {
        read.push_back(figure_pad(pad));
        properties.push_back(pad.property);
      }
      recent_.push_back({{names.begin(), names.end()}, std::move(read), std::move(properties),
                         pads_, known->figures, castellated_});
    }
    return known->figures;
  }
  // Whether the footprint of the last find has a castellated pad.
  bool castellated() const { return castellated_; }

 private:
  struct Seen {
    std::vector<FigurePad> pads;
    std::vector<std::string> names;
    PartFigures figures;
  };
  // A recent pattern kept as the comparison reads it, so that a part's pads
  // are the only footprint the comparison touches.
  struct Recent {
    std::vector<std::string> names;
    std::vector<bool> read;  // whether the figures read each pad
    std::vector<std::optional<kv_library::PadProperty>> properties;  // of each pad
    std::vector<FigurePad> pads;                       // the read ones, in pad order
    PartFigures figures;
    bool castellated;
  };
  static constexpr std::size_t RECENT = 8;

  // The same pads as far as the figures and the castellated test read them.
  static bool same_pads(const Recent& r, const kv_library::Footprint& b) {
    if (r.properties.size() != b.pads.size()) return false;
    std::size_t k = 0;
    for (std::size_t i = 0; i < b.pads.size(); ++i) {
      const kv_library::Pad& q = b.pads[i];
      if (r.properties[i] != q.property) return false;
      const bool read = r.read[i];
      if (read != figure_pad(q)) return false;
      if (!read) continue;
      const FigurePad& p = r.pads[k++];
      if (!(p.shape == q.shape && p.x == q.at[0] && p.y == q.at[1] && p.w == q.size[0] &&
            p.h == q.size[1] && p.rotation == q.rotation))
        return false;
    }
    return true;
  }

  std::unordered_map<std::uint64_t, std::vector<Seen>> seen_;
  std::vector<Recent> recent_;
  std::vector<FigurePad> pads_;
  bool castellated_ = false;
};

}  // namespace

namespace {

// The designators the plan places: its BOM lines' and its placement rows'.
std::unordered_set<std::string_view> placed_designators(const AssemblyPlan& plan) {
  std::unordered_set<std::string_view> placed;
  for (const BomLine& line : plan.bom) placed.insert(line.designators.begin(), line.designators.end());
  for (const PlacementRow& row : plan.rows) placed.insert(row.designator);
  return placed;
}

}  // namespace

std::vector<PartFigures> part_figures(const PlanParts& parts, const AssemblyPlan& plan) {
  const std::unordered_set<std::string_view> placed = placed_designators(plan);
  std::vector<PartFigures> out;
  for (const PlanPart& p : parts.parts) {
    if (!p.figures || p.mount != "SMD" || !placed.contains(p.designator)) continue;
    PartFigures f = *p.figures;
    f.designator = p.designator;
    out.push_back(std::move(f));
  }
  sort_assembled_parts(out);
  return out;
}

std::vector<PartFigures> part_figures(const FabInput& input, const AssemblyPlan& plan) {
  const std::unordered_set<std::string_view> placed = placed_designators(plan);
  std::vector<PartFigures> out;
  const BuiltBoard& board = *input.board;
  const Components components(input.circuit);
  FigureCache cache;
  for (const BoardPart& part : board.parts) {
    std::string designator = assembly_designator(part);
    if (!placed.contains(designator)) continue;
    if (part_mount(board, part) != "SMD") continue;
    const kv_circuit::Component* component = components.find(part.id);
    const FootprintNames names = footprint_names(input, part, component);
    PartFigures f = cache.find(input.footprint(part.id), names.names);
    if (!f.pitch && !f.ball_pitch && !f.chip) continue;
    f.designator = std::move(designator);
    out.push_back(std::move(f));
  }
  sort_assembled_parts(out);
  return out;
}

AssemblyPlan plan_assembly(const FabInput& input, const AssemblyForm& request,
                           std::uint32_t quantity, const kv_fabs::Profile& profile,
                           kv_geom::Point origin, bool solders_through_hole) {
  return plan_assembly(input, plan_parts(input), request, quantity, profile, origin,
                       solders_through_hole);
}

namespace {

// The parts of one bill-of-materials line, merged in board order.
struct LineSlot {
  std::uint32_t key = 0;
  LeaveReason reason = LeaveReason::Fitted;
  BomLine line;
  std::vector<const PlanPart*> members;
};

// The line of each key, made on its first part and merged with the later ones.
class LineSlots {
 public:
  explicit LineSlots(std::uint32_t keys) : index_(keys, -1) {}
  void add(const PlanPart& part, LeaveReason reason) {
    std::int32_t& i = index_[part.key];
    if (i < 0) {
      i = static_cast<std::int32_t>(slots_.size());
      slots_.push_back({part.key, reason, *part.line, {}});
    } else {
      merge_bom_line(slots_[static_cast<std::size_t>(i)].line, *part.line);
    }
    slots_[static_cast<std::size_t>(i)].members.push_back(&part);
  }
  // The lines with their designators in natural order, in the order of their
  // first designators, ties by reason and then key (the order a map by reason
  // and key would hold them in).
  std::vector<LineSlot> take() {
    for (LineSlot& s : slots_) {
      std::sort(s.members.begin(), s.members.end(),
                [](const PlanPart* a, const PlanPart* b) { return a->order < b->order; });
      s.line.designators.clear();
      s.line.designators.reserve(s.members.size());
      for (const PlanPart* m : s.members) s.line.designators.push_back(m->designator);
    }
    std::sort(slots_.begin(), slots_.end(), [](const LineSlot& a, const LineSlot& b) {
      return std::tuple(a.reason, a.members.front()->rank, a.key) <
             std::tuple(b.reason, b.members.front()->rank, b.key);
    });
    return std::move(slots_);
  }

 private:
  std::vector<std::int32_t> index_;
  std::vector<LineSlot> slots_;
};

std::vector<BomLine> plain_lines(std::vector<LineSlot> slots) {
  std::vector<BomLine> out;
  out.reserve(slots.size());
  for (LineSlot& s : slots) out.push_back(std::move(s.line));
  return out;
}

// Items made in board order, put in natural order of their parts' designators;
// each item is moved once.
template <class T>
std::vector<T> in_designator_order(std::vector<std::pair<std::uint32_t, T>> items) {
  std::vector<std::uint32_t> at(items.size());
  for (std::uint32_t i = 0; i < at.size(); ++i) at[i] = i;
  const auto less = [&](std::uint32_t a, std::uint32_t b) { return items[a].first < items[b].first; };
  if (!std::is_sorted(at.begin(), at.end(), less)) std::sort(at.begin(), at.end(), less);
  std::vector<T> out;
  out.reserve(items.size());
  for (std::uint32_t i : at) out.push_back(std::move(items[i].second));
  return out;
}

}  // namespace

PlanParts plan_parts(const FabInput& input) {
  const BuiltBoard& board = *input.board;
  const Components components(input.circuit);
  PlanParts out;
  out.parts.resize(board.parts.size());
  std::map<std::vector<std::string>, std::uint32_t> keys;  // key -> first-seen index
  std::vector<std::uint32_t> seen_key(board.parts.size(), 0);
  FigureCache figures;
  for (std::size_t i = 0; i < board.parts.size(); ++i) {
    const BoardPart& part = board.parts[i];
    PlanPart& p = out.parts[i];
    p.part = &part;
    p.component = components.find(part.id);
    // The part's path is a string already: looked up without a copy.
    const auto footprint = input.footprints.find(part.id);
    p.footprint = footprint == input.footprints.end() ? nullptr : footprint->second;
    p.designator = assembly_designator(part);
    const auto pads = pads_of(board, part);
    bool plated_pad = false;
    for (const BoardPad& pad : pads) {
      plated_pad = plated_pad || plated(pad);
      if (has_copper(pad)) ++(plated(pad) ? p.tht_pads : p.smt_pads);
    }
    p.mount = mount_word(part.mount, plated_pad);
    p.listed = part.placed && !(part.exclude_from_bom && part.exclude_from_position);
    const bool smd = p.mount == "SMD";
    if (!p.listed && !smd) continue;
    p.names = names_with(p.footprint, part, p.component);
    // Without a castellated pad in the footprint no pad of the part is one.
    bool castellated = p.footprint != nullptr;
    if (smd) {
      const PartFigures& f = figures.find(p.footprint, p.names.names);
      if (f.pitch || f.ball_pitch || f.chip) p.figures = f;
      castellated = figures.castellated();
    }
    if (!p.listed) continue;
    const kv_circuit::Component* component = p.component;
    if (component && component->value)
      p.value = plain_ascii(*component->value);
    else if (component && component->title)
      p.value = plain_ascii(*component->title);
    else if (part.value)
      p.value = plain_ascii(*part.value);
    else
      p.value = plain_ascii(part.footprint);
    p.fate = fate_of(input.assembly, component, part);
    if (!part.exclude_from_bom) {
      p.line = bom_line(component, p.value, p.names.text, p.mount);
      const std::string_view part_id = component ? std::string_view(component->part) : "";
      seen_key[i] =
          keys.try_emplace(bom_line_key(*p.line, part_id), static_cast<std::uint32_t>(keys.size()))
              .first->second;
    }
    p.hidden_joints = hidden_joints(p.names.names, castellated ? pads : pads.first(0), p.footprint);
  }
  // The keys in key order, as a map by key holds its lines.
  std::vector<std::uint32_t> key_rank(keys.size(), 0);
  std::uint32_t r = 0;
  for (const auto& [key, first] : keys) key_rank[first] = r++;
  out.keys = r;
  for (std::size_t i = 0; i < out.parts.size(); ++i)
    if (out.parts[i].line) out.parts[i].key = key_rank[seen_key[i]];

  // Natural order is total (equal only for equal texts), so a stable sort of
  // any of the plan's lists is an order by these numbers.
  std::vector<std::uint32_t> by_name(out.parts.size());
  for (std::uint32_t i = 0; i < by_name.size(); ++i) by_name[i] = i;
  const auto less = [&](std::uint32_t a, std::uint32_t b) {
    return natural_cmp(out.parts[a].designator, out.parts[b].designator) < 0;
  };
  if (!std::is_sorted(by_name.begin(), by_name.end(), less))
    std::stable_sort(by_name.begin(), by_name.end(), less);
  std::uint32_t rank = 0;
  for (std::uint32_t k = 0; k < by_name.size(); ++k) {
    PlanPart& p = out.parts[by_name[k]];
    if (k > 0 && p.designator != out.parts[by_name[k - 1]].designator) ++rank;
    p.order = k;
    p.rank = rank;
  }
  out.ranks = by_name.empty() ? 0 : rank + 1;
  out.by_order = std::move(by_name);
  return out;
}

AssemblyPlan plan_assembly(const FabInput& input, const PlanParts& parts,
                           const AssemblyForm& request, std::uint32_t quantity,
                           const kv_fabs::Profile& profile, kv_geom::Point origin,
                           bool solders_through_hole, bool with_rows) {
  const BuiltBoard& board = *input.board;
  const kv_fabs::Rotation& rotation = rotation_of(profile);
  AssemblyPlan plan;
  plan.service = request.service.value_or("");
  plan.quantity = quantity;
  if (auto box = board.area.bounds())
    plan.board_size = {static_cast<double>(box->max_x - box->min_x) / 1e6,
                       static_cast<double>(box->max_y - box->min_y) / 1e6};

  LineSlots fitted(parts.keys);
  LineSlots dnp(parts.keys);
  std::array<LineSlots, 3> hand{LineSlots(parts.keys), LineSlots(parts.keys),
                                LineSlots(parts.keys)};  // excluded, side, through-hole
  std::vector<bool> fitted_name(parts.ranks, false);
  std::vector<std::pair<std::uint32_t, LeftOff>> left_off;
  std::vector<std::pair<std::uint32_t, Pegged>> pegged;
  std::vector<std::pair<std::uint32_t, PlacementRow>> rows;
  for (const PlanPart& p : parts.parts) {
    if (!p.listed) continue;
    const BoardPart& part = *p.part;
    LeaveReason fate = p.fate;
    if (fate == LeaveReason::Fitted) {
      if (std::find(request.sides.begin(), request.sides.end(), side_of(part)) ==
          request.sides.end())
        fate = LeaveReason::Side;
      else if (p.mount == "THT" && !solders_through_hole)
        fate = LeaveReason::ThroughHole;
    }
    if (fate != LeaveReason::Fitted) {
      if (p.line) {
        if (fate == LeaveReason::Dnp)
          dnp.add(p, fate);
        else
          hand[static_cast<std::size_t>(fate) - 1].add(p, fate);
      }
      left_off.push_back({p.order, {p.designator, fate}});
      continue;
    }
    fitted_name[p.rank] = true;
    if (p.line) fitted.add(p, fate);
    plan.tht_joints += p.tht_pads;
    plan.smt_joints += p.smt_pads;
    if (p.mount == "SMD" && p.tht_pads > 0) pegged.push_back({p.order, {p.designator, p.tht_pads}});
    if (p.hidden_joints) ++plan.hidden_joint_parts;
    if (std::find(plan.sides.begin(), plan.sides.end(), side_of(part)) == plan.sides.end())
      plan.sides.push_back(side_of(part));
    if (with_rows && !part.exclude_from_position)
      rows.push_back({p.order, placement_row(input, part, p.footprint, p.names, p.designator,
                                             p.value, rotation, origin)});
  }

  plan.bom = plain_lines(fitted.take());
  plan.dnp = plain_lines(dnp.take());
  for (LineSlots& slots : hand)
    for (LineSlot& s : slots.take()) plan.hand_soldered.push_back({std::move(s.line), s.reason});
  plan.rows = in_designator_order(std::move(rows));
  plan.left_off = in_designator_order(std::move(left_off));
  plan.pegged = in_designator_order(std::move(pegged));
  sort_sides(plan.sides);

  for (const BomLine& line : plan.bom) {
    plan.placements += static_cast<std::uint32_t>(line.designators.size());
    switch (line.part_class.value_or(kv_fabs::PartClass::Extended)) {
      case kv_fabs::PartClass::Basic:
        ++plan.basic_lines;
        break;
      case kv_fabs::PartClass::Preferred:
        ++plan.preferred_lines;
        break;
      case kv_fabs::PartClass::Extended:
        ++plan.extended_lines;
        break;
    }
  }

  // The figures of every surface-mount part named like a fitted one, in
  // designator order.
  std::optional<double> chip_size;
  for (std::uint32_t i : parts.by_order) {
    const PlanPart& p = parts.parts[i];
    if (!p.figures || !fitted_name[p.rank]) continue;
    const PartFigures& f = *p.figures;
    if (f.pitch && (!plan.min_pitch || *f.pitch < *plan.min_pitch)) plan.min_pitch = f.pitch;
    if (f.ball_pitch && (!plan.min_ball_pitch || *f.ball_pitch < *plan.min_ball_pitch))
      plan.min_ball_pitch = f.ball_pitch;
    if (f.chip) {
      // A code without a length counts as the largest.
      const double size =
          kv_fabs::package_size(*f.chip).value_or(std::numeric_limits<double>::infinity());
      if (!plan.smallest_chip || size < *chip_size) {
        plan.smallest_chip = f.chip;
        chip_size = size;
      }
    }
  }
  return plan;
}

}  // namespace kv_fab
