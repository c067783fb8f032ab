// Small lookups over a read profile that validation and the profile's users
// share: rule keys and values, condition keys, stack-up layers, sources, drill
// file names, word lists.
#include <algorithm>
#include <limits>

#include "kv-fabs/profile.hpp"
#include "kv-model/text.hpp"

namespace kv_fabs {

using namespace std::string_view_literals;

const std::array<std::string_view, RULE_COUNT> RULE_KEYS{"clearance"sv,
                                                         "trackWidth"sv,
                                                         "viaDrill"sv,
                                                         "viaDiameter"sv,
                                                         "viaAnnularRing"sv,
                                                         "annularRing"sv,
                                                         "drill"sv,
                                                         "maxDrill"sv,
                                                         "npthDrill"sv,
                                                         "slotWidth"sv,
                                                         "npthSlotWidth"sv,
                                                         "holeToHole"sv,
                                                         "viaToVia"sv,
                                                         "holeClearance"sv,
                                                         "pthHoleClearance"sv,
                                                         "padToPad"sv,
                                                         "edgeClearance"sv,
                                                         "silkWidth"sv,
                                                         "silkTextHeight"sv,
                                                         "silkClearance"sv,
                                                         "maskWeb"sv,
                                                         "maskExpansion"sv,
                                                         "maskToTrace"sv,
                                                         "innerHoleClearance"sv,
                                                         "innerPthClearance"sv,
                                                         "vscoreClearance"sv,
                                                         "castellatedDrill"sv,
                                                         "castellatedSpacing"sv,
                                                         "smdPad"sv,
                                                         "bgaPad"sv};

namespace {

// The members of a rule set in key order, beside RULE_KEYS.
constexpr std::array<std::optional<Cited> RuleSet::*, RULE_COUNT> RULE_MEMBERS{
    &RuleSet::clearance,
    &RuleSet::track_width,
    &RuleSet::via_drill,
    &RuleSet::via_diameter,
    &RuleSet::via_annular_ring,
    &RuleSet::annular_ring,
    &RuleSet::drill,
    &RuleSet::max_drill,
    &RuleSet::npth_drill,
    &RuleSet::slot_width,
    &RuleSet::npth_slot_width,
    &RuleSet::hole_to_hole,
    &RuleSet::via_to_via,
    &RuleSet::hole_clearance,
    &RuleSet::pth_hole_clearance,
    &RuleSet::pad_to_pad,
    &RuleSet::edge_clearance,
    &RuleSet::silk_width,
    &RuleSet::silk_text_height,
    &RuleSet::silk_clearance,
    &RuleSet::mask_web,
    &RuleSet::mask_expansion,
    &RuleSet::mask_to_trace,
    &RuleSet::inner_hole_clearance,
    &RuleSet::inner_pth_clearance,
    &RuleSet::vscore_clearance,
    &RuleSet::castellated_drill,
    &RuleSet::castellated_spacing,
    &RuleSet::smd_pad,
    &RuleSet::bga_pad};

// The position of a rule key, or RULE_COUNT: keys match exactly, case included.
std::size_t rule_index(std::string_view key) {
  return static_cast<std::size_t>(std::find(RULE_KEYS.begin(), RULE_KEYS.end(), key) -
                                  RULE_KEYS.begin());
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

template <class Text>
std::string join_or_words(const std::vector<Text>& words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += i + 1 == words.size() ? " or " : ", ";
    out += words[i];
  }
  return out;
}

}  // namespace

std::vector<std::string_view> When::keys() const {
  std::vector<std::string_view> out;
  if (thickness) out.push_back("thickness");
  if (outer_copper) out.push_back("outerCopper");
  if (inner_copper) out.push_back("innerCopper");
  if (mask) out.push_back("mask");
  if (silk) out.push_back("silk");
  if (finish) out.push_back("finish");
  if (castellated) out.push_back("castellated");
  return out;
}

std::array<RuleSet::Entry, RULE_COUNT> RuleSet::entries() const {
  std::array<Entry, RULE_COUNT> out{};
  for (std::size_t i = 0; i < RULE_COUNT; ++i) {
    const std::optional<Cited>& rule = this->*RULE_MEMBERS[i];
    out[i] = Entry{RULE_KEYS[i], rule ? &*rule : nullptr};
  }
  return out;
}

std::expected<ProcessRules, std::string_view> RuleSet::resolve() const {
  ProcessRules rules;
  for (std::size_t i = 0; i < RULE_COUNT; ++i) {
    const std::optional<Cited>& rule = this->*RULE_MEMBERS[i];
    if (rule) {
      rules.values_[i] = rule->value;
    } else if (i < REQUIRED_RULE_COUNT) {
      return std::unexpected(RULE_KEYS[i]);
    }
  }
  return rules;
}

std::optional<double> ProcessRules::get(std::string_view key) const {
  const std::size_t i = rule_index(key);
  if (i == RULE_COUNT) return std::nullopt;
  return values_[i];
}

bool ProcessRules::set(std::string_view key, double value) {
  const std::size_t i = rule_index(key);
  if (i == RULE_COUNT) return false;
  values_[i] = value;
  return true;
}

void ProcessRules::raise_to(const ProcessRules& minimum) {
  for (std::size_t i = 0; i < RULE_COUNT; ++i) {
    if (RULE_KEYS[i] == "maxDrill" || RULE_KEYS[i] == "maskExpansion") continue;
    if (values_[i] && minimum.values_[i] && *minimum.values_[i] > *values_[i]) {
      values_[i] = minimum.values_[i];
    }
  }
}

std::vector<std::string_view> Stackup::copper_layers() const {
  std::vector<std::string_view> out;
  for (const StackLayer& l : layers) {
    if (l.kind == LayerKind::Copper && l.layer) out.push_back(*l.layer);
  }
  return out;
}

bool Detection::is_drill_file(std::string_view file_name) const {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == file_name.size()) return false;
  const std::string_view extension = file_name.substr(dot + 1);
  return std::any_of(drill_extensions.begin(), drill_extensions.end(),
                     [&](const std::string& e) { return equal_ignoring_ascii_case(e, extension); });
}

const Stackup* Profile::stackup(std::string_view wanted) const {
  for (const Stackup& s : stackups) {
    if (s.id == wanted) return &s;
  }
  return nullptr;
}

const Source* Profile::source(std::string_view wanted) const {
  for (const Source& s : sources) {
    if (s.id == wanted) return &s;
  }
  return nullptr;
}

std::optional<double> read_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::optional<double> value = kv_model::decimal_to_double(text);
  if (!value) {
    if (equal_ignoring_ascii_case(text, "inf") || equal_ignoring_ascii_case(text, "infinity")) {
      value = std::numeric_limits<double>::infinity();
    } else if (equal_ignoring_ascii_case(text, "nan")) {
      value = std::numeric_limits<double>::quiet_NaN();
    }
  }
  if (value && negative) *value = -*value;
  return value;
}

std::string join_or(const std::vector<std::string_view>& words) {
  return join_or_words(words);
}
std::string join_or(const std::vector<std::string>& words) {
  return join_or_words(words);
}

}  // namespace kv_fabs
