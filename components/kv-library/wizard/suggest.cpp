// The suggestion's branches: the simple families give one fixed candidate;
// small-outline, QFP, no-lead and BGA packages name a standard outline where
// one fits, else derive the generator's dimensions from the written numbers,
// filling the rest from tables by pitch (JEDEC outlines) and noting each
// assumption.
#include "kv-library/wizard/suggest.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <utility>

#include "kv-json/record_io.hpp"
#include "kv-library/footprint/generators/bga.hpp"
#include "kv-library/names.hpp"
#include "kv-model/text.hpp"

namespace kv_library {
namespace {

using kv_json::Object;
using kv_json::Value;
using Result = std::expected<CandidateSet, std::string>;

double round3(double v) {
  double r = std::round(v * 1000.0) / 1000.0;
  return r + 0.0;  // never -0
}

std::string num(double v) {
  return kv_model::plain_decimal(v + 0.0);
}

struct Span {
  double lo = 0;
  double hi = 0;
};

Value range_value(Span s) {
  return Value(kv_json::Array{Value(round3(s.lo)), Value(round3(s.hi))});
}

Value pair_value(double a, double b) {
  return Value(kv_json::Array{Value(a), Value(b)});
}

std::string finer_than(double p) {
  return num(p) + " mm is finer than the 0.35 mm pitch the generators take.";
}

std::expected<Span, std::string> lead_width_by_pitch(double p, bool tssop) {
  if (p >= 1.2) return Span{0.31, 0.51};
  if (p >= 0.95) return Span{0.3, 0.5};
  if (p >= 0.75) return Span{0.3, 0.45};
  if (p >= 0.6) return tssop ? Span{0.19, 0.3} : Span{0.22, 0.38};
  if (p >= 0.45) return Span{0.17, 0.27};
  if (p >= 0.35) return Span{0.13, 0.23};
  return std::unexpected(finer_than(p));
}

struct Terminals {
  Span width;
  Span length;
};
std::expected<Terminals, std::string> terminals_by_pitch(double p) {
  if (p >= 1.2) return Terminals{{0.35, 0.48}, {0.5, 0.75}};
  if (p >= 0.9) return Terminals{{0.3, 0.45}, {0.4, 0.6}};
  if (p >= 0.75) return Terminals{{0.25, 0.35}, {0.35, 0.55}};
  if (p >= 0.6) return Terminals{{0.25, 0.35}, {0.3, 0.5}};
  if (p >= 0.45) return Terminals{{0.18, 0.3}, {0.3, 0.5}};
  if (p >= 0.35) return Terminals{{0.15, 0.25}, {0.3, 0.5}};
  return std::unexpected(finer_than(p));
}

double ball_by_pitch(double p) {
  if (p >= 1.27) return 0.75;
  if (p >= 1.0) return 0.5;
  if (p >= 0.8) return 0.4;
  if (p >= 0.5) return 0.3;
  if (p >= 0.4) return 0.25;
  return 0.2;
}

Span foot_by_pitch(double p) {
  if (p >= 1.2) return {0.4, 1.27};
  if (p >= 0.8) return {0.4, 0.9};
  return {0.45, 0.75};
}

Span around(double x, double t) {
  return {x - t, x + t};
}

bool near(double a, double b, double tolerance) {
  return std::abs(a - b) <= tolerance + 1e-9;
}

// The lead count: the alias match's, the text's, else the pin table's less one
// when the family says so.
std::optional<std::uint32_t> lead_count(const PackageText& t, const SuggestionInput& in,
                                        bool less_one) {
  if (t.family.pins) return t.family.pins;
  if (t.pin_count) return t.pin_count;
  if (in.pin_numbers.empty()) return std::nullopt;
  std::size_t n = in.pin_numbers.size() - (less_one ? 1 : 0);
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, 0xFFFFFFFFu));
}

// The side the pins run along for a two-row package: true for x.
bool pins_along_x(double x, double y, std::uint32_t n, double p, double w_hi) {
  double row = (n / 2.0 - 1.0) * p + w_hi + 0.1;
  if (x == y) return row <= x;
  if (x < y) return row <= x;
  return !(row <= y);
}

std::string dash(std::string_view name, std::uint32_t n) {
  return std::string(name) + "-" + std::to_string(n);
}

// ---- small-outline ----

enum class SoBase { soic, msop, ssop, qsop, tssop, none };

SoBase so_base(std::string_view name) {
  if (name == "SO" || name == "SOP" || name == "SOIC" || name == "ESOP" || name == "HSOP") {
    return SoBase::soic;
  }
  if (name == "MSOP" || name == "uMAX" || name == "VSSOP") return SoBase::msop;
  if (name == "SSOP") return SoBase::ssop;
  if (name == "QSOP") return SoBase::qsop;
  if (name == "TSSOP" || name == "HTSSOP" || name == "eTSSOP") return SoBase::tssop;
  return SoBase::none;
}

std::optional<std::string> soic_outline(const PackageText& t, std::uint32_t n,
                                        std::optional<double> body_width) {
  auto rule_208 = [&]() -> std::optional<std::string> {
    if (n == 8) return "SOIC-8-208mil";
    return std::nullopt;
  };
  auto rule_wide = [&]() -> std::optional<std::string> {
    if (n == 16 || n == 18 || n == 20 || n == 24 || n == 28)
      return "SOIC-" + std::to_string(n) + "W";
    return std::nullopt;
  };
  auto rule_narrow = [&]() -> std::optional<std::string> {
    if (n == 8 || n == 14 || n == 16) return "SOIC-" + std::to_string(n);
    return std::nullopt;
  };
  if (t.mil == 208u) return rule_208();
  const bool wide = t.mil == 300u || t.wide;
  if (body_width) {
    const double w = *body_width;
    if (wide) return near(w, 5.3, 0.35) ? rule_208() : rule_wide();
    if (near(w, 5.3, 0.35)) return rule_208();
    if (near(w, 7.5, 0.35)) return rule_wide();
    if (near(w, 3.9, 0.35) && (!t.mil || *t.mil == 150)) return rule_narrow();
    return std::nullopt;
  }
  if (wide) return rule_wide();
  if (t.mil && *t.mil != 150) return std::nullopt;
  return rule_narrow();
}

std::optional<std::string> standard_so_outline(const PackageText& t, SoBase base, std::uint32_t n,
                                               double p, std::optional<double> bw) {
  auto width_ok = [&](double w) { return !bw || near(*bw, w, 0.35); };
  switch (base) {
    case SoBase::soic:
      if (near(p, 1.27, 0.01)) return soic_outline(t, n, bw);
      return std::nullopt;
    case SoBase::msop:
      if (!width_ok(3.0)) return std::nullopt;
      if (n == 10 && near(p, 0.5, 0.01)) return "MSOP-10";
      if (n == 8 && near(p, 0.65, 0.01)) return "MSOP-8";
      return std::nullopt;
    case SoBase::ssop:
      if (near(p, 0.65, 0.01) && width_ok(5.3) && (n == 16 || n == 20 || n == 24 || n == 28)) {
        return "SSOP-" + std::to_string(n);
      }
      return std::nullopt;
    case SoBase::tssop:
      if (near(p, 0.65, 0.01) && width_ok(4.4) &&
          (n == 8 || n == 14 || n == 16 || n == 20 || n == 24 || n == 28)) {
        return "TSSOP-" + std::to_string(n);
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

Result small_outline(const PackageText& t, const SuggestionInput& in) {
  const PackageAlias& row = *t.family.alias;
  const std::string name(row.name);
  const bool has_pad = row.exposed_pad || t.exposed_pad != ExposedPadState::absent;
  auto count = lead_count(t, in, has_pad);
  if (!count) {
    return std::unexpected("How many pins does the " + name + " have? Write it like `" + name +
                           "-8`.");
  }
  const std::uint32_t n = *count;
  if (n % 2 != 0 || n < 4 || n > 100) {
    return std::unexpected("A " + name + " has an even number of pins from 4 to 100, not " +
                           std::to_string(n) + ".");
  }
  if (has_pad && t.exposed_pad != ExposedPadState::sized) {
    return std::unexpected("The " + name +
                           " has an exposed pad: give its size from the land pattern or package "
                           "drawing (`EP 2.4 x 3.3 mm`).");
  }
  const SoBase base = so_base(row.name);
  std::optional<double> pitch = t.pitch;
  if (!pitch) {
    if (base == SoBase::soic) pitch = 1.27;
    if (base == SoBase::msop) pitch = n == 10 ? 0.5 : 0.65;
    if (base == SoBase::ssop || base == SoBase::tssop) pitch = 0.65;
    if (base == SoBase::qsop) pitch = 0.635;
  }
  if (!pitch) return std::unexpected("Give the " + name + "'s pin pitch (`1.0 mm pitch`).");
  const double p = *pitch;
  Span lead_width;
  if (t.lead_width) {
    lead_width = around(*t.lead_width, 0.05);
  } else {
    auto w = lead_width_by_pitch(p, base == SoBase::tssop);
    if (!w) return std::unexpected(w.error());
    lead_width = *w;
  }
  std::optional<double> body_width, body_length;
  std::pair<double, double> pad = t.pad;
  if (t.body) {
    auto [x, y] = *t.body;
    if (pins_along_x(x, y, n, p, lead_width.hi)) {
      body_length = x;
      body_width = y;
      pad = {t.pad.second, t.pad.first};
    } else {
      body_length = y;
      body_width = x;
    }
  }
  CandidateSet out;
  Value params{Object{}};
  if (auto s = standard_so_outline(t, base, n, p, body_width)) {
    params.object().insert("package", Value(*s));
    out.name = s->ends_with("208mil") || s->ends_with("W") ? *s : dash(row.name, n);
  } else {
    if (!t.body) {
      return std::unexpected("A " + dash(row.name, n) + " at " + num(p) +
                             " mm isn't a JEDEC outline Korvane has: give its body size (`3.9 x "
                             "4.9 mm`) and lead span (`6.0 mm span`).");
    }
    double span = 0;
    if (t.span) {
      span = *t.span;
    } else {
      span = *body_width + 2.1;
      out.notes.push_back("Lead span " + num(round3(span)) + " mm, the body plus 2.1 mm.");
    }
    Span foot;
    if (t.lead_length) {
      foot = around(*t.lead_length, 0.15);
    } else {
      foot = foot_by_pitch(p);
      out.notes.push_back("Foot length " + num(foot.lo) + "\u2013" + num(foot.hi) + " mm.");
    }
    if (!t.lead_width) {
      out.notes.push_back("Lead width " + num(lead_width.lo) + "\u2013" + num(lead_width.hi) +
                          " mm, usual for " + num(p) + " mm pitch.");
    }
    double h = 1.75;
    if (t.height) {
      h = *t.height;
    } else {
      if (row.height) h = *row.height;
      out.notes.push_back(num(h) + " mm high.");
    }
    out.notes.emplace_back(
        "Body \u00B10.1 mm and lead span \u00B10.2 mm, as written values carry no tolerance "
        "here.");
    Object& o = params.object();
    o.insert("pins", Value(n));
    o.insert("pitch", Value(p));
    o.insert("leadSpan", tolerance_range(span, 0.2));
    o.insert("footLength", range_value(foot));
    o.insert("leadWidth", range_value(lead_width));
    o.insert("bodyWidth", tolerance_range(*body_width, 0.1));
    o.insert("bodyLength", tolerance_range(*body_length, 0.1));
    o.insert("height", Value(h));
    out.name = dash(row.name, n);
  }
  if (!has_pad) {
    out.candidates.push_back(generator_json("small-outline", std::move(params)));
    return out;
  }
  std::optional<std::string> number = exposed_pad_number(in.pin_numbers, n, out.notes);
  std::vector<std::pair<double, double>> sizes{pad};
  if (!t.body) sizes.emplace_back(pad.second, pad.first);
  suggest_small_outline_exposed_pads(std::move(sizes), params, number, out.candidates);
  return out;
}

// ---- QFP ----

Result qfp(const PackageText& t, const SuggestionInput& in) {
  const PackageAlias& row = *t.family.alias;
  const std::string name(row.name);
  auto count = lead_count(t, in, false);
  if (!count) {
    return std::unexpected("How many pins does the " + name + " have? Write it like `" + name +
                           "-48`.");
  }
  const std::uint32_t n = *count;
  if (n < 8 || n % 4 != 0) {
    return std::unexpected("A " + name + " has pins on four sides: " + std::to_string(n) +
                           " isn't a multiple of 4.");
  }
  if (t.body && !near(t.body->first, t.body->second, 0.01)) {
    return std::unexpected("A " + num(t.body->first) + " x " + num(t.body->second) + " mm " + name +
                           " isn't square: give its footprint parameters (`qfp` generator) "
                           "instead.");
  }
  CandidateSet out;
  out.name = dash(row.name, n);
  if ((name == "LQFP" || name == "TQFP") &&
      (n == 32 || n == 44 || n == 48 || n == 64 || n == 100)) {
    Object params;
    params.insert("package", Value(out.name));
    Value candidate = generator_json("qfp", Value(std::move(params)));
    if (auto g = kv_json::from_value<FootprintGenerator>(candidate)) {
      if (auto fp = g->build();
          fp && fp->body &&
          body_matches_text(t.body ? std::optional<double>(t.body->first) : std::nullopt, t.pitch,
                            fp->body)) {
        out.candidates.push_back(std::move(candidate));
        return out;
      }
    }
  }
  if (!t.pitch) return std::unexpected("Give the " + name + "'s pitch (`0.5 mm pitch`).");
  if (!t.body) return std::unexpected("Give the " + name + "'s body size (`7 x 7 mm`).");
  const double p = *t.pitch;
  const double x = t.body->first;
  const double h = t.height ? *t.height : row.height ? *row.height : 1.6;
  auto w = lead_width_by_pitch(p, false);
  if (!w) return std::unexpected(w.error());
  out.notes.push_back("Lead span " + num(round3(x + 2)) +
                      " mm (the body plus 2 mm), lead width by pitch and " + num(h) +
                      " mm height, as JEDEC MS-026 has them.");
  out.notes.push_back("Lead width " + num(w->lo) + "\u2013" + num(w->hi) + " mm.");
  Object params;
  params.insert("pinsPerSide", Value(n / 4));
  params.insert("pitch", Value(p));
  params.insert("body", tolerance_range(x, 0.1));
  params.insert("leadSpan", tolerance_range(x + 2, 0.1));
  params.insert("leadWidth", range_value(*w));
  params.insert("height", Value(h));
  out.candidates.push_back(generator_json("qfp", Value(std::move(params))));
  return out;
}

// ---- no-lead ----

Result no_lead(const PackageText& t, const SuggestionInput& in) {
  const PackageAlias& row = *t.family.alias;
  const std::string name(row.name);
  if (t.exposed_pad == ExposedPadState::mentioned) {
    return std::unexpected("The " + name +
                           " has an exposed pad: give its size from the land pattern or package "
                           "drawing (`EP 3.2 x 3.2 mm`).");
  }
  const bool has_pad = t.exposed_pad == ExposedPadState::sized;
  auto count = lead_count(t, in, has_pad);
  if (!count) {
    return std::unexpected("How many pins does the " + name + " have? Write it like `" + name +
                           "-16`.");
  }
  const std::uint32_t n = *count;
  if (!t.pitch) return std::unexpected("Give the " + name + "'s pitch (`0.5 mm pitch`).");
  if (!t.body) return std::unexpected("Give the " + name + "'s body size (`4 x 4 mm`).");
  const double p = *t.pitch;
  const auto [x, y] = *t.body;
  CandidateSet out;
  Span width, length;
  if (t.lead_width && t.lead_length) {
    width = around(*t.lead_width, 0.05);
    length = around(*t.lead_length, 0.05);
    out.notes.emplace_back("Terminal sizes \u00B10.05 mm.");
  } else {
    auto table = terminals_by_pitch(p);
    if (!table) return std::unexpected(table.error());
    width = t.lead_width ? around(*t.lead_width, 0.05) : table->width;
    length = t.lead_length ? around(*t.lead_length, 0.05) : table->length;
    out.notes.push_back("Terminals " + num(width.lo) + "\u2013" + num(width.hi) + " mm wide and " +
                        num(length.lo) + "\u2013" + num(length.hi) + " mm long, typical for " +
                        num(p) + " mm pitch (JEDEC MO-220).");
  }
  double h = 0.9;
  if (t.height) {
    h = *t.height;
  } else {
    if (row.height) h = *row.height;
    out.notes.push_back(num(h) + " mm high, typical for " + name + ".");
  }
  out.notes.emplace_back("Body \u00B10.1 mm.");
  std::uint32_t pins_x = 0, pins_y = 0;
  double body_x = x, body_y = y;
  std::pair<double, double> pad = t.pad;
  const bool square = near(x, y, 0.01);
  if (row.quad) {
    if (n % 4 != 0 || !square) {
      return std::unexpected("A " + dash(row.name, n) + " " + num(x) + " x " + num(y) +
                             " mm needs its pins per side: give its footprint parameters "
                             "(`no-lead` generator) instead.");
    }
    pins_x = pins_y = n / 4;
  } else {
    if (n % 2 != 0) {
      return std::unexpected("A " + name + " has pins on two sides: " + std::to_string(n) +
                             " isn't even.");
    }
    pins_y = n / 2;
    if (pins_along_x(x, y, n, p, width.hi)) {
      body_y = x;
      body_x = y;
      pad = {t.pad.second, t.pad.first};
    }
    if (x != y) out.notes.push_back("Pins along the " + num(round3(body_y)) + " mm side.");
  }
  Object o;
  o.insert("pinsX", Value(pins_x));
  o.insert("pinsY", Value(pins_y));
  o.insert("pitch", Value(p));
  o.insert("bodyX", tolerance_range(body_x, 0.1));
  o.insert("bodyY", tolerance_range(body_y, 0.1));
  o.insert("terminalLength", range_value(length));
  o.insert("terminalWidth", range_value(width));
  o.insert("height", Value(h));
  Value params(std::move(o));
  out.name = dash(row.name, n);
  if (!has_pad) {
    if (row.quad) {
      out.notes.emplace_back(
          "No exposed pad given; most QFNs have one: add its size if this one does.");
    }
    out.candidates.push_back(generator_json("no-lead", std::move(params)));
    return out;
  }
  std::optional<std::string> number = exposed_pad_number(in.pin_numbers, n, out.notes);
  std::vector<std::pair<double, double>> sizes{pad};
  if (square) sizes.emplace_back(pad.second, pad.first);
  suggest_no_lead_exposed_pads(std::move(sizes), params, number, out.candidates);
  return out;
}

// ---- BGA ----

Result bga(const PackageText& t, const SuggestionInput& in) {
  const PackageAlias& row = *t.family.alias;
  const std::string name(row.name);
  const std::string no_balls = "Name the " + name +
                               "'s pins by their balls (A1, A2, B1\u2026) in the pin table: the "
                               "ball matrix comes from them.";
  if (in.pin_numbers.empty()) return std::unexpected(no_balls);
  auto positions = collect_ball_positions(in.pin_numbers);
  if (!positions) return std::unexpected(no_balls);
  std::set<std::pair<std::uint32_t, std::uint32_t>> balls(positions->begin(), positions->end());
  std::uint32_t rows = 0, columns = 0;
  for (const auto& [row, column] : *positions) {
    rows = std::max(rows, row + 1);
    columns = std::max(columns, column);
  }
  const std::size_t b = in.pin_numbers.size();
  std::optional<std::uint32_t> written = t.family.pins ? t.family.pins : t.pin_count;
  if (written && *written != b) {
    return std::unexpected("The " + name + " has " + std::to_string(*written) +
                           " balls, but the pin table names " + std::to_string(b) + ".");
  }
  if (!t.pitch) return std::unexpected("Give the " + name + "'s ball pitch (`0.5 mm pitch`).");
  const double p = *t.pitch;
  CandidateSet out;
  double d = 0;
  if (t.ball) {
    d = *t.ball;
  } else {
    d = ball_by_pitch(p);
    out.notes.push_back(num(d) + " mm balls, typical for " + num(p) +
                        " mm pitch: check the package drawing.");
  }
  std::optional<double> land = t.land;
  if (!land && t.exposed_pad == ExposedPadState::sized && t.pad.first == t.pad.second &&
      t.pad.first < p) {
    land = t.pad.first;
  }
  double l = 0;
  if (land) {
    l = *land;
  } else {
    out.notes.emplace_back(
        "IPC-7351B lands for collapsing balls; the maker's land pattern, when it gives one, is "
        "better (`land 0.25 mm`).");
    const double k = d >= 0.55 ? 0.75 : d >= 0.25 ? 0.8 : 0.85;
    l = round3(d * k);
  }
  if (l < 0.199999999) {
    out.notes.push_back(num(l) + " mm lands: JLCPCB makes no lands under 0.2 mm, even on ENIG.");
  } else if (l < 0.249999999) {
    out.notes.push_back(num(l) +
                        " mm lands: JLCPCB makes lands under 0.25 mm only on an ENIG finish.");
  }
  if (!t.body) return std::unexpected("Give the " + name + "'s body size (`1.53 x 1.0 mm`).");
  const auto [x, y] = *t.body;
  const double need_x = d + p * (columns - 1.0);
  const double need_y = d + p * (rows - 1.0);
  double h = 1.0;
  if (t.height) {
    h = *t.height;
  } else if (row.height) {
    h = *row.height;
  }
  kv_json::Array body;
  if (x >= need_x && y >= need_y) {
    body = {Value(x), Value(y), Value(h)};
  } else if (y >= need_x && x >= need_y) {
    body = {Value(y), Value(x), Value(h)};
  } else {
    return std::unexpected(std::to_string(columns) + " \u00D7 " + std::to_string(rows) +
                           " balls at " + num(p) + " mm pitch don't fit a " + num(x) + " x " +
                           num(y) + " mm body.");
  }
  if (!t.height) out.notes.push_back(num(h) + " mm high, typical for " + name + ".");
  kv_json::Array missing;
  for (std::uint32_t r = 0; r < rows; ++r) {
    for (std::uint32_t c = 1; c <= columns; ++c) {
      if (balls.contains({r, c})) continue;
      missing.emplace_back(ball_row_name(r).value_or("") + std::to_string(c));
    }
  }
  Object o;
  o.insert("rows", Value(rows));
  o.insert("columns", Value(columns));
  o.insert("pitch", Value(p));
  o.insert("ball", Value(d));
  o.insert("body", Value(std::move(body)));
  o.insert("missing", Value(std::move(missing)));
  if (land) o.insert("land", Value(*land));
  out.name = dash(row.name, static_cast<std::uint32_t>(b));
  out.candidates.push_back(generator_json("bga", Value(std::move(o))));
  return out;
}

// ---- the simple families ----

Value package_params(std::string_view package) {
  Object o;
  o.insert("package", Value(package));
  return Value(std::move(o));
}

Result simple(const PackageText& t, const SuggestionInput& in) {
  const PackageAlias& row = *t.family.alias;
  CandidateSet out;
  switch (row.family) {
    case PackageFamily::sot23: {
      auto count = lead_count(t, in, false);
      if (!count) return std::unexpected("How many pins? SOT-23 comes with 3, 5 or 6.");
      if (*count == 3)
        out.name = "SOT-23";
      else if (*count == 5)
        out.name = "SOT-23-5";
      else if (*count == 6)
        out.name = "SOT-23-6";
      else {
        return std::unexpected("SOT-23 comes with 3, 5 or 6 pins, not " + std::to_string(*count) +
                               ".");
      }
      out.candidates.push_back(generator_json("sot", package_params(out.name)));
      if (row.name == "TSOT-23") {
        out.notes.emplace_back("TSOT-23 uses SOT-23's land pattern; its body is thinner (1 mm).");
      }
      return out;
    }
    case PackageFamily::sc70: {
      auto count = lead_count(t, in, false);
      if (!count) return std::unexpected("How many pins? SC-70 comes with 5 or 6.");
      if (*count == 5)
        out.name = "SC-70-5";
      else if (*count == 6)
        out.name = "SC-70-6";
      else {
        return std::unexpected("SC-70 comes with 5 or 6 pins here, not " + std::to_string(*count) +
                               ".");
      }
      out.candidates.push_back(generator_json("sot", package_params(out.name)));
      return out;
    }
    case PackageFamily::sot223: {
      bool four =
          std::find(in.pin_numbers.begin(), in.pin_numbers.end(), "4") != in.pin_numbers.end();
      Object o;
      o.insert("tab", Value(four ? "4" : "2"));
      out.name = "SOT-223";
      out.candidates.push_back(generator_json("sot223", Value(std::move(o))));
      return out;
    }
    case PackageFamily::sot89:
      out.name = "SOT-89";
      out.candidates.push_back(generator_json("sot89", Value(Object{})));
      return out;
    case PackageFamily::dpak:
    case PackageFamily::sod:
    case PackageFamily::melf:
    case PackageFamily::molded_body: {
      const char* generator = row.family == PackageFamily::dpak   ? "dpak"
                              : row.family == PackageFamily::sod  ? "sod"
                              : row.family == PackageFamily::melf ? "melf"
                                                                  : "molded-body";
      out.name = std::string(row.package.value_or(row.name));
      out.candidates.push_back(generator_json(generator, package_params(out.name)));
      return out;
    }
    case PackageFamily::chip: {
      const std::string code = t.chip_code.value_or("");
      std::optional<std::string_view> kind;
      if (in.reference_prefix) {
        const std::string& r = *in.reference_prefix;
        if (r == "R") kind = "resistor";
        if (r == "C") kind = "capacitor";
        if (r == "L") kind = "inductor";
        if (r == "D") kind = "diode";
        if (r == "F") kind = "fuse";
        if (r == "E" || r == "FB" || r == "FL") kind = "ferrite-bead";
        if (r == "LED") kind = "led";
      }
      if (!kind) {
        return std::unexpected("A " + code +
                               " chip holds a resistor, capacitor, inductor, ferrite, diode, LED "
                               "or fuse: give the part's reference prefix (R, C, L, FB, D, LED or "
                               "F).");
      }
      Object o;
      o.insert("size", Value(code));
      o.insert("kind", Value(*kind));
      out.name = code;
      out.candidates.push_back(generator_json("chip", Value(std::move(o))));
      return out;
    }
    default:
      return std::unexpected("no such package family");  // the four derived families go elsewhere
  }
}

}  // namespace

kv_json::Value tolerance_range(double x, double t) {
  return range_value(around(x, t));
}

std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> collect_ball_positions(
    const std::vector<std::string>& pin_numbers) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  out.reserve(pin_numbers.size());
  for (const std::string& number : pin_numbers) {
    auto ball = parse_ball_name(number);
    if (!ball) return std::nullopt;
    out.push_back(*ball);
  }
  return out;
}

void suggest_no_lead_exposed_pads(std::vector<std::pair<double, double>> sizes,
                                  const kv_json::Value& params,
                                  const std::optional<std::string>& number,
                                  std::vector<kv_json::Value>& out) {
  for (const auto& [a, b] : sizes) {
    Value copy = params.is_object() ? params : Value(Object{});
    copy.object().insert("exposedPad", pair_value(a, b));
    if (number) copy.object().insert("exposedPadNumber", Value(*number));
    out.push_back(generator_json("no-lead", std::move(copy)));
  }
}

void suggest_small_outline_exposed_pads(std::vector<std::pair<double, double>> sizes,
                                        const kv_json::Value& params,
                                        const std::optional<std::string>& number,
                                        std::vector<kv_json::Value>& out) {
  for (const auto& [a, b] : sizes) {
    Value copy = params.is_object() ? params : Value(Object{});
    Object pad;
    pad.insert("size", pair_value(a, b));
    if (number) pad.insert("number", Value(*number));
    copy.object().insert("exposedPad", Value(std::move(pad)));
    out.push_back(generator_json("small-outline", std::move(copy)));
  }
}

kv_json::Value generator_json(std::string_view generator, kv_json::Value params) {
  Object o;
  o.insert("generator", Value(generator));
  o.insert("params", std::move(params));
  return Value(std::move(o));
}

bool body_matches_text(std::optional<double> length, std::optional<double> pitch,
                       const std::optional<Body>& body) {
  if (!body) return !length && !pitch;
  if (length && !(std::abs(body->size[0] - *length) <= 0.3 + 1e-9)) return false;
  if (pitch) {
    if (!body->leads) return false;
    if (!(std::abs(body->leads->pitch - *pitch) <= 0.01 + 1e-9)) return false;
  }
  return true;
}

std::optional<std::string> exposed_pad_number(const std::vector<std::string>& pin_numbers,
                                              std::uint32_t leads,
                                              std::vector<std::string>& notes) {
  std::vector<std::string_view> outside;
  for (const std::string& number : pin_numbers) {
    if (pin_outside_numbering(number, leads)) outside.push_back(number);
  }
  const std::string next = std::to_string(static_cast<std::uint64_t>(leads) + 1);
  if (outside.empty()) {
    if (!pin_numbers.empty()) {
      notes.push_back("The pin table has no pin for the exposed pad, numbered " + next + " here.");
    }
    return std::nullopt;
  }
  if (outside.size() == 1) {
    if (outside.front() == next) return std::nullopt;
    return std::string(outside.front());
  }
  std::string list;
  for (std::size_t i = 0; i < outside.size(); ++i) {
    if (i > 0) list += ", ";
    list += outside[i];
  }
  notes.push_back("The pin table has several pins outside 1\u2013" + std::to_string(leads) + " (" +
                  list + "); the exposed pad is numbered " + next + ".");
  return std::nullopt;
}

std::expected<CandidateSet, std::string> suggest_generator(const PackageText& text,
                                                           const SuggestionInput& input) {
  if (text.family.alias == nullptr) return std::unexpected("no package family");
  switch (text.family.alias->family) {
    case PackageFamily::small_outline:
      return small_outline(text, input);
    case PackageFamily::qfp:
      return qfp(text, input);
    case PackageFamily::no_lead:
      return no_lead(text, input);
    case PackageFamily::bga:
      return bga(text, input);
    default:
      return simple(text, input);
  }
}

std::expected<FootprintSuggestion, std::string> suggest_footprint(std::string_view text,
                                                                  const SuggestionInput& input) {
  auto parsed = parse_package_text(text);
  if (!parsed) return std::unexpected(parsed.error());
  auto set = suggest_generator(*parsed, input);
  if (!set) return std::unexpected(set.error());
  std::string last;
  for (const Value& candidate : set->candidates) {
    auto generator = kv_json::from_value<FootprintGenerator>(candidate);
    if (!generator) {
      return std::unexpected("Korvane made footprint parameters it can't read (" +
                             generator.error().message + "); please report this.");
    }
    auto built = generator->build();
    if (!built) {
      last = built.error();
      continue;
    }
    FootprintSuggestion s;
    s.generator = std::move(*generator);
    s.name = set->name;
    s.footprint_name = built->name;
    std::vector<std::string> pads;
    for (const Pad& pad : built->pads) {
      if (pad.number.empty()) continue;
      if (std::find(pads.begin(), pads.end(), pad.number) == pads.end()) pads.push_back(pad.number);
    }
    std::stable_sort(pads.begin(), pads.end(), NameLess{});
    s.pad_numbers = std::move(pads);
    s.notes = std::move(set->notes);
    if (!built->aliases.empty()) s.footprint_alias = built->aliases.front();
    return s;
  }
  return std::unexpected("The " + set->name + " footprint doesn't work out: " + last);
}

}  // namespace kv_library
