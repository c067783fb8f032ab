// The checks of a read profile, section by section, in the order that decides
// which problem a faulty profile reports: header and sources, citations,
// stack-ups, processes (rules, size limits, options, constraints), outputs,
// assembly, pricing, marking, upload form.
#include "kv-fabs/validate.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kv-model/names.hpp"
#include "kv-model/text.hpp"

namespace kv_fabs {

using namespace std::string_view_literals;

namespace {

using Problem = std::optional<ProfileError>;

// The first problem of a check ends the caller too.
#define KV_FABS_CHECK(expr)             \
  do {                                  \
    if (Problem p_ = (expr)) return p_; \
  } while (false)

constexpr std::array<std::string_view, 10> MASK_NAMES{
    "green"sv, "red"sv,    "yellow"sv,      "blue"sv,        "white"sv,
    "black"sv, "purple"sv, "matte-black"sv, "matte-green"sv, "clear"sv};
constexpr std::array<std::string_view, 3> SILK_NAMES{"white"sv, "black"sv, "yellow"sv};
constexpr std::array<std::string_view, 8> FINISH_NAMES{
    "hasl"sv,      "hasl-lead-free"sv,   "enig"sv,          "osp"sv,
    "hard-gold"sv, "immersion-silver"sv, "immersion-tin"sv, "enepig"sv};

Problem problem(std::string_view path, std::string message) {
  return ProfileError{std::string(path), std::move(message)};
}

Problem ensure(bool holds, std::string_view path, std::string_view sentence) {
  if (holds) return std::nullopt;
  return problem(path, std::string(sentence));
}

// An item of a list: "list[label]".
std::string item_path(std::string_view list, std::string_view label) {
  std::string out;
  out.reserve(list.size() + label.size() + 2);
  out += list;
  out += '[';
  out += label;
  out += ']';
  return out;
}

std::string item_path(std::string_view list, std::size_t index) {
  return item_path(list, std::to_string(index));
}

std::string backquoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '`';
  out += text;
  out += '`';
  return out;
}

bool contains(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool positive(double x) {
  return std::isfinite(x) && x > 0;
}

// The smaller side of a pair; NaN when either side is NaN, so an unreadable
// side can never hide behind the other.
double smaller(const SizePair& pair) {
  if (std::isnan(pair[0]) || std::isnan(pair[1])) return std::nan("");
  return std::min(pair[0], pair[1]);
}

SizePair sorted(const SizePair& pair) {
  return pair[0] <= pair[1] ? pair : SizePair{pair[1], pair[0]};
}

// ---- the shared checks ----

Problem check_not_blank(std::string_view path, std::string_view text) {
  return ensure(!kv_model::trim_white_space(text).empty(), path, "This can't be empty.");
}

Problem check_positive(std::string_view path, double number, std::string_view phrase) {
  if (positive(number)) return std::nullopt;
  return problem(path, "The " + std::string(phrase) + " must be a positive number, not " +
                           number_text(number) + ".");
}

bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  const std::string_view year = text.substr(0, 4);
  const std::string_view month = text.substr(5, 2);
  const std::string_view day = text.substr(8, 2);
  if (!all_digits(year) || !all_digits(month) || !all_digits(day)) return false;
  const int m = (month[0] - '0') * 10 + (month[1] - '0');
  const int d = (day[0] - '0') * 10 + (day[1] - '0');
  return m >= 1 && m <= 12 && d >= 1 && d <= 31;
}

Problem check_date(std::string_view path, std::string_view text) {
  if (is_date(text)) return std::nullopt;
  return problem(path, backquoted(text) + " isn't a date like 2026-11-27.");
}

Problem check_web_address(std::string_view path, std::string_view address) {
  if (address.size() >= 9 && address.starts_with("https://")) return std::nullopt;
  return problem(path, backquoted(address) + " isn't an https:// address.");
}

// The first item whose id repeats an earlier one's, at its own path. The ids
// seen so far are kept in a hash set, so a long list (a profile citing many
// sources) costs one look-up an item.
template <class Item>
Problem check_unique_ids(std::string_view list_path, const std::vector<Item>& items,
                         std::string_view noun) {
  std::unordered_set<std::string_view> seen;
  seen.reserve(items.size());
  for (const Item& item : items) {
    if (!seen.insert(item.id).second) {
      return problem(item_path(list_path, item.id),
                     "Two " + std::string(noun) + " have the id " + backquoted(item.id) + ".");
    }
  }
  return std::nullopt;
}

bool is_citing_key(std::string_view key) {
  return key == "source" || (key.size() >= 6 && key.ends_with("Source"));
}

// One step of the citation walk: a member's key, or an element's label (its
// string "id", else its index).
struct Step {
  enum class Kind : std::uint8_t { Key, Id, Index } kind;
  std::string_view text;
  std::size_t index = 0;
};

std::string steps_path(const std::vector<Step>& steps) {
  std::string out;
  for (const Step& s : steps) {
    switch (s.kind) {
      case Step::Kind::Key:
        out = join_path(out, s.text);
        break;
      case Step::Kind::Id:
        out = item_path(out, s.text);
        break;
      case Step::Kind::Index:
        out = item_path(out, s.index);
        break;
    }
  }
  return out;
}

// Walks the document itself, not the records, so citations in every record
// kind are covered, including members no section check reads. The path is
// spelt out only for the citation that fails.
Problem check_source_citations(const kv_json::Value& value, std::vector<Step>& steps,
                               const std::unordered_set<std::string_view>& ids) {
  if (const kv_json::Array* array = value.if_array()) {
    for (std::size_t i = 0; i < array->size(); ++i) {
      const kv_json::Value& element = (*array)[i];
      const kv_json::Value* id = element.find("id");
      steps.push_back(id != nullptr && id->is_string() ? Step{Step::Kind::Id, id->string()}
                                                       : Step{Step::Kind::Index, {}, i});
      KV_FABS_CHECK(check_source_citations(element, steps, ids));
      steps.pop_back();
    }
  } else if (const kv_json::Object* object = value.if_object()) {
    for (const kv_json::Member& m : *object) {
      steps.push_back(Step{Step::Kind::Key, m.key});
      if (is_citing_key(m.key) && m.value.is_string() && !ids.contains(m.value.string())) {
        return problem(steps_path(steps),
                       backquoted(m.value.string()) + " isn't one of the profile's sources.");
      }
      KV_FABS_CHECK(check_source_citations(m.value, steps, ids));
      steps.pop_back();
    }
  }
  return std::nullopt;
}

// ---- conditions and options ----

Problem check_range(std::string_view path, const std::optional<double>& min,
                    const std::optional<double>& max) {
  bool valid = false;
  if (min) {
    valid = std::isfinite(*min) && (!max || (std::isfinite(*max) && *min <= *max));
  } else {
    valid = max && std::isfinite(*max);
  }
  return ensure(valid, path, "A range needs a min or a max, the min no larger than the max.");
}

std::span<const std::string_view> known_names(std::string_view key) {
  if (key == "mask") return MASK_NAMES;
  if (key == "silk") return SILK_NAMES;
  return FINISH_NAMES;
}

Problem check_choice_names(std::string_view path, std::string_view key,
                           const std::vector<std::string>& names) {
  if (names.empty()) return problem(path, "List at least one value.");
  const std::span<const std::string_view> known = known_names(key);
  for (const std::string& name : names) {
    if (!contains(known, name)) {
      return problem(path,
                     backquoted(name) + " isn't a " + std::string(key) + " Korvane knows: use " +
                         join_or(std::vector<std::string_view>(known.begin(), known.end())) + ".");
    }
  }
  return std::nullopt;
}

Problem check_copper_weights(std::string_view path, const std::vector<double>& weights) {
  return ensure(!weights.empty() && std::all_of(weights.begin(), weights.end(), positive), path,
                "List at least one copper weight, in oz.");
}

Problem check_when(std::string_view path, const When& when) {
  if (when.thickness) {
    KV_FABS_CHECK(
        check_range(join_path(path, "thickness"), when.thickness->min, when.thickness->max));
  }
  if (when.outer_copper) {
    KV_FABS_CHECK(check_copper_weights(join_path(path, "outerCopper"), *when.outer_copper));
  }
  if (when.inner_copper) {
    KV_FABS_CHECK(check_copper_weights(join_path(path, "innerCopper"), *when.inner_copper));
  }
  if (when.mask) KV_FABS_CHECK(check_choice_names(join_path(path, "mask"), "mask", *when.mask));
  if (when.silk) KV_FABS_CHECK(check_choice_names(join_path(path, "silk"), "silk", *when.silk));
  if (when.finish) {
    KV_FABS_CHECK(check_choice_names(join_path(path, "finish"), "finish", *when.finish));
  }
  return std::nullopt;
}

// How an option value is written in a sentence: "1.6 mm", "1 oz", "`green`".
struct NumberShown {
  std::string_view unit;
  std::string operator()(double v) const { return number_text(v) + " " + std::string(unit); }
};
struct NameShown {
  std::string operator()(const std::string& v) const { return backquoted(v); }
};

// Values compare exactly: 1.6 and 1.6000000001 are two values.
template <class T, class Shown, class Valid>
Problem check_choice(std::string_view path, const Choice<T>& choice, Shown shown, Valid valid) {
  const std::string values_path = join_path(path, "values");
  if (choice.values.empty()) return problem(values_path, "List at least one value.");
  for (std::size_t i = 0; i < choice.values.size(); ++i) {
    const T& v = choice.values[i];
    if (!valid(v)) return problem(item_path(values_path, i), shown(v) + " isn't a valid value.");
    if (std::find(choice.values.begin(), choice.values.begin() + static_cast<std::ptrdiff_t>(i),
                  v) != choice.values.begin() + static_cast<std::ptrdiff_t>(i)) {
      return problem(item_path(values_path, i), shown(v) + " is listed twice.");
    }
  }
  if (std::find(choice.values.begin(), choice.values.end(), choice.default_value) ==
      choice.values.end()) {
    return problem(join_path(path, "default"),
                   "The default, " + shown(choice.default_value) + ", isn't among the values.");
  }
  return ensure(!choice.fixed || choice.values.size() == 1, join_path(path, "fixed"),
                "A fixed option has one value: the one the fab makes.");
}

Problem check_number_choice(std::string_view path, const NumberChoice& choice,
                            std::string_view unit) {
  return check_choice(path, choice, NumberShown{unit}, positive);
}

Problem check_name_choice(std::string_view path, const TextChoice& choice,
                          std::span<const std::string_view> known) {
  return check_choice(path, choice, NameShown{},
                      [&](const std::string& name) { return contains(known, name); });
}

Problem check_option_specs(std::string_view path, const OptionSpecs& specs, std::uint32_t layers) {
  KV_FABS_CHECK(check_number_choice(join_path(path, "thickness"), specs.thickness, "mm"));
  KV_FABS_CHECK(check_number_choice(join_path(path, "outerCopper"), specs.outer_copper, "oz"));
  const std::string count = std::to_string(layers);
  if (specs.inner_copper && layers < 4) {
    return problem(join_path(path, "innerCopper"), count + "-layer boards have no inner copper.");
  }
  if (specs.inner_copper) {
    KV_FABS_CHECK(check_number_choice(join_path(path, "innerCopper"), *specs.inner_copper, "oz"));
  } else if (layers >= 4) {
    return problem(path, "A " + count + "-layer process needs `innerCopper`.");
  }
  KV_FABS_CHECK(check_name_choice(join_path(path, "mask"), specs.mask, MASK_NAMES));
  KV_FABS_CHECK(check_name_choice(join_path(path, "silk"), specs.silk, SILK_NAMES));
  return check_name_choice(join_path(path, "finish"), specs.finish, FINISH_NAMES);
}

// ---- stack-ups ----

bool is_stackup_id(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
  });
}

// The board-layer names of the copper layers, top down, by copper layer count.
std::vector<std::string_view> copper_names(std::size_t count) {
  switch (count) {
    case 1:
      return {"F.Cu"};
    case 2:
      return {"F.Cu", "B.Cu"};
    default:
      return {"F.Cu", "In1.Cu", "In2.Cu", "B.Cu"};
  }
}

Problem check_stack_layer(std::string_view path, const StackLayer& layer, const StackLayer* above) {
  KV_FABS_CHECK(check_positive(join_path(path, "thickness"), layer.thickness, "layer thickness"));
  if (layer.kind == LayerKind::Copper) {
    KV_FABS_CHECK(
        ensure(layer.layer && !layer.er, path, "Copper layers have a `layer` name and no `er`."));
    KV_FABS_CHECK(ensure(above == nullptr || above->kind != LayerKind::Copper, path,
                         "Two copper layers need a dielectric between them."));
  } else {
    const bool dielectric = !layer.layer && layer.er && std::isfinite(*layer.er) && *layer.er >= 1;
    KV_FABS_CHECK(ensure(dielectric, path,
                         "Dielectric layers have an `er` of at least 1 and no `layer` name."));
  }
  const bool impedance = layer.outer_trace || layer.inner_trace;
  KV_FABS_CHECK(ensure(!impedance || layer.kind == LayerKind::Prepreg, path,
                       "Only prepreg has impedance thicknesses."));
  KV_FABS_CHECK(ensure(layer.trace_source.has_value() == impedance, join_path(path, "traceSource"),
                       "Cite the impedance thicknesses' source, and only with them."));
  if (layer.outer_trace) {
    KV_FABS_CHECK(check_positive(join_path(path, "outerTrace"), *layer.outer_trace, "thickness"));
  }
  if (layer.inner_trace) {
    KV_FABS_CHECK(check_positive(join_path(path, "innerTrace"), *layer.inner_trace, "thickness"));
  }
  return std::nullopt;
}

Problem check_stackup(std::string_view path, const Stackup& s) {
  KV_FABS_CHECK(ensure(is_stackup_id(s.id), join_path(path, "id"),
                       "Stackup ids are letters, digits, `-`, `_` and `.`."));
  KV_FABS_CHECK(check_positive(join_path(path, "thickness"), s.thickness, "thickness"));
  KV_FABS_CHECK(check_positive(join_path(path, "outerCopper"), s.outer_copper, "copper weight"));
  const std::string layers_path = join_path(path, "layers");
  const std::vector<std::string_view> names = s.copper_layers();
  const std::size_t n = names.size();
  const std::vector<std::string_view> expected = copper_names(n);
  if (names != expected) {
    std::string list;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (i > 0) list += ", ";
      list += expected[i];
    }
    return problem(layers_path, "The copper layers must be " + list + ", top down.");
  }
  KV_FABS_CHECK(ensure(s.layers.front().kind == LayerKind::Copper &&
                           (n == 1 || s.layers.back().kind == LayerKind::Copper),
                       layers_path,
                       "A stackup starts with copper, and ends with it unless it has one copper "
                       "layer."));
  double sum = 0;
  for (std::size_t i = 0; i < s.layers.size(); ++i) {
    KV_FABS_CHECK(check_stack_layer(item_path(layers_path, i), s.layers[i],
                                    i > 0 ? &s.layers[i - 1] : nullptr));
  }
  for (const StackLayer& l : s.layers) sum += l.thickness;
  if (!(std::fabs(sum - s.thickness) <= 0.12 * s.thickness)) {
    // Sized from the number itself: a sum near the largest double has over
    // 300 digits, every one of which the sentence quotes.
    std::string fixed(static_cast<std::size_t>(std::snprintf(nullptr, 0, "%.4f", sum)), '\0');
    std::snprintf(fixed.data(), fixed.size() + 1, "%.4f", sum);
    return problem(layers_path, "The layers add up to " + fixed +
                                    " mm, too far from the stackup's " + number_text(s.thickness) +
                                    " mm.");
  }
  KV_FABS_CHECK(ensure(s.inner_copper.has_value() == (n >= 3), join_path(path, "innerCopper"),
                       "Give `innerCopper` exactly when the stackup has inner layers."));
  if (s.mask) {
    const std::string mask_path = join_path(path, "mask");
    KV_FABS_CHECK(
        check_positive(join_path(mask_path, "overCopper"), s.mask->over_copper, "mask thickness"));
    if (s.mask->over_laminate) {
      KV_FABS_CHECK(check_positive(join_path(mask_path, "overLaminate"), *s.mask->over_laminate,
                                   "mask thickness"));
    }
    KV_FABS_CHECK(ensure(!s.mask->er || (std::isfinite(*s.mask->er) && *s.mask->er >= 1),
                         join_path(mask_path, "er"), "A dielectric constant is at least 1."));
  }
  if (s.trace) {
    const std::string trace_path = join_path(path, "trace");
    const double etch = s.trace->etch;
    KV_FABS_CHECK(ensure(std::isfinite(etch) && etch >= 0 && etch <= 0.1,
                         join_path(trace_path, "etch"),
                         "The etch takes 0 to 0.1 mm off a trace's top."));
    if (s.trace->outer_thickness) {
      KV_FABS_CHECK(check_positive(join_path(trace_path, "outerThickness"),
                                   *s.trace->outer_thickness, "copper thickness"));
    }
  }
  return std::nullopt;
}

// ---- processes ----

Problem check_rule_values(std::string_view path, const RuleSet& set) {
  for (const RuleSet::Entry& e : set.entries()) {
    if (e.value == nullptr) continue;
    const double v = e.value->value;
    const bool usable = e.key == "maskExpansion" ? std::isfinite(v) : positive(v);
    if (!usable) {
      return problem(join_path(join_path(path, e.key), "value"),
                     number_text(v) + " isn't a usable " + std::string(e.key) +
                         ": rules are millimeters, and only maskExpansion may be zero or less.");
    }
  }
  return std::nullopt;
}

Problem check_process_rules(std::string_view path, const Process& process, std::uint32_t layers) {
  const std::string rules_path = join_path(path, "rules");
  KV_FABS_CHECK(check_rule_values(rules_path, process.rules));
  auto resolved = process.rules.resolve();
  if (!resolved) {
    return problem(rules_path, "The rules lack " + backquoted(resolved.error()) + ".");
  }
  const ProcessRules& base = *resolved;
  const std::string count = std::to_string(layers);
  for (std::string_view key : {"innerHoleClearance"sv, "innerPthClearance"sv}) {
    const bool given = base.get(key).has_value();
    if (given && layers < 4) {
      return problem(rules_path, backquoted(key) + " is for inner layers, which " + count +
                                     "-layer boards don't have.");
    }
    if (!given && layers >= 4) {
      return problem(rules_path, "A " + count + "-layer process needs " + backquoted(key) + ".");
    }
  }
  KV_FABS_CHECK(ensure(*base.get("viaDiameter") > *base.get("viaDrill"),
                       join_path(rules_path, "viaDiameter"),
                       "A via's diameter must exceed its drill."));
  KV_FABS_CHECK(ensure(*base.get("maxDrill") > std::max(*base.get("drill"), *base.get("npthDrill")),
                       join_path(rules_path, "maxDrill"),
                       "The largest drill must exceed the smallest."));

  const std::string recommended_path = join_path(path, "recommended");
  KV_FABS_CHECK(check_rule_values(recommended_path, process.recommended));
  for (const RuleSet::Entry& e : process.recommended.entries()) {
    if (e.value == nullptr) continue;
    const std::string key_path = join_path(recommended_path, e.key);
    const std::optional<double> minimum = base.get(e.key);
    if (!minimum) {
      return problem(key_path,
                     "The process has no " + backquoted(e.key) + " rule to recommend a value for.");
    }
    if (e.key == "maskExpansion" || e.key == "maxDrill") continue;
    if (!(e.value->value >= *minimum - 0.000001)) {
      return problem(key_path, "The recommendation, " + number_text(e.value->value) +
                                   " mm, is below the minimum, " + number_text(*minimum) + " mm.");
    }
  }

  const std::string adjust_path = join_path(path, "adjust");
  for (std::size_t i = 0; i < process.adjust.size(); ++i) {
    const Adjust& a = process.adjust[i];
    const std::string a_path = item_path(adjust_path, i);
    const std::string when_path = join_path(a_path, "when");
    KV_FABS_CHECK(check_when(when_path, a.when));
    KV_FABS_CHECK(ensure(!a.when.keys().empty(), when_path,
                         "An adjustment needs a condition; otherwise change the base rules."));
    const std::string a_rules = join_path(a_path, "rules");
    KV_FABS_CHECK(check_rule_values(a_rules, a.rules));
    for (const RuleSet::Entry& e : a.rules.entries()) {
      if (e.value != nullptr && !base.get(e.key)) {
        return problem(join_path(a_rules, e.key),
                       "The process has no " + backquoted(e.key) + " rule to adjust.");
      }
    }
  }
  return std::nullopt;
}

Problem check_constraints(std::string_view path, const std::vector<Constraint>& constraints) {
  KV_FABS_CHECK(check_unique_ids(path, constraints, "constraints"));
  for (const Constraint& c : constraints) {
    const std::string k = item_path(path, c.id);
    KV_FABS_CHECK(ensure(is_lowercase_id(c.id), join_path(k, "id"),
                         "Constraint ids are lowercase, like `no-hasl-when-thin`."));
    KV_FABS_CHECK(check_when(join_path(k, "when"), c.when));
    KV_FABS_CHECK(ensure(c.require.has_value() != c.forbid.has_value(), k,
                         "A constraint has either `require` or `forbid`."));
    const std::string given_path = join_path(k, c.require ? "require" : "forbid");
    const When& given = c.require ? *c.require : *c.forbid;
    KV_FABS_CHECK(check_when(given_path, given));
    KV_FABS_CHECK(ensure(!given.keys().empty(), given_path, "Say what's required or forbidden."));
    KV_FABS_CHECK(check_not_blank(join_path(k, "message"), c.message));
  }
  return std::nullopt;
}

bool is_process_name(std::string_view name) {
  return is_lowercase_id(name);
}

Problem check_process(std::string_view path, const Profile& profile, const Process& process) {
  const std::string prefix = profile.id + "/";
  const std::string_view id = process.id;
  KV_FABS_CHECK(ensure(id.starts_with(prefix) && is_process_name(id.substr(prefix.size())),
                       join_path(path, "id"),
                       "Process ids are " + backquoted(prefix) + " and a lowercase name, like `" +
                           prefix + "2-layer`."));
  const std::uint32_t layers = process.layers;
  KV_FABS_CHECK(ensure(
      layers == 1 || layers == 2 || layers == 4, join_path(path, "layers"),
      "Korvane makes 1-, 2- and 4-layer boards, not " + std::to_string(layers) + "-layer ones."));
  KV_FABS_CHECK(check_not_blank(join_path(path, "name"), process.name));
  KV_FABS_CHECK(check_process_rules(path, process, layers));

  const std::string board_path = join_path(path, "board");
  KV_FABS_CHECK(ensure(!process.board.empty(), board_path, "Give the board size limits."));
  for (std::size_t i = 0; i < process.board.size(); ++i) {
    const SizeLimit& limit = process.board[i];
    const std::string l_path = item_path(board_path, i);
    KV_FABS_CHECK(check_when(join_path(l_path, "when"), limit.when));
    KV_FABS_CHECK(ensure(limit.min || limit.max, l_path, "Give a min or a max size."));
    if (limit.min) {
      KV_FABS_CHECK(check_positive(join_path(l_path, "min"), smaller(*limit.min), "board size"));
    }
    if (limit.max) {
      KV_FABS_CHECK(check_positive(join_path(l_path, "max"), smaller(*limit.max), "board size"));
    }
    if (limit.min && limit.max) {
      const SizePair lo = sorted(*limit.min);
      const SizePair hi = sorted(*limit.max);
      KV_FABS_CHECK(
          ensure(lo[0] <= hi[0] && lo[1] <= hi[1], l_path, "The min size exceeds the max."));
    }
  }

  KV_FABS_CHECK(check_option_specs(join_path(path, "options"), process.options, layers));
  KV_FABS_CHECK(check_constraints(join_path(path, "constraints"), process.constraints));

  const std::string stackups_path = join_path(path, "stackups");
  for (std::size_t i = 0; i < process.stackups.size(); ++i) {
    const std::string& wanted = process.stackups[i];
    const std::string s_path = item_path(stackups_path, i);
    const Stackup* s = profile.stackup(wanted);
    if (s == nullptr) {
      return problem(s_path,
                     "There's no stackup " + backquoted(wanted) + " in the profile's `stackups`.");
    }
    const std::size_t copper = s->copper_layers().size();
    if (copper != layers) {
      return problem(s_path, backquoted(wanted) + " has " + std::to_string(copper) +
                                 " copper layers; the process has " + std::to_string(layers) + ".");
    }
  }
  KV_FABS_CHECK(ensure(!process.impedance_control || !process.stackups.empty(), stackups_path,
                       "Impedance control needs the stackups it's controlled on."));
  if (process.dielectric) {
    const std::string d_path = join_path(path, "dielectric");
    KV_FABS_CHECK(ensure(layers <= 2, d_path,
                         "Korvane derives stackups from a dielectric constant on 1- and 2-layer "
                         "boards only; give 4-layer stackups instead."));
    const double er = process.dielectric->value;
    KV_FABS_CHECK(ensure(std::isfinite(er) && er >= 1, join_path(d_path, "value"),
                         "A dielectric constant is at least 1, not " + number_text(er) + "."));
  }
  return std::nullopt;
}

// ---- outputs ----

Problem check_outputs(std::string_view path, const Outputs& outputs, std::uint32_t most_layers) {
  const std::string files_path = join_path(path, "files");
  for (std::uint8_t k = 0; k <= static_cast<std::uint8_t>(FileKey::IpcD356); ++k) {
    const FileKey key = static_cast<FileKey>(k);
    if (key == FileKey::DrillMap || key == FileKey::IpcD356) continue;
    if ((key == FileKey::In1Cu || key == FileKey::In2Cu) && most_layers < 4) continue;
    if (!outputs.files.contains(key)) {
      return problem(files_path, "Name the " + std::string(word(key)) + " file.");
    }
  }
  std::vector<std::string> lowered;
  for (const auto& [key, file] : outputs.files) {
    const std::string f_path = join_path(files_path, word(key));
    KV_FABS_CHECK(check_file_template(f_path, file));
    std::string lower = kv_model::lower_case(file);
    if (std::find(lowered.begin(), lowered.end(), lower) != lowered.end()) {
      return problem(f_path, backquoted(file) + " names two files (fabs and Windows ignore case).");
    }
    lowered.push_back(std::move(lower));
  }
  const Package& package = outputs.package;
  const std::string package_path = join_path(path, "package");
  const std::string archive_path = join_path(package_path, "archive");
  KV_FABS_CHECK(check_file_template(archive_path, package.archive));
  KV_FABS_CHECK(ensure(package.archive.ends_with(".zip"), archive_path, "The archive is a .zip."));
  const std::string readme_path = join_path(package_path, "readme");
  KV_FABS_CHECK(check_not_blank(readme_path, package.readme));
  if (!package.detection) return std::nullopt;
  const Detection& detection = *package.detection;
  const auto is_extension = [](const std::string& e) {
    return !e.empty() && std::all_of(e.begin(), e.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
  };
  KV_FABS_CHECK(ensure(!detection.drill_extensions.empty() &&
                           std::all_of(detection.drill_extensions.begin(),
                                       detection.drill_extensions.end(), is_extension),
                       join_path(join_path(package_path, "detection"), "drillExtensions"),
                       "List the drill extensions, lowercase without the dot, like `drl`."));
  for (const auto& [key, file] : outputs.files) {
    const bool drill = key == FileKey::Pth || key == FileKey::Npth;
    const bool read_as_drill = detection.is_drill_file(file);
    if (drill && !read_as_drill) {
      return problem(
          join_path(files_path, word(key)),
          backquoted(file) +
              " doesn't end in one of the extensions the uploader reads as drill files.");
    }
    if (!drill && read_as_drill) {
      return problem(join_path(files_path, word(key)),
                     "The uploader reads " + backquoted(file) + " as a drill file.");
    }
  }
  if (package.readme_in_archive && detection.is_drill_file(package.readme)) {
    return problem(readme_path, "The uploader reads " + backquoted(package.readme) +
                                    " as a drill file: set `readmeInArchive` to false, or rename "
                                    "it.");
  }
  return std::nullopt;
}

// ---- assembly ----

bool priced_by_amount(FeeBasis basis) {
  switch (basis) {
    case FeeBasis::SmtJoint:
    case FeeBasis::ThtJoint:
    case FeeBasis::XrayPart:
    case FeeBasis::BoardQuantity:
      return false;
    default:
      return true;
  }
}

Problem check_fee(std::string_view path, const Fee& fee, std::string_view service_id) {
  if (priced_by_amount(fee.basis)) {
    KV_FABS_CHECK(ensure(fee.amount && fee.tiers.empty(), path,
                         "This basis takes an `amount` and no `tiers`."));
  } else {
    KV_FABS_CHECK(ensure(!fee.amount && !fee.tiers.empty(), path,
                         "This basis takes `tiers` and no `amount`."));
  }
  if (fee.amount) {
    KV_FABS_CHECK(ensure(std::isfinite(*fee.amount) && *fee.amount >= 0, join_path(path, "amount"),
                         "Amounts are zero or more."));
  }
  const std::string tiers_path = join_path(path, "tiers");
  for (std::size_t k = 0; k < fee.tiers.size(); ++k) {
    const Tier& t = fee.tiers[k];
    const bool rate_ok = std::isfinite(t.rate) && t.rate >= 0;
    const bool rises = k == 0 || t.up_to > fee.tiers[k - 1].up_to;
    KV_FABS_CHECK(ensure(rate_ok && rises, item_path(tiers_path, k),
                         "Tiers rise in `upTo`, with rates of zero or more."));
  }
  KV_FABS_CHECK(ensure((fee.basis == FeeBasis::UniquePart) != fee.classes.empty(),
                       join_path(path, "classes"),
                       "Unique-part fees list the part classes they charge; other fees list "
                       "none."));
  KV_FABS_CHECK(ensure((fee.basis == FeeBasis::LargeBoard) == fee.over_cm2.has_value(),
                       join_path(path, "overCm2"),
                       "Large-board fees give `overCm2`; other fees don't."));
  KV_FABS_CHECK(ensure(!fee.per_cm2 || fee.basis == FeeBasis::Order, join_path(path, "perCm2"),
                       "Only per-order fees grow with the board area."));
  const std::string over_path = join_path(path, "over");
  KV_FABS_CHECK(ensure((fee.basis == FeeBasis::MinimumOver) == fee.over.has_value(), over_path,
                       "Minimum-over fees name the service they're compared with in `over`; "
                       "other fees don't."));
  return ensure(!fee.over || *fee.over != service_id, over_path,
                "A service can't be compared with itself.");
}

Problem check_combo(std::string_view path, const Combo& combo) {
  KV_FABS_CHECK(ensure(!combo.layers.empty(), join_path(path, "layers"), "List the layer counts."));
  KV_FABS_CHECK(check_positive(join_path(path, "thickness"), combo.thickness, "thickness"));
  KV_FABS_CHECK(check_choice_names(join_path(path, "mask"), "mask", combo.mask));
  KV_FABS_CHECK(check_choice_names(join_path(path, "finish"), "finish", combo.finish));
  return ensure(combo.quantity[0] != 0 && combo.quantity[1] >= combo.quantity[0],
                join_path(path, "quantity"), "Give [min, max] boards.");
}

Problem check_service(std::string_view path, const Service& s) {
  KV_FABS_CHECK(ensure(is_lowercase_id(s.id), join_path(path, "id"),
                       "Service ids are lowercase, like `economic`."));
  bool sides_once = !s.sides.empty();
  for (std::size_t i = 1; i < s.sides.size(); ++i) {
    if (std::find(s.sides.begin(), s.sides.begin() + static_cast<std::ptrdiff_t>(i), s.sides[i]) !=
        s.sides.begin() + static_cast<std::ptrdiff_t>(i)) {
      sides_once = false;
    }
  }
  KV_FABS_CHECK(
      ensure(sides_once, join_path(path, "sides"), "List the sides parts go on, each once."));
  KV_FABS_CHECK(
      ensure(!s.layers.empty(), join_path(path, "layers"), "List the layer counts assembled."));
  if (s.thickness) {
    KV_FABS_CHECK(check_range(join_path(path, "thickness"), s.thickness->min, s.thickness->max));
  }
  const std::string max_path = join_path(path, "boardMax");
  KV_FABS_CHECK(check_positive(join_path(path, "boardMin"), smaller(s.board_min), "board size"));
  KV_FABS_CHECK(check_positive(max_path, smaller(s.board_max), "board size"));
  if (s.panel_max) {
    KV_FABS_CHECK(check_positive(join_path(path, "panelMax"), smaller(*s.panel_max), "board size"));
  }
  const SizePair lo = sorted(s.board_min);
  const SizePair hi = sorted(s.board_max);
  KV_FABS_CHECK(
      ensure(hi[0] >= lo[0] && hi[1] >= lo[1], max_path, "The max board is smaller than the min."));
  KV_FABS_CHECK(ensure(
      s.quantity.min != 0 && (!s.quantity.max || *s.quantity.max >= s.quantity.min),
      join_path(path, "quantity"), "Quantities start at 1, and the max is at least the min."));
  KV_FABS_CHECK(check_positive(join_path(path, "minPitch"), s.min_pitch, "pitch"));
  const std::string separations_path = join_path(path, "separations");
  for (std::size_t j = 1; j < s.separations.size(); ++j) {
    const auto end = s.separations.begin() + static_cast<std::ptrdiff_t>(j);
    KV_FABS_CHECK(ensure(std::find(s.separations.begin(), end, s.separations[j]) == end,
                         item_path(separations_path, j), "List each separation once."));
  }
  const std::string combos_path = join_path(path, "combos");
  for (std::size_t n = 0; n < s.combos.size(); ++n) {
    KV_FABS_CHECK(check_combo(item_path(combos_path, n), s.combos[n]));
  }
  KV_FABS_CHECK(ensure(s.combos.empty() || s.combos_source.has_value(),
                       join_path(path, "combosSource"), "Cite the combinations' source."));
  const std::string fees_path = join_path(path, "fees");
  KV_FABS_CHECK(ensure(!s.quote_only || s.fees.empty(), fees_path,
                       "A service quoted after review lists no fees."));
  KV_FABS_CHECK(ensure(s.quote_only || !s.fees.empty(), fees_path,
                       "List the service's fees, or mark it `quoteOnly`."));
  if (!s.through_hole) {
    for (std::size_t i = 0; i < s.fees.size(); ++i) {
      const FeeBasis b = s.fees[i].basis;
      KV_FABS_CHECK(ensure(b != FeeBasis::ThtJoint && b != FeeBasis::ThtOrder,
                           item_path(fees_path, i),
                           "A service without `throughHole` charges no through-hole fees."));
    }
  }
  for (std::size_t i = 0; i < s.fees.size(); ++i) {
    KV_FABS_CHECK(check_fee(item_path(fees_path, i), s.fees[i], s.id));
  }
  const std::string unpriced_path = join_path(path, "unpriced");
  for (std::size_t c = 0; c < s.unpriced.size(); ++c) {
    const std::string u_path = item_path(unpriced_path, c);
    KV_FABS_CHECK(check_not_blank(join_path(u_path, "item"), s.unpriced[c].item));
    KV_FABS_CHECK(check_not_blank(join_path(u_path, "note"), s.unpriced[c].note));
  }
  if (s.promo) {
    KV_FABS_CHECK(
        check_positive(join_path(join_path(path, "promo"), "price"), s.promo->price, "price"));
  }
  return std::nullopt;
}

bool has_minimum_over_fee(const Service& s) {
  return std::any_of(s.fees.begin(), s.fees.end(),
                     [](const Fee& f) { return f.basis == FeeBasis::MinimumOver; });
}

Problem check_minimum_over_references(std::string_view path, const std::vector<Service>& services) {
  for (const Service& s : services) {
    const std::string fees_path = join_path(item_path(path, s.id), "fees");
    for (std::size_t k = 0; k < s.fees.size(); ++k) {
      const std::optional<std::string>& over = s.fees[k].over;
      if (!over) continue;
      const std::string over_path = join_path(item_path(fees_path, k), "over");
      const auto named = std::find_if(services.begin(), services.end(),
                                      [&](const Service& t) { return t.id == *over; });
      if (named == services.end()) {
        return problem(over_path, backquoted(*over) + " isn't one of the fab's services.");
      }
      if (has_minimum_over_fee(*named)) {
        return problem(over_path, backquoted(*over) +
                                      " has a minimum-over fee of its own: compare with a service "
                                      "that doesn't.");
      }
    }
  }
  return std::nullopt;
}

template <class Field>
Problem check_columns(std::string_view path, const std::vector<Column<Field>>& columns,
                      std::initializer_list<Field> required) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const std::string header_path = join_path(item_path(path, i), "header");
    const std::string& header = columns[i].header;
    KV_FABS_CHECK(check_not_blank(header_path, header));
    for (std::size_t j = 0; j < i; ++j) {
      if (columns[j].header == header) {
        return problem(header_path, backquoted(header) + " heads two columns.");
      }
    }
  }
  for (Field f : required) {
    const bool present = std::any_of(columns.begin(), columns.end(),
                                     [&](const Column<Field>& c) { return c.field == f; });
    if (!present) {
      return problem(path, "Add a " + backquoted(word(f)) + " column; the fab needs it.");
    }
  }
  return std::nullopt;
}

Problem check_bom(std::string_view path, const BomFormat& bom) {
  KV_FABS_CHECK(check_file_template(join_path(path, "file"), bom.file));
  KV_FABS_CHECK(check_not_blank(join_path(path, "designatorSeparator"), bom.designator_separator));
  KV_FABS_CHECK(check_columns(join_path(path, "columns"), bom.columns, {BomField::Designators}));
  if (bom.dnp) {
    const std::string dnp_path = join_path(path, "dnp");
    KV_FABS_CHECK(check_not_blank(dnp_path, *bom.dnp));
    const bool mount = std::any_of(bom.columns.begin(), bom.columns.end(),
                                   [](const BomColumn& c) { return c.field == BomField::Mount; });
    KV_FABS_CHECK(
        ensure(mount, dnp_path, "Do-not-populate lines need a `mount` column to say so."));
  }
  return std::nullopt;
}

Problem check_cpl(std::string_view path, const CplFormat& cpl) {
  KV_FABS_CHECK(check_file_template(join_path(path, "file"), cpl.file));
  KV_FABS_CHECK(ensure(!cpl.top.empty() && !cpl.bottom.empty() && cpl.top != cpl.bottom, path,
                       "Name the top and bottom sides, differently."));
  return check_columns(
      join_path(path, "columns"), cpl.columns,
      {CplField::Designator, CplField::X, CplField::Y, CplField::Side, CplField::Rotation});
}

Problem check_rotation(std::string_view path, const Rotation& rotation) {
  const std::string offsets_path = join_path(path, "offsets");
  for (std::size_t j = 0; j < rotation.offsets.size(); ++j) {
    const RotationOffset& o = rotation.offsets[j];
    const std::string o_path = item_path(offsets_path, j);
    const std::string prefix_path = join_path(o_path, "prefix");
    KV_FABS_CHECK(check_not_blank(prefix_path, o.prefix));
    for (std::size_t k = 0; k < j; ++k) {
      if (rotation.offsets[k].prefix == o.prefix) {
        return problem(prefix_path, backquoted(o.prefix) + " is listed twice.");
      }
    }
    KV_FABS_CHECK(ensure(std::isfinite(o.degrees) && o.degrees > -360 && o.degrees < 360,
                         join_path(o_path, "degrees"),
                         "Offsets are angles between -360 and 360 degrees."));
  }
  return std::nullopt;
}

Problem check_spacing(std::string_view path, const Spacing& spacing) {
  const std::size_t n = spacing.families.size();
  const std::string rows_path = join_path(path, "rows");
  bool shaped = spacing.rows.size() == n;
  for (std::size_t i = 0; shaped && i < n; ++i) shaped = spacing.rows[i].size() == n - i;
  if (!shaped) {
    const std::string count = std::to_string(n);
    return problem(rows_path, "Give the upper triangle of the " + count + " x " + count +
                                  " table: row i has " + count + " - i values.");
  }
  for (const std::vector<double>& row : spacing.rows) {
    KV_FABS_CHECK(ensure(std::all_of(row.begin(), row.end(), positive), rows_path,
                         "Spacings are positive millimeters."));
  }
  return std::nullopt;
}

Problem check_panel_rules(std::string_view path, const PanelRules& panel) {
  const std::pair<std::string_view, const std::optional<double>*> plain[] = {
      {"railWidth", &panel.rail_width},
      {"toolingHole", &panel.tooling_hole},
      {"fiducial", &panel.fiducial},
      {"fiducialInset", &panel.fiducial_inset},
      {"boardSpacing", &panel.board_spacing},
      {"vscoreMinPitch", &panel.vscore_min_pitch},
      {"railsWhenCopperWithin", &panel.rails_when_copper_within}};
  for (const auto& [key, value] : plain) {
    if (*value) KV_FABS_CHECK(check_positive(join_path(path, key), **value, key));
  }
  if (panel.tab_min_width) {
    KV_FABS_CHECK(check_positive(join_path(join_path(path, "tabMinWidth"), "value"),
                                 panel.tab_min_width->value, "tab width"));
  }
  if (panel.vscore_max_lines) {
    const double lines = panel.vscore_max_lines->value;
    KV_FABS_CHECK(
        ensure(std::isfinite(lines) && lines >= 1 && lines == std::trunc(lines),
               join_path(join_path(path, "vscoreMaxLines"), "value"),
               "A number of lines is a whole number from 1, not " + number_text(lines) + "."));
  }
  const std::pair<std::string_view, const std::optional<CitedRange>*> ranges[] = {
      {"vscoreThickness", &panel.vscore_thickness},
      {"mouseBiteHole", &panel.mouse_bite_hole},
      {"mouseBiteSpacing", &panel.mouse_bite_spacing}};
  for (const auto& [key, range] : ranges) {
    if (!*range) continue;
    const std::string r_path = join_path(path, key);
    const CitedRange& r = **range;
    KV_FABS_CHECK(check_range(r_path, r.min, r.max));
    KV_FABS_CHECK(ensure((!r.min || *r.min > 0) && (!r.max || *r.max > 0), r_path,
                         "Lengths are positive millimeters."));
  }
  return std::nullopt;
}

Problem check_assembly(std::string_view path, const Assembly& assembly) {
  const std::string services_path = join_path(path, "services");
  KV_FABS_CHECK(check_unique_ids(services_path, assembly.services, "services"));
  for (const Service& s : assembly.services) {
    KV_FABS_CHECK(check_service(item_path(services_path, s.id), s));
  }
  KV_FABS_CHECK(check_minimum_over_references(services_path, assembly.services));
  if (assembly.parts) {
    KV_FABS_CHECK(ensure(!assembly.parts->classes.empty(),
                         join_path(join_path(path, "parts"), "classes"), "List the part classes."));
  }
  KV_FABS_CHECK(check_bom(join_path(path, "bom"), assembly.bom));
  KV_FABS_CHECK(check_cpl(join_path(path, "cpl"), assembly.cpl));
  KV_FABS_CHECK(check_rotation(join_path(path, "rotation"), assembly.rotation));
  if (assembly.spacing) KV_FABS_CHECK(check_spacing(join_path(path, "spacing"), *assembly.spacing));
  if (assembly.panel) KV_FABS_CHECK(check_panel_rules(join_path(path, "panel"), *assembly.panel));
  return std::nullopt;
}

// ---- pricing ----

Problem check_charge(std::string_view path, const Charge& charge) {
  const std::optional<double>* amounts[] = {&charge.fixed, &charge.per_m2, &charge.per_board,
                                            &charge.per_board_m2};
  KV_FABS_CHECK(ensure(std::any_of(std::begin(amounts), std::end(amounts),
                                   [](const std::optional<double>* a) { return a->has_value(); }),
                       path, "A charge needs an amount: fixed, perM2, perBoard or perBoardM2."));
  KV_FABS_CHECK(
      ensure(std::all_of(std::begin(amounts), std::end(amounts),
                         [](const std::optional<double>* a) { return !*a || std::isfinite(**a); }),
             path, "Amounts are numbers."));
  if (charge.small_side) {
    KV_FABS_CHECK(check_positive(join_path(path, "smallSide"), *charge.small_side, "side"));
  }
  if (charge.over_board_m2) {
    KV_FABS_CHECK(check_positive(join_path(path, "overBoardM2"), *charge.over_board_m2, "area"));
  }
  return check_not_blank(join_path(path, "item"), charge.item);
}

bool is_currency(std::string_view code) {
  return code.size() == 3 &&
         std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

Problem check_pricing(std::string_view path, const Pricing& pricing, const Profile& profile) {
  KV_FABS_CHECK(ensure(is_currency(pricing.currency), join_path(path, "currency"),
                       "Currencies are ISO codes like USD."));
  KV_FABS_CHECK(check_date(join_path(path, "checked"), pricing.checked));
  const std::string boards_path = join_path(path, "boards");
  std::vector<std::string_view> priced;
  for (std::size_t i = 0; i < pricing.boards.size(); ++i) {
    const BoardPricing& b = pricing.boards[i];
    const std::string b_path = item_path(boards_path, i);
    const std::string processes_path = join_path(b_path, "processes");
    KV_FABS_CHECK(
        ensure(!b.processes.empty(), processes_path, "Say which processes these prices are for."));
    for (const std::string& id : b.processes) {
      const bool known = std::any_of(profile.processes.begin(), profile.processes.end(),
                                     [&](const Process& p) { return p.id == id; });
      if (!known) return problem(processes_path, "There's no process " + backquoted(id) + ".");
      if (std::find(priced.begin(), priced.end(), id) != priced.end()) {
        return problem(processes_path, backquoted(id) + " is priced twice.");
      }
      priced.push_back(id);
    }
    bool rising = b.quantities.empty() || b.quantities.front() != 0;
    for (std::size_t q = 1; rising && q < b.quantities.size(); ++q) {
      rising = b.quantities[q] > b.quantities[q - 1];
    }
    KV_FABS_CHECK(ensure(rising, join_path(b_path, "quantities"), "Quantities rise from 1."));
    const std::string tiers_path = join_path(b_path, "tiers");
    KV_FABS_CHECK(ensure(!b.tiers.empty(), tiers_path, "Give at least one price tier."));
    KV_FABS_CHECK(check_unique_ids(tiers_path, b.tiers, "tiers"));
    for (const PriceTier& t : b.tiers) {
      const std::string t_path = item_path(tiers_path, t.id);
      KV_FABS_CHECK(ensure(is_lowercase_id(t.id) && t.id != "promo", join_path(t_path, "id"),
                           "Tier ids are lowercase, and `promo` is reserved for promotions."));
      const std::string charges_path = join_path(t_path, "charges");
      KV_FABS_CHECK(ensure(!t.charges.empty(), charges_path, "Give the tier's charges."));
      for (std::size_t k = 0; k < t.charges.size(); ++k) {
        KV_FABS_CHECK(check_charge(item_path(charges_path, k), t.charges[k]));
      }
      const bool leaves_some =
          (!t.multiple_of || *t.multiple_of != 0) &&
          (!t.min_quantity || !t.max_quantity || *t.max_quantity >= *t.min_quantity);
      KV_FABS_CHECK(ensure(leaves_some, t_path, "Quantity limits must leave some quantity."));
    }
    const std::string promos_path = join_path(b_path, "promos");
    for (std::size_t j = 0; j < b.promos.size(); ++j) {
      const std::string m_path = item_path(promos_path, j);
      const double price = b.promos[j].price;
      KV_FABS_CHECK(ensure(std::isfinite(price) && price >= 0, join_path(m_path, "price"),
                           "Prices are zero or more."));
      KV_FABS_CHECK(check_when(join_path(m_path, "when"), b.promos[j].when));
    }
    const std::string adders_path = join_path(b_path, "adders");
    for (std::size_t k = 0; k < b.adders.size(); ++k) {
      const Adder& d = b.adders[k];
      const std::string d_path = item_path(adders_path, k);
      KV_FABS_CHECK(check_when(join_path(d_path, "when"), d.when));
      for (const std::string& name : d.tiers) {
        const bool known = (name == "promo" && !b.promos.empty()) ||
                           std::any_of(b.tiers.begin(), b.tiers.end(),
                                       [&](const PriceTier& t) { return t.id == name; });
        KV_FABS_CHECK(
            ensure(known, join_path(d_path, "tiers"), "There's no tier " + backquoted(name) + "."));
      }
      KV_FABS_CHECK(check_charge(join_path(d_path, "charge"), d.charge));
    }
    const std::string unpriced_path = join_path(b_path, "unpriced");
    for (std::size_t m = 0; m < b.unpriced.size(); ++m) {
      const std::string u_path = item_path(unpriced_path, m);
      const std::string when_path = join_path(u_path, "when");
      KV_FABS_CHECK(check_when(when_path, b.unpriced[m].when));
      KV_FABS_CHECK(ensure(!b.unpriced[m].when.keys().empty(), when_path,
                           "Say which options aren't priced."));
      KV_FABS_CHECK(check_not_blank(join_path(u_path, "note"), b.unpriced[m].note));
    }
  }
  return std::nullopt;
}

// ---- marking ----

Problem check_marking(std::string_view path, const Marking& marking) {
  const std::string choices_path = join_path(path, "choices");
  KV_FABS_CHECK(check_unique_ids(choices_path, marking.choices, "choices"));
  for (const MarkingChoice& c : marking.choices) {
    const std::string c_path = item_path(choices_path, c.id);
    KV_FABS_CHECK(ensure(is_lowercase_id(c.id), join_path(c_path, "id"),
                         "Choice ids are lowercase, like `remove`."));
    KV_FABS_CHECK(check_not_blank(join_path(c_path, "name"), c.name));
    KV_FABS_CHECK(ensure(std::isfinite(c.fee) && c.fee >= 0, join_path(c_path, "fee"),
                         "Fees are zero or more."));
    if (!c.placeholder) continue;
    const Placeholder& ph = *c.placeholder;
    const std::string ph_path = join_path(c_path, "placeholder");
    // A blank text counts as no text.
    const bool text = ph.text && !kv_model::trim_white_space(*ph.text).empty();
    KV_FABS_CHECK(ensure(text != !ph.sizes.empty(), ph_path,
                         "A placeholder is a text or solid rectangles' sizes, not both."));
    const std::string sizes_path = join_path(ph_path, "sizes");
    for (std::size_t k = 0; k < ph.sizes.size(); ++k) {
      KV_FABS_CHECK(check_positive(item_path(sizes_path, k), smaller(ph.sizes[k]), "size"));
    }
  }
  return check_not_blank(join_path(path, "note"), marking.note);
}

// ---- upload form ----

// Sorted, numbers within 1e-6 of the last one kept dropped, written plain.
std::vector<std::string> offered_numbers(std::vector<double> numbers) {
  std::sort(numbers.begin(), numbers.end());
  std::vector<std::string> out;
  double last = 0;
  for (double n : numbers) {
    if (!out.empty() && std::fabs(n - last) <= 1e-6) continue;
    out.push_back(number_text(n));
    last = n;
  }
  return out;
}

std::vector<std::string> offered_names(const Profile& profile,
                                       const TextChoice OptionSpecs::*option) {
  std::vector<std::string> out;
  for (const Process& p : profile.processes) {
    const TextChoice& c = p.options.*option;
    out.insert(out.end(), c.values.begin(), c.values.end());
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

struct Offer {
  bool any = false;  // false: the value is shown as written, no `values`
  bool numeric = false;
  std::vector<std::string> texts;
};

Offer offered(FormFrom from, const Profile& profile) {
  const auto numbers = [&](auto&& pick) {
    std::vector<double> all;
    for (const Process& p : profile.processes) pick(p, all);
    return Offer{true, true, offered_numbers(std::move(all))};
  };
  const auto texts = [](std::vector<std::string> t) { return Offer{true, false, std::move(t)}; };
  switch (from) {
    case FormFrom::Process: {
      std::vector<std::string> ids;
      for (const Process& p : profile.processes) ids.push_back(p.id);
      return texts(std::move(ids));
    }
    case FormFrom::Layers:
      return numbers([](const Process& p, std::vector<double>& all) { all.push_back(p.layers); });
    case FormFrom::Thickness:
      return numbers([](const Process& p, std::vector<double>& all) {
        all.insert(all.end(), p.options.thickness.values.begin(), p.options.thickness.values.end());
      });
    case FormFrom::OuterCopper:
      return numbers([](const Process& p, std::vector<double>& all) {
        all.insert(all.end(), p.options.outer_copper.values.begin(),
                   p.options.outer_copper.values.end());
      });
    case FormFrom::InnerCopper:
      return numbers([](const Process& p, std::vector<double>& all) {
        if (p.options.inner_copper) {
          all.insert(all.end(), p.options.inner_copper->values.begin(),
                     p.options.inner_copper->values.end());
        }
      });
    case FormFrom::Mask:
      return texts(offered_names(profile, &OptionSpecs::mask));
    case FormFrom::Silk:
      return texts(offered_names(profile, &OptionSpecs::silk));
    case FormFrom::Finish:
      return texts(offered_names(profile, &OptionSpecs::finish));
    case FormFrom::Stackup: {
      std::vector<std::string> ids;
      for (const Stackup& s : profile.stackups) ids.push_back(s.id);
      return texts(std::move(ids));
    }
    case FormFrom::Service: {
      std::vector<std::string> ids;
      if (profile.assembly) {
        for (const Service& s : profile.assembly->services) ids.push_back(s.id);
      }
      return texts(std::move(ids));
    }
    case FormFrom::Delivery:
      return texts({"single", "panel"});
    case FormFrom::Sides:
      return texts({"top", "bottom", "both"});
    case FormFrom::Castellated:
    case FormFrom::Stencil:
      return texts({"yes", "no"});
    default:
      return Offer{};
  }
}

bool offer_matches(const Offer& offer, std::string_view key) {
  if (!offer.numeric) {
    return std::find(offer.texts.begin(), offer.texts.end(), key) != offer.texts.end();
  }
  const std::optional<double> value = read_decimal(key);
  if (!value) return false;
  return std::any_of(offer.texts.begin(), offer.texts.end(), [&](const std::string& t) {
    const std::optional<double> o = read_decimal(t);
    return o && std::fabs(*o - *value) <= 1e-6;
  });
}

bool is_assembly_value(FormFrom from) {
  return from == FormFrom::Service || from == FormFrom::Sides || from == FormFrom::UniqueParts ||
         from == FormFrom::SmdParts || from == FormFrom::ThtParts;
}

Problem check_form_field(std::string_view path, const FormField& f, const Profile& profile) {
  KV_FABS_CHECK(ensure(is_lowercase_id(f.id), join_path(path, "id"),
                       "Field ids are lowercase, like `pcb-qty`."));
  KV_FABS_CHECK(check_not_blank(join_path(path, "label"), f.label));
  KV_FABS_CHECK(ensure(f.from.has_value() != f.value.has_value(), path,
                       "A field takes its value from the order (`from`) or gives it (`value`), "
                       "one of the two."));
  const std::string values_path = join_path(path, "values");
  if (f.value) {
    KV_FABS_CHECK(check_not_blank(join_path(path, "value"), *f.value));
    KV_FABS_CHECK(
        ensure(f.values.empty(), values_path, "A field with a fixed `value` has no `values`."));
  }
  if (f.note) KV_FABS_CHECK(check_not_blank(join_path(path, "note"), *f.note));
  if (f.when) KV_FABS_CHECK(check_when(join_path(path, "when"), *f.when));
  if (f.min_layers) {
    KV_FABS_CHECK(
        ensure(*f.min_layers >= 1, join_path(path, "minLayers"), "A layer count is at least 1."));
  }
  const std::string section_path = join_path(path, "section");
  KV_FABS_CHECK(ensure(f.section != FormSection::Assembly || profile.assembly.has_value(),
                       section_path,
                       profile.name + " doesn't assemble boards, so its form has no assembly "
                                      "fields."));
  if (!f.from) return std::nullopt;
  KV_FABS_CHECK(ensure(!is_assembly_value(*f.from) || f.section == FormSection::Assembly,
                       section_path, "Fields about the assembly go in the `assembly` section."));
  const Offer offer = offered(*f.from, profile);
  if (!offer.any) {
    return ensure(f.values.empty(), values_path,
                  "Sizes, counts and remarks are shown as written: drop `values`.");
  }
  for (const auto& [key, label] : f.values) {
    const std::string entry_path = values_path + "." + key;
    if (!offer_matches(offer, key)) {
      return problem(entry_path, backquoted(key) + " isn't a value of " +
                                     backquoted(word(*f.from)) + " at " + profile.name + ": use " +
                                     join_or(offer.texts) + ".");
    }
    KV_FABS_CHECK(check_not_blank(entry_path, label));
  }
  return std::nullopt;
}

Problem check_upload_form(std::string_view path, const UploadForm& form, const Profile& profile) {
  KV_FABS_CHECK(check_date(join_path(path, "checked"), form.checked));
  if (form.note) KV_FABS_CHECK(check_not_blank(join_path(path, "note"), *form.note));
  const std::string fields_path = join_path(path, "fields");
  KV_FABS_CHECK(ensure(!form.fields.empty(), fields_path, "List at least one field."));
  KV_FABS_CHECK(check_unique_ids(fields_path, form.fields, "fields"));
  for (const FormField& f : form.fields) {
    KV_FABS_CHECK(check_form_field(item_path(fields_path, f.id), f, profile));
  }
  return std::nullopt;
}

// ---- the profile ----

Problem check_profile(const Profile& profile, const kv_json::Value& document) {
  KV_FABS_CHECK(
      ensure(profile.format == 1, "format",
             "This Korvane reads profile format 1, not " + std::to_string(profile.format) + "."));
  KV_FABS_CHECK(ensure(is_lowercase_id(profile.id), "id", "Fab ids are lowercase, like `jlcpcb`."));
  KV_FABS_CHECK(check_not_blank("name", profile.name));
  KV_FABS_CHECK(check_web_address("website", profile.website));
  KV_FABS_CHECK(check_date("lastChecked", profile.last_checked));
  KV_FABS_CHECK(check_web_address("upload.page", profile.upload.page));
  if (profile.upload.api) {
    KV_FABS_CHECK(check_web_address("upload.api.url", profile.upload.api->url));
    KV_FABS_CHECK(check_not_blank("upload.api.field", profile.upload.api->field));
  }
  KV_FABS_CHECK(check_unique_ids("sources", profile.sources, "sources"));
  std::unordered_set<std::string_view> source_ids;
  source_ids.reserve(profile.sources.size());
  for (const Source& s : profile.sources) {
    const std::string s_path = item_path("sources", s.id);
    KV_FABS_CHECK(check_date(join_path(s_path, "checked"), s.checked));
    if (s.updated) KV_FABS_CHECK(check_date(join_path(s_path, "updated"), *s.updated));
    if (s.url) KV_FABS_CHECK(check_web_address(join_path(s_path, "url"), *s.url));
    source_ids.insert(s.id);
  }
  std::vector<Step> steps;
  KV_FABS_CHECK(check_source_citations(document, steps, source_ids));
  KV_FABS_CHECK(check_unique_ids("stackups", profile.stackups, "stackups"));
  for (const Stackup& s : profile.stackups) {
    KV_FABS_CHECK(check_stackup(item_path("stackups", s.id), s));
  }
  KV_FABS_CHECK(ensure(!profile.processes.empty(), "processes", "List at least one process."));
  KV_FABS_CHECK(check_unique_ids("processes", profile.processes, "processes"));
  std::uint32_t most_layers = 0;
  for (const Process& p : profile.processes) {
    KV_FABS_CHECK(check_process(item_path("processes", p.id), profile, p));
    most_layers = std::max(most_layers, p.layers);
  }
  KV_FABS_CHECK(check_outputs("outputs", profile.outputs, most_layers));
  if (profile.assembly) KV_FABS_CHECK(check_assembly("assembly", *profile.assembly));
  if (profile.pricing) KV_FABS_CHECK(check_pricing("pricing", *profile.pricing, profile));
  if (profile.marking) KV_FABS_CHECK(check_marking("marking", *profile.marking));
  if (profile.upload_form) {
    KV_FABS_CHECK(check_upload_form("uploadForm", *profile.upload_form, profile));
  }
  return std::nullopt;
}

#undef KV_FABS_CHECK

}  // namespace

std::string number_text(double number) {
  if (std::isnan(number)) return "NaN";
  if (std::isinf(number)) return number > 0 ? "inf" : "-inf";
  return kv_model::plain_decimal(number);
}

bool is_lowercase_id(std::string_view text) {
  if (text.empty() || text.front() == '-' || text.back() == '-') return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::optional<ProfileError> check_file_template(std::string_view path, std::string_view file) {
  constexpr std::string_view marker = "{board}";
  std::size_t count = 0;
  std::string rest;
  rest.reserve(file.size());
  for (std::size_t at = 0; at < file.size();) {
    if (file.substr(at).starts_with(marker)) {
      ++count;
      at += marker.size();
    } else {
      rest += file[at++];
    }
  }
  if (count == 1 && rest.find_first_of("/\\{}") == std::string::npos) return std::nullopt;
  return ProfileError{
      std::string(path),
      backquoted(file) + " should contain `{board}` once and no folders or other braces."};
}

std::expected<void, ProfileError> validate_profile(const Profile& profile,
                                                   const kv_json::Value& document) {
  if (Problem p = check_profile(profile, document)) return std::unexpected(std::move(*p));
  return {};
}

}  // namespace kv_fabs
