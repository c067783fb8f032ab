// Context queries the bus, decoupling and surge families need before the
// shared context carries them. Each is a TODO: shared query; the lead swaps
// these for the context's own members when both are in.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-circuit/erc/context.hpp"
#include "kv-circuit/erc/queries.hpp"
#include "kv-circuit/text.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/value.hpp"
#include "kv-library/library.hpp"
#include "kv-model/design_json.hpp"

namespace kv_circuit::pending {

// TODO: shared query
inline bool is_active_category(kv_library::Category c) {
  using C = kv_library::Category;
  return c == C::mcu || c == C::memory || c == C::interface || c == C::power || c == C::sensor ||
         c == C::analog || c == C::logic || c == C::module;
}

// TODO: shared query
inline std::vector<ErcInterface> collect_interfaces(const ErcContext& ctx) {
  std::vector<ErcInterface> out;
  const Expansion& ex = ctx.expansion;
  for (std::size_t c = 0; c < ex.components.size(); ++c) {
    const ExpandedPart& comp = ex.components[c];
    const std::size_t n = comp.library_part ? comp.library_part->part.interfaces.size() : 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (auto rec = ctx.interface_use(c, i)) out.push_back(std::move(*rec));
    }
  }
  return out;
}

// TODO: shared query
struct TvsProfile {
  bool bidirectional = false;
  double reverse_standoff = 0;
  std::vector<std::size_t> pins;
  std::vector<std::size_t> to;
  std::optional<std::string> part_number;
  std::optional<kv_library::ClampPoint> clamp;
  double standoff = 0;
};

struct SmbjRow {
  double standoff;
  double clamp;
  double amps;
};

// TODO: shared query
inline constexpr SmbjRow SMBJ_RATINGS[] = {
    {3.3, 8.0, 75.0},    {5.0, 9.2, 65.22},   {6.0, 10.3, 58.25},  {6.5, 11.2, 53.57},
    {7.0, 12.0, 50.0},   {7.5, 12.9, 46.51},  {8.0, 13.6, 44.12},  {8.5, 14.4, 41.67},
    {9.0, 15.4, 38.96},  {10.0, 17.0, 35.29}, {11.0, 18.2, 32.97}, {12.0, 19.9, 30.15},
    {13.0, 21.5, 27.91}, {14.0, 23.2, 25.86}, {15.0, 24.4, 24.59}, {16.0, 26.0, 23.08},
    {17.0, 27.6, 21.74}, {18.0, 29.2, 20.55}, {19.0, 30.8, 19.49}, {20.0, 32.4, 18.52},
    {22.0, 35.5, 16.9},  {24.0, 38.9, 15.42}, {26.0, 42.1, 14.25}, {28.0, 45.4, 13.22},
    {30.0, 48.4, 12.4},  {33.0, 53.3, 11.26}, {36.0, 58.1, 10.33}, {40.0, 64.5, 9.3},
    {43.0, 69.4, 8.65},  {45.0, 72.7, 8.25},  {48.0, 77.4, 7.75},  {51.0, 82.4, 7.28},
    {54.0, 87.1, 6.89},  {58.0, 93.6, 6.41},
};

// "SMBJ5.0A" below 10 V, "SMBJ12A" from 10 V on.
inline std::string tvs_part_number(std::string_view series, double standoff) {
  char buf[32];
  if (standoff < 10) {
    std::snprintf(buf, sizeof buf, "%.1f", standoff);
  } else {
    std::snprintf(buf, sizeof buf, "%.0f", standoff);
  }
  return std::string(series) + buf + "A";
}

inline bool keyword_is(const kv_library::Part& part, std::string_view word) {
  for (const std::string& k : part.keywords) {
    if (k.size() != word.size()) continue;
    bool eq = true;
    for (std::size_t i = 0; i < k.size(); ++i) {
      char c = k[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != word[i]) eq = false;
    }
    if (eq) return true;
  }
  return false;
}

// TODO: shared query
inline std::optional<double> is_rated_tvs(const ErcContext& ctx, std::size_t c) {
  const ExpandedPart& comp = ctx.expansion.components[c];
  if (!comp.library_part) return std::nullopt;
  const kv_library::Part& part = comp.library_part->part;
  if (!part.tvs.empty()) {
    std::optional<double> low;
    for (const kv_library::Tvs& t : part.tvs) {
      if (t.standoff == t.standoff && (!low || t.standoff < *low)) low = t.standoff;
    }
    return low;
  }
  if (part.value) {
    std::string label;
    for (char ch : part.value->label) label += (ch >= 'A' && ch <= 'Z') ? char(ch - 'A' + 'a') : ch;
    if (label.find("stand-off") != std::string::npos) {
      if (comp.parsed && comp.parsed->quantity == kv_model::Quantity::Voltage) {
        return comp.parsed->value;
      }
      return std::nullopt;
    }
  }
  if (part.category == kv_library::Category::protection && keyword_is(part, "tvs")) {
    std::optional<double> low;
    for (const kv_library::Limit& l : part.absolute_maximum) {
      if (!l.max) continue;
      if (const double* v = std::get_if<double>(&l.max->form); v && *v > 0) {
        if (!low || *v < *low) low = *v;
      }
    }
    return low;
  }
  return std::nullopt;
}

// TODO: shared query
inline std::vector<TvsProfile> tvs_profiles(const ErcContext& ctx, std::size_t c) {
  std::vector<TvsProfile> out;
  const ExpandedPart& comp = ctx.expansion.components[c];
  if (!comp.library_part) return out;
  const kv_library::Part& part = comp.library_part->part;
  if (!part.tvs.empty()) {
    for (const kv_library::Tvs& t : part.tvs) {
      TvsProfile p;
      for (const std::string& name : t.pins) {
        for (std::size_t i : comp.pins_named(name)) p.pins.push_back(i);
      }
      p.to = comp.pins_named(t.to);
      if (t.reverse) {
        p.bidirectional = true;
        p.reverse_standoff = t.reverse->standoff;
      } else {
        p.bidirectional = t.bidirectional;
        p.reverse_standoff = t.standoff;
      }
      p.standoff = t.standoff;
      p.clamp = t.peak_clamp(kv_library::Pulse::us_10_1000);
      if (!p.clamp) p.clamp = t.peak_clamp(kv_library::Pulse::us_8_20);
      out.push_back(std::move(p));
    }
    return out;
  }
  const auto rated = is_rated_tvs(ctx, c);
  if (!rated) return out;
  const auto pins = comp.pins();
  TvsProfile p;
  p.standoff = *rated;
  p.reverse_standoff = *rated;
  if (pins.size() != 2) {
    for (std::size_t i = 0; i < pins.size(); ++i) {
      (is_ground_name(pins[i].name) ? p.to : p.pins).push_back(i);
    }
    out.push_back(std::move(p));
    return out;
  }
  std::optional<std::string_view> series;
  if (part.value) {
    const std::string& pkg = comp.package->name;
    if (pkg == "SMB") series = "SMBJ";
    if (pkg == "SMA") series = "SMAJ";
  } else {
    auto upper = [](std::string_view t) {
      std::string u(t);
      for (char& ch : u) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      }
      return u;
    };
    for (std::string_view s : {std::string_view("SMBJ"), std::string_view("SMAJ")}) {
      bool hit = upper(part.name).starts_with(s);
      for (const std::string& m : part.mpns) hit = hit || upper(m).starts_with(s);
      if (hit) {
        series = s;
        break;
      }
    }
  }
  const SmbjRow* row = nullptr;
  for (const SmbjRow& r : SMBJ_RATINGS) {
    if (std::abs(r.standoff - *rated) < 0.000001) {
      row = &r;
      break;
    }
  }
  if (series && row) {
    p.part_number = tvs_part_number(*series, row->standoff);
    const double amps = *series == "SMAJ" ? row->amps * 400 / 600 : row->amps;
    p.clamp = kv_library::ClampPoint{row->clamp, amps, kv_library::Pulse::us_10_1000};
  }
  std::size_t cathode = 0;
  for (std::size_t i = 0; i < 2; ++i) {
    if (pins[i].name == "K" || pins[i].name == "k") {
      cathode = i;
      break;
    }
  }
  p.pins = {cathode};
  p.to = {1 - cathode};
  p.bidirectional = keyword_is(part, "bidirectional");
  out.push_back(std::move(p));
  return out;
}

}  // namespace kv_circuit::pending
