#include "kv-circuit/erc/tvs.hpp"

#include <cmath>
#include <cstdio>

#include "kv-circuit/erc/index.hpp"
#include "kv-circuit/erc/part_queries.hpp"
#include "kv-circuit/text.hpp"

namespace kv_circuit {

namespace {

using kv_library::Pulse;

char ascii_lower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The whole text equals the lower-case word, ASCII case aside.
bool equals_folded(std::string_view text, std::string_view word) noexcept {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_lower(text[i]) != word[i]) return false;
  }
  return true;
}

bool has_keyword(const kv_library::Part& part, std::string_view word) {
  for (const std::string& k : part.keywords) {
    if (equals_folded(k, word)) return true;
  }
  return false;
}

// Where "stand-off" has its hyphen, the one byte only itself folds to.
constexpr std::size_t STANDOFF_HYPHEN = 5;

// Whether the label has a hyphen where a "stand-off" in it would have one:
// without, label_says_standoff is false.
bool label_may_say_standoff(std::string_view label) noexcept {
  return label.find('-', STANDOFF_HYPHEN) != std::string_view::npos;
}

// "stand-off" anywhere in the label, ASCII letters of either case.
bool label_says_standoff(const kv_library::ValueSpec& spec) {
  constexpr std::string_view word = "stand-off";
  constexpr std::size_t hyphen = STANDOFF_HYPHEN;
  const std::string_view label = spec.label;
  // Only a hyphen can start a match's sixth byte, so only those places are tried.
  for (std::size_t h = label.find('-', hyphen); h != std::string_view::npos;
       h = label.find('-', h + 1)) {
    const std::size_t i = h - hyphen;
    if (i + word.size() > label.size()) break;
    std::size_t k = 0;
    while (k < word.size() && ascii_lower(label[i + k]) == word[k]) ++k;
    if (k == word.size()) return true;
  }
  return false;
}

// "SMBJ5.0A" below 10 V, "SMBJ12A" from 10 V on; "A" for bidirectional parts too.
std::string series_part_number(std::string_view series, double standoff) {
  char digits[32];
  std::snprintf(digits, sizeof digits, standoff < 10 ? "%.1f" : "%.0f", standoff);
  return std::string(series) + digits + "A";
}

}  // namespace

bool plainly_no_tvs(const kv_library::Part& lp) noexcept {
  return lp.tvs.empty() && lp.category != kv_library::Category::protection &&
         (!lp.value || !label_may_say_standoff(lp.value->label));
}

double smaj_peak_current(double smbj_current) noexcept {
  return smbj_current * 400.0 / 600.0;
}

std::vector<TvsProfile> tvs_entry_ratings(const ExpandedPart& part,
                                          std::span<const kv_library::Tvs> entries) {
  std::vector<TvsProfile> out;
  out.reserve(entries.size());
  for (const kv_library::Tvs& e : entries) {
    TvsProfile t;
    for (const std::string& name : e.pins) {
      // Most entries name one pin: its list becomes the profile's as it is.
      if (t.pins.empty()) {
        t.pins = part.pins_named(name);
        continue;
      }
      const std::vector<std::size_t> hit = part.pins_named(name);
      t.pins.insert(t.pins.end(), hit.begin(), hit.end());
    }
    t.to = part.pins_named(e.to);
    if (e.reverse) {
      t.bidirectional = true;
      t.reverse_standoff = e.reverse->standoff;
    } else {
      t.bidirectional = e.bidirectional;
      t.reverse_standoff = e.standoff;
    }
    t.standoff = e.standoff;
    t.clamp = e.peak_clamp(Pulse::us_10_1000);
    if (!t.clamp) t.clamp = e.peak_clamp(Pulse::us_8_20);
    out.push_back(std::move(t));
  }
  return out;
}

namespace {

[[gnu::noinline]] std::optional<double> rated_tvs_of(const ExpandedPart& c) {
  const kv_library::Part& lp = c.library_part->part;
  if (!lp.tvs.empty()) {
    double lowest = lp.tvs.front().standoff;
    for (const kv_library::Tvs& e : lp.tvs) lowest = std::fmin(lowest, e.standoff);
    return lowest;
  }
  // A part whose value is its stand-off is judged by that value alone.
  if (lp.value && label_says_standoff(*lp.value)) {
    if (c.parsed && c.parsed->quantity == kv_model::Quantity::Voltage) return c.parsed->value;
    return std::nullopt;
  }
  if (lp.category != kv_library::Category::protection || !has_keyword(lp, "tvs")) {
    return std::nullopt;
  }
  std::optional<double> lowest;
  for (const kv_library::Limit& limit : lp.absolute_maximum) {
    if (!limit.max) continue;
    const double* volts = std::get_if<double>(&limit.max->form);
    if (!volts || !(*volts > 0)) continue;
    if (!lowest || *volts < *lowest) lowest = *volts;
  }
  return lowest;
}

std::vector<TvsProfile> tvs_profiles_of(const ErcContext& ctx, std::size_t component) {
  const ExpandedPart& c = ctx.expansion.components[component];
  if (!c.library_part) return {};
  const kv_library::Part& lp = c.library_part->part;
  if (!lp.tvs.empty()) return tvs_entry_ratings(c, lp.tvs);
  const std::optional<double> rated = ctx.is_rated_tvs(component);
  if (!rated) return {};
  const double v = *rated;
  TvsProfile t;
  t.standoff = v;
  t.reverse_standoff = v;
  const auto pins = c.pins();
  if (pins.size() != 2) {
    for (std::size_t p = 0; p < pins.size(); ++p) {
      (is_ground_name(pins[p].name) ? t.to : t.pins).push_back(p);
    }
    return {std::move(t)};
  }
  std::optional<std::string_view> series;
  if (lp.value) {
    // A generic given by value is a standard part only in a standard outline.
    if (c.package->name == "SMB") series = "SMBJ";
    if (c.package->name == "SMA") series = "SMAJ";
  } else {
    series = series_prefix_of(TVS_SERIES, lp);
  }
  const SmbjRating* row = nullptr;
  for (const SmbjRating& r : SMBJ_RATINGS) {
    if (std::fabs(r.standoff - v) < 0.000001) {
      row = &r;
      break;
    }
  }
  if (series && row) {
    t.part_number = series_part_number(*series, row->standoff);
    const double amps =
        *series == "SMAJ" ? smaj_peak_current(row->peak_current) : row->peak_current;
    t.clamp = kv_library::ClampPoint{row->clamping, amps, Pulse::us_10_1000};
  }
  std::size_t cathode = 0;
  for (std::size_t p = 0; p < 2; ++p) {
    if (pins[p].name == "K" || pins[p].name == "k") {
      cathode = p;
      break;
    }
  }
  t.pins = {cathode};
  t.to = {1 - cathode};
  t.bidirectional = has_keyword(lp, "bidirectional");
  return {std::move(t)};
}

// What a part plainly no suppressor holds: a list shared by all of them, so
// the answer is a reference like a memo's.
const std::vector<TvsProfile>& no_profiles() {
  static const std::vector<TvsProfile> none;
  return none;
}

// The readings are made out of line: every family asks of every part, and
// nearly every ask finds the memo filled, so the path that reads it stays a
// handful of loads with no frame for the work it rarely does. A library part
// that is no rated TVS and has no datasheet entries has no profiles either:
// the empty list, which allocates nothing, is kept with the reading, so the
// first ask for profiles is a look at the memo too.
[[gnu::noinline]] std::optional<double> rate_tvs(const Memo<std::optional<double>>& memo,
                                                 const Memo<std::vector<TvsProfile>>& profiles,
                                                 const ExpandedPart& c) {
  const kv_library::Part& lp = c.library_part->part;
  const std::optional<double> reading = memo.put(rated_tvs_of(c));
  if (!reading && lp.tvs.empty() && !profiles.peek()) profiles.put({});
  return reading;
}

[[gnu::noinline]] const std::vector<TvsProfile>& profile_tvs(
    const ErcContext& ctx, const Memo<std::vector<TvsProfile>>& memo, const ExpandedPart& c,
    std::size_t component) {
  // The reading is is_rated_tvs's, taken from its memo here.
  auto rated = [&] {
    const auto& reading = ctx.index().rated_tvs[component];
    const std::optional<double>* known = reading.peek();
    return (known ? *known : rate_tvs(reading, memo, c)).has_value();
  };
  if (!c.library_part || (c.library_part->part.tvs.empty() && !rated())) return memo.put({});
  return memo.put(tvs_profiles_of(ctx, component));
}

}  // namespace

std::optional<double> ErcContext::is_rated_tvs(std::size_t component) const {
  const ExpandedPart& c = expansion.components.at(component);
  if (!c.library_part) return std::nullopt;
  const ErcIndex& made = index();
  const auto& memo = made.rated_tvs[component];
  if (made.no_tvs[component]) return std::nullopt;
  if (const std::optional<double>* known = memo.peek()) [[likely]]
    return *known;
  return rate_tvs(memo, made.tvs[component], c);
}

const std::vector<TvsProfile>& ErcContext::tvs_profiles(std::size_t component) const {
  const ExpandedPart& c = expansion.components.at(component);  // out of range throws, as before
  const ErcIndex& made = index();
  if (made.no_tvs[component]) return no_profiles();
  const auto& memo = made.tvs[component];
  if (const std::vector<TvsProfile>* known = memo.peek()) [[likely]]
    return *known;
  return profile_tvs(*this, memo, c, component);
}

}  // namespace kv_circuit
