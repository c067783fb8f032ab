#include "kv-board/rules.hpp"

#include <array>

#include "kv-board/units.hpp"

namespace kv_board {

namespace {

struct RuleRow {
  std::string_view key;      // the profile's key
  std::string_view message;  // the word messages quote
  Coord BoardRules::*plain;
  std::optional<Coord> BoardRules::*optional;
};

// The conversion order of a rule set: 23 rules every set has, then two optional ones.
constexpr std::array<RuleRow, 25> RULE_ROWS{{
    {"clearance", "clearance", &BoardRules::clearance, nullptr},
    {"trackWidth", "track_width", &BoardRules::track_width, nullptr},
    {"viaDrill", "via_drill", &BoardRules::via_drill, nullptr},
    {"viaDiameter", "via_diameter", &BoardRules::via_diameter, nullptr},
    {"viaAnnularRing", "via_annular_ring", &BoardRules::via_annular_ring, nullptr},
    {"annularRing", "annular_ring", &BoardRules::annular_ring, nullptr},
    {"drill", "drill", &BoardRules::drill, nullptr},
    {"maxDrill", "max_drill", &BoardRules::max_drill, nullptr},
    {"npthDrill", "npth_drill", &BoardRules::npth_drill, nullptr},
    {"slotWidth", "slot_width", &BoardRules::slot_width, nullptr},
    {"npthSlotWidth", "npth_slot_width", &BoardRules::npth_slot_width, nullptr},
    {"holeToHole", "hole_to_hole", &BoardRules::hole_to_hole, nullptr},
    {"viaToVia", "via_to_via", &BoardRules::via_to_via, nullptr},
    {"holeClearance", "hole_clearance", &BoardRules::hole_clearance, nullptr},
    {"pthHoleClearance", "pth_hole_clearance", &BoardRules::pth_hole_clearance, nullptr},
    {"padToPad", "pad_to_pad", &BoardRules::pad_to_pad, nullptr},
    {"edgeClearance", "edge_clearance", &BoardRules::edge_clearance, nullptr},
    {"silkWidth", "silk_width", &BoardRules::silk_width, nullptr},
    {"silkTextHeight", "silk_text_height", &BoardRules::silk_text_height, nullptr},
    {"silkClearance", "silk_clearance", &BoardRules::silk_clearance, nullptr},
    {"maskWeb", "mask_web", &BoardRules::mask_web, nullptr},
    {"maskExpansion", "mask_expansion", &BoardRules::mask_expansion, nullptr},
    {"maskToTrace", "mask_to_trace", &BoardRules::mask_to_trace, nullptr},
    {"innerHoleClearance", "inner_hole_clearance", nullptr, &BoardRules::inner_hole_clearance},
    {"innerPthClearance", "inner_pth_clearance", nullptr, &BoardRules::inner_pth_clearance},
}};

// The design's fourteen overrides, in the order they are written.
struct OverrideRow {
  std::string_view key;
  std::optional<double> kv_model::ResolvedRules::*value;
};
constexpr std::array<OverrideRow, 14> OVERRIDE_ROWS{{
    {"clearance", &kv_model::ResolvedRules::clearance},
    {"trackWidth", &kv_model::ResolvedRules::track_width},
    {"viaDrill", &kv_model::ResolvedRules::via_drill},
    {"viaDiameter", &kv_model::ResolvedRules::via_diameter},
    {"annularRing", &kv_model::ResolvedRules::annular_ring},
    {"drill", &kv_model::ResolvedRules::drill},
    {"holeToHole", &kv_model::ResolvedRules::hole_to_hole},
    {"holeClearance", &kv_model::ResolvedRules::hole_clearance},
    {"edgeClearance", &kv_model::ResolvedRules::edge_clearance},
    {"silkWidth", &kv_model::ResolvedRules::silk_width},
    {"silkTextHeight", &kv_model::ResolvedRules::silk_text_height},
    {"silkClearance", &kv_model::ResolvedRules::silk_clearance},
    {"maskWeb", &kv_model::ResolvedRules::mask_web},
    {"maskExpansion", &kv_model::ResolvedRules::mask_expansion},
}};

kv_fabs::Options board_options(const kv_model::ResolvedBoard& board) {
  kv_fabs::Options options;
  options.thickness = board.thickness;
  options.outer_copper = board.copper.outer;
  options.inner_copper = board.copper.inner;
  options.mask = std::string(kv_model::spelling(board.mask));
  options.silk = std::string(kv_model::spelling(board.silk));
  options.finish = std::string(kv_model::spelling(board.finish));
  options.castellated = board.castellated;
  return options;
}

BoardProcess make_process(kv_fabs::ProcessRef ref, bool fell_back,
                          const kv_model::ResolvedBoard& board) {
  BoardProcess out;
  out.process = ref;
  out.options = board_options(board);
  out.minimum = kv_fabs::rules_for(ref, out.options);
  out.recommended = kv_fabs::recommended_rules(ref, out.options);
  if (fell_back && board.process) out.unknown_process = *board.process;
  if (ref.profile != nullptr && ref.profile->assembly && !ref.profile->assembly->services.empty())
    out.assembly_service = &ref.profile->assembly->services.front();
  apply_design_rules(out, board.rules);
  return out;
}

// Each character of UTF-8 text as one unit; a byte that starts no valid sequence
// stands alone, so any text can be matched.
std::vector<std::uint32_t> characters(std::string_view text) {
  std::vector<std::uint32_t> out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t len = b < 0x80         ? 1
                      : (b >> 5) == 6  ? 2
                      : (b >> 4) == 14 ? 3
                      : (b >> 3) == 30 ? 4
                                       : 1;
    if (i + len > text.size()) len = 1;
    for (std::size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) len = 1;
    }
    std::uint32_t code = len == 1 ? b : b & (0xFF >> (len + 1));
    for (std::size_t k = 1; k < len; ++k) code = (code << 6) | (text[i + k] & 0x3F);
    // Stray bytes are kept apart from real characters by a mark above Unicode.
    if (len == 1 && b >= 0x80) code = 0x110000 + b;
    out.push_back(code);
    i += len;
  }
  return out;
}

}  // namespace

BoardProcess BoardProcess::resolve(const kv_model::ResolvedBoard& board) {
  if (board.process) {
    if (auto found = kv_fabs::find_process(*board.process))
      return make_process(*found, false, board);
  }
  return make_process(kv_fabs::generic_process(board.layers), true, board);
}

std::expected<BoardProcess, std::string> BoardProcess::resolve(
    std::span<const kv_fabs::Profile> profiles, const kv_model::ResolvedBoard& board) {
  if (board.process) {
    if (auto found = kv_fabs::find_process(profiles, *board.process))
      return make_process(*found, false, board);
  }
  auto generic = kv_fabs::generic_process(profiles, board.layers);
  if (!generic) return std::unexpected(generic.error());
  return make_process(*generic, true, board);
}

void apply_design_rules(BoardProcess& process, const kv_model::ResolvedRules& rules) {
  for (const OverrideRow& row : OVERRIDE_ROWS) {
    if (const auto& value = rules.*row.value) {
      process.minimum.set(row.key, *value);
      process.recommended.set(row.key, *value);
    }
  }
}

std::string process_label(const BoardProcess& process) {
  if (process.process.profile == nullptr || process.process.process == nullptr) return {};
  return process.process.profile->name + " " + process.process.process->name;
}

std::expected<BoardRules, std::string> BoardRules::from_rule_set(const kv_fabs::ProcessRules& rules,
                                                                 std::string_view label) {
  BoardRules out;
  for (const RuleRow& row : RULE_ROWS) {
    const auto value = rules.get(row.key);
    if (row.optional != nullptr && !value) continue;
    const auto phrase = [&] {
      return "The " + std::string(label) + " rule `" + std::string(row.message) + "`";
    };
    // A set made by rules_for holds every required rule; one that lacks a required
    // rule is refused under that rule's name rather than read as zero.
    auto nm = value_nm(value.value_or(std::numeric_limits<double>::quiet_NaN()), phrase);
    if (!nm) return std::unexpected(std::move(nm.error()));
    if (row.plain != nullptr) {
      out.*row.plain = *nm;
    } else {
      out.*row.optional = *nm;
    }
  }
  return out;
}

std::expected<BoardNetClass, std::string> BoardNetClass::resolve(
    const kv_model::ResolvedNetClass* default_class, const BoardRules& recommended,
    const kv_model::ResolvedNetClass* net_class, std::string_view name) {
  const kv_model::ResolvedNetClass* own = net_class != nullptr ? net_class : default_class;
  const kv_model::ResolvedNetClass* fallback =
      net_class != nullptr && default_class != nullptr ? default_class : nullptr;

  // The class that holds a value: its own, else the default class.
  auto holder = [&](auto&& has) -> const kv_model::ResolvedNetClass* {
    if (own != nullptr && has(*own)) return own;
    if (fallback != nullptr && has(*fallback)) return fallback;
    return nullptr;
  };
  auto convert = [](const kv_model::ResolvedNetClass& cls, double mm, std::string_view what) {
    return value_nm(mm, [&] { return "Net class `" + cls.id + "`'s " + std::string(what); });
  };

  BoardNetClass out;
  out.name = std::string(name);
  const auto* width = holder([](const auto& c) { return c.width.has_value(); });
  const auto* clearance = holder([](const auto& c) { return c.clearance.has_value(); });
  const auto* via = holder([](const auto& c) { return c.via.has_value(); });
  const auto* pair = holder([](const auto& c) { return c.pair.has_value(); });
  const auto* impedance = holder([](const auto& c) { return c.impedance.has_value(); });

  // The default class's width and clearance are read even where the class has its own,
  // so a bad value there fails every class alike.
  auto check_fallback = [&](const std::optional<double>& value,
                            const kv_model::ResolvedNetClass* holder,
                            std::string_view what) -> std::expected<void, std::string> {
    if (fallback == nullptr || holder == fallback || !value) return {};
    auto nm = convert(*fallback, *value, what);
    if (!nm) return std::unexpected(std::move(nm.error()));
    return {};
  };

  out.width = std::max<Coord>(recommended.track_width, 250'000);
  if (width != nullptr) {
    auto nm = convert(*width, *width->width, "width");
    if (!nm) return std::unexpected(std::move(nm.error()));
    out.width = *nm;
  }
  if (auto checked = check_fallback(fallback ? fallback->width : std::nullopt, width, "width");
      !checked)
    return std::unexpected(std::move(checked.error()));
  if (clearance != nullptr) {
    auto nm = convert(*clearance, *clearance->clearance, "clearance");
    if (!nm) return std::unexpected(std::move(nm.error()));
    out.clearance = *nm;
  }
  if (auto checked =
          check_fallback(fallback ? fallback->clearance : std::nullopt, clearance, "clearance");
      !checked)
    return std::unexpected(std::move(checked.error()));
  out.via_drill = std::max<Coord>(recommended.via_drill, 300'000);
  out.via_diameter = std::max<Coord>(recommended.via_diameter, 600'000);
  if (via != nullptr) {
    auto drill = convert(*via, via->via->drill, "via drill");
    if (!drill) return std::unexpected(std::move(drill.error()));
    auto diameter = convert(*via, via->via->diameter, "via diameter");
    if (!diameter) return std::unexpected(std::move(diameter.error()));
    out.via_drill = *drill;
    out.via_diameter = *diameter;
  }
  if (pair != nullptr) {
    auto pw = convert(*pair, pair->pair->width, "pair width");
    if (!pw) return std::unexpected(std::move(pw.error()));
    auto pg = convert(*pair, pair->pair->gap, "pair gap");
    if (!pg) return std::unexpected(std::move(pg.error()));
    out.pair = PairRules{*pw, *pg};
    out.pair_impedance = pair->pair->impedance;
  }
  if (impedance != nullptr) out.impedance = impedance->impedance;
  return out;
}

std::expected<std::vector<BoardNetClass>, std::string> board_net_classes(
    std::span<const kv_model::ResolvedNetClass> classes, const BoardRules& recommended) {
  const kv_model::ResolvedNetClass* default_class = nullptr;
  for (const auto& cls : classes) {
    if (cls.id == "default") {
      default_class = &cls;
      break;
    }
  }
  std::vector<BoardNetClass> out;
  out.reserve(classes.size() + 1);
  auto first = BoardNetClass::resolve(default_class, recommended, default_class, "default");
  if (!first) return std::unexpected(std::move(first.error()));
  out.push_back(std::move(*first));
  for (const auto& cls : classes) {
    if (cls.id == "default") continue;
    auto entry = BoardNetClass::resolve(default_class, recommended, &cls, cls.id);
    if (!entry) return std::unexpected(std::move(entry.error()));
    out.push_back(std::move(*entry));
  }
  return out;
}

bool net_pattern_matches(std::string_view pattern_text, std::string_view name_text) {
  const auto pattern = characters(pattern_text);
  const auto name = characters(name_text);
  constexpr std::uint32_t STAR = '*';
  constexpr std::uint32_t ANY = '?';
  std::size_t p = 0, n = 0;
  std::optional<std::size_t> star;
  std::size_t star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == ANY || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == STAR) {
      star = p++;
      star_n = n;
    } else if (star) {
      p = *star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == STAR) ++p;
  return p == pattern.size();
}

std::size_t net_class_index(std::span<const kv_model::ResolvedNetClass> classes,
                            std::string_view name) {
  std::size_t number = 0;
  for (const auto& cls : classes) {
    if (cls.id == "default") continue;
    ++number;
    for (const auto& pattern : cls.nets) {
      if (net_pattern_matches(pattern, name)) return number;
    }
  }
  return 0;
}

std::vector<std::pair<std::string, std::size_t>> net_class_of_names(
    std::span<const kv_model::ResolvedNetClass> classes, const std::set<std::string>& names) {
  std::vector<std::pair<std::string, std::size_t>> out;
  out.reserve(names.size());
  for (const auto& name : names) out.emplace_back(name, net_class_index(classes, name));
  return out;
}

}  // namespace kv_board
