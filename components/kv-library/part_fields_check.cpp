// The first half of the part gate: the part's own fields and its sourcing,
// checked before any package is built. The first fault answers.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <set>

#include "kv-library/names.hpp"
#include "kv-library/part_check.hpp"
#include "kv-library/quantity.hpp"
#include "kv-model/text.hpp"

namespace kv_library {
namespace {

constexpr std::size_t kMaxName = 80;
constexpr std::size_t kMaxDescription = 600;
constexpr std::size_t kMaxKeyword = 40;
constexpr std::size_t kMaxPartNumber = 60;
constexpr std::size_t kMaxValueLabel = 40;
constexpr std::size_t kMaxLcscText = 80;
constexpr std::size_t kMaxNote = 300;
constexpr std::size_t kMaxReference = 4;
constexpr double kMinCelsius = -273.0;
constexpr double kMaxCelsius = 400.0;

bool text_check(std::string_view text, std::size_t max) {
  return !kv_model::trim_white_space(text).empty() && kv_model::char_count(text) <= max;
}

std::string short_text(std::string_view what, std::size_t max) {
  return "The part's " + std::string(what) + " needs 1 to " + std::to_string(max) + " characters.";
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), is_digit);
}

bool is_reference_prefix(std::string_view text) {
  return !text.empty() && text.size() <= kMaxReference &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

bool is_lcsc_number(std::string_view text) {
  return text.size() >= 2 && text[0] == 'C' && all_digits(text.substr(1));
}

// A run of exactly `width` digits whose value lies within [low, high].
bool date_field(std::string_view text, std::size_t width, int low, int high) {
  if (text.size() != width || !all_digits(text)) return false;
  int v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v >= low && v <= high;
}

// YYYY, YYYY-MM or YYYY-MM-DD with the year 1950 to 2100; the day is not held
// against the month.
bool is_since(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t dash = text.find('-', start);
    parts.push_back(text.substr(start, dash == std::string_view::npos ? dash : dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  if (parts.size() > 3) return false;
  if (!date_field(parts[0], 4, 1950, 2100)) return false;
  if (parts.size() >= 2 && !date_field(parts[1], 2, 1, 12)) return false;
  if (parts.size() == 3 && !date_field(parts[2], 2, 1, 31)) return false;
  return true;
}

std::string_view unit_kind(Unit unit) {
  switch (unit) {
    case Unit::ohm:
      return "resistance";
    case Unit::farad:
      return "capacitance";
    case Unit::henry:
      return "inductance";
    case Unit::hertz:
      return "frequency";
    case Unit::volt:
      return "voltage";
    case Unit::ampere:
      return "current";
    case Unit::watt:
      return "power";
  }
  return "value";
}

// The value rules of one LCSC entry, by whether the part and the entry have a
// value.
std::optional<std::string> check_lcsc_value(const Part& part, const Lcsc& entry,
                                            const std::string& label) {
  if (!part.value) {
    if (entry.value) {
      return label + ": only generic parts (with a `value`) list their numbers by value.";
    }
    return std::nullopt;
  }
  const ValueSpec& spec = *part.value;
  if (!entry.value) {
    if (spec.required) {
      return label + ": say which `value` this number is (`10k ±1%`, `100nF 16V X7R`).";
    }
    return std::nullopt;
  }
  const std::string& value = *entry.value;
  if (!text_check(value, kMaxLcscText)) return label + ": `value` needs 1 to 80 characters.";
  if (spec.unit) {
    if (!UnitValue::from_text(value, *spec.unit)) {
      return label + ": `" + value + "` doesn't start with a " +
             std::string(unit_kind(*spec.unit)) +
             " (write the value first, then its ratings: `10k ±1%`, `100nF 16V X7R`).";
    }
  } else if (!spec.choices.empty()) {
    const std::string key = search_key(value);
    const bool known = std::any_of(spec.choices.begin(), spec.choices.end(),
                                   [&](const std::string& c) { return search_key(c) == key; });
    if (!known) {
      const std::vector<std::string_view> choices(spec.choices.begin(), spec.choices.end());
      return label + ": `" + value +
             "` is not one of the part's values: " + names_hint(value, choices);
    }
  }
  if (!entry.package && part.packages.size() >= 2) {
    return label + ": the part comes in several packages; say which `package` this number is.";
  }
  return std::nullopt;
}

std::optional<std::string> check_lcsc(const Part& part) {
  std::set<std::string_view> seen;
  for (const Lcsc& entry : part.sourcing.lcsc) {
    if (!is_lcsc_number(entry.number)) {
      return "`" + entry.number + "` is not an LCSC part number like C2040.";
    }
    const std::string label = "LCSC " + entry.number;
    if (!seen.insert(entry.number).second) return label + " is listed twice.";
    if (entry.checked) {
      if (auto bad = check_date("LCSC entry", *entry.checked)) return bad;
    }
    if (entry.mpn && !text_check(*entry.mpn, kMaxLcscText)) {
      return label + ": `mpn` needs 1 to 80 characters.";
    }
    if (entry.manufacturer && !text_check(*entry.manufacturer, kMaxLcscText)) {
      return label + ": `manufacturer` needs 1 to 80 characters.";
    }
    if (entry.package) {
      if (auto chosen = part.package(*entry.package); !chosen) return label + ": " + chosen.error();
    }
    if (auto bad = check_lcsc_value(part, entry, label)) return bad;
  }
  return std::nullopt;
}

std::optional<std::string> check_equivalents(const Part& part) {
  std::set<std::string_view> seen;
  for (const std::string& id : part.sourcing.equivalents) {
    if (auto bad = check_part_id(id)) return "Equivalent `" + id + "`: " + *bad;
    if (id == part.id || !seen.insert(id).second) {
      return "Equivalent `" + id + "` is the part itself or listed twice.";
    }
  }
  return std::nullopt;
}

std::optional<std::string> check_temperature(const Range& range) {
  static constexpr std::string_view kLabel = "The operating temperature";
  if (auto bad = check_range(range, kLabel)) return bad;
  for (const auto& v : {range.min, range.typ, range.max}) {
    if (v && (*v < kMinCelsius || *v > kMaxCelsius)) {
      return "The operating temperature is in °C, from −273 to 400.";
    }
  }
  return std::nullopt;
}

std::optional<std::string> check_lifecycle(const Lifecycle& l) {
  if ((l.status == LifecycleStatus::nrnd || l.status == LifecycleStatus::eol) &&
      (!l.cite || !text_check(*l.cite, kMaxNote))) {
    return "`lifecycle.cite` says where the maker gives the status (1 to 300 characters).";
  }
  if ((l.cite && !text_check(*l.cite, kMaxNote)) || (l.note && !text_check(*l.note, kMaxNote))) {
    return "`lifecycle.cite` and `note` take 1 to 300 characters.";
  }
  if (l.since && !is_since(*l.since)) {
    return "`lifecycle.since` is `YYYY`, `YYYY-MM` or `YYYY-MM-DD`, not `" + *l.since + "`.";
  }
  return std::nullopt;
}

std::optional<std::string> check_ratings(const Ratings& r) {
  struct Figure {
    std::string_view name;
    const std::optional<double>& value;
    std::string_view ceiling;
    double limit;
  };
  const std::array<Figure, 5> figures{{
      {"current", r.current, "10000", 10000.0},
      {"saturation", r.saturation, "10000", 10000.0},
      {"trip", r.trip, "10000", 10000.0},
      {"voltage", r.voltage, "100000", 100000.0},
      {"power", r.power, "100000", 100000.0},
  }};
  if (std::none_of(figures.begin(), figures.end(), [](const Figure& f) { return f.value; })) {
    return "`ratings` needs a `current`, `saturation`, `trip`, `voltage` or `power`.";
  }
  for (const Figure& f : figures) {
    if (!f.value) continue;
    const double v = *f.value;
    if (!std::isfinite(v) || v <= 0.0 || v > f.limit) {
      return "`ratings." + std::string(f.name) + "` must be above 0 and at most " +
             std::string(f.ceiling) + ".";
    }
  }
  if (r.note && kv_model::trim_white_space(*r.note).empty()) {
    return "`ratings.note` can't be empty.";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> check_part_fields(const Part& part) {
  if (auto bad = check_part_id(part.id)) return bad;
  if (!text_check(part.name, kMaxName)) return short_text("name", kMaxName);
  if (!text_check(part.description, kMaxDescription)) {
    return short_text("description", kMaxDescription);
  }
  if (!is_reference_prefix(part.reference)) {
    return "Reference prefix `" + part.reference +
           "` must be 1 to 4 capital letters (`U`, `R`, `SW`).";
  }
  for (const std::string& k : part.keywords) {
    if (!text_check(k, kMaxKeyword)) return short_text("keywords", kMaxKeyword);
  }
  for (const std::string& m : part.mpns) {
    if (!text_check(m, kMaxPartNumber)) return short_text("part numbers", kMaxPartNumber);
  }
  if (part.value) {
    if (!text_check(part.value->label, kMaxValueLabel)) {
      return short_text("value label", kMaxValueLabel);
    }
    if (part.value->unit && !part.value->choices.empty()) {
      return "A value has a `unit` or `choices`, not both.";
    }
  }
  if (auto bad = check_lcsc(part)) return bad;
  if (auto bad = check_equivalents(part)) return bad;
  if (part.sourcing.extended && !text_check(*part.sourcing.extended, kMaxNote)) {
    return short_text("`extended` reason", kMaxNote);
  }
  if (part.datasheet && !part.datasheet->starts_with("https://") &&
      !part.datasheet->starts_with("http://")) {
    return "Datasheet `" + *part.datasheet + "` must be a web address.";
  }
  if (part.temperature) {
    if (auto bad = check_temperature(*part.temperature)) return bad;
  }
  if (part.lifecycle) {
    if (auto bad = check_lifecycle(*part.lifecycle)) return bad;
  }
  if (part.ratings) {
    if (auto bad = check_ratings(*part.ratings)) return bad;
  }
  return check_provenance(part.provenance, "Part `" + part.id + "`", part.verification);
}

std::expected<std::vector<Resolved>, std::string> check_part(const Part& part,
                                                             const InterfaceLookup& lookup,
                                                             FootprintMemo* memo) {
  if (auto bad = check_part_fields(part)) return std::unexpected(std::move(*bad));
  return check_packages(part, lookup, memo);
}

}  // namespace kv_library
