#include "kv-circuit/erc/ratings.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kv-circuit/erc/index.hpp"
#include "kv-circuit/erc/levels.hpp"
#include "kv-circuit/erc/mod.hpp"
#include "kv-circuit/erc/shared.hpp"
#include "kv-circuit/name_keys.hpp"
#include "kv-circuit/text.hpp"

namespace kv_circuit {

using kv_model::ParsedValue;
using kv_model::Quantity;
using kv_model::ValueKind;

namespace {

std::string quoted(std::string_view s) {
  return "`" + std::string(s) + "`";
}

std::string volts(double v) {
  return kv_model::format_si(v, Quantity::Voltage);
}

std::string amps(double v) {
  return kv_model::format_si(v, Quantity::Current);
}

std::optional<double> rating_in(const ParsedValue& v, Quantity unit) {
  if (v.quantity == unit) return v.value;
  for (const kv_model::Rating& r : v.ratings) {
    if (r.quantity == unit) return r.value;
  }
  return std::nullopt;
}

ValueKind kind_of(const ExpandedPart& comp) {
  return ValueKind::from_name(comp.part);
}

std::optional<std::size_t> net_of(const ErcContext& ctx, std::size_t c, std::size_t p) {
  return ctx.netlist.terminal_net[ctx.expansion.components[c].first_terminal + p];
}

// The nominal voltage, else the level the net is driven to.
std::optional<double> voltage_or_fallback(const ErcContext& ctx, std::size_t n) {
  if (ctx.power.voltage[n]) return ctx.power.voltage[n];
  return ctx.power.levels[n];
}

bool has_range(const ErcContext& ctx, std::size_t n) {
  return ctx.power.limits[n].has_value();
}

// The highest and lowest voltage a net may sit at, read once for the checks
// that compare both ends of a part: with limits, the limits widened by the
// nominal voltage; else the nominal voltage, else the level it is driven to.
struct RangeEnds {
  std::optional<double> hi, lo;
};

[[gnu::always_inline]] inline RangeEnds range_ends(const ErcContext& ctx, std::size_t n) {
  const auto& v = ctx.power.voltage[n];
  const auto& r = ctx.power.limits[n];
  if (r) {
    if (v) return {std::max(*v, r->max), std::min(*v, r->min)};
    return {r->max, r->min};
  }
  if (v) return {v, v};
  return {ctx.power.levels[n], ctx.power.levels[n]};
}

// The range check up to the net it names: the widest voltage across a part
// over its nets' ranges and the net a finding would name, or none when
// neither net has limits, an end is unknown or the rating covers the width.
// Pass 1 asks it first, so that nearly every part, rated for its nets, is
// passed over without the call that would write a finding.
struct RangeExcess {
  double width;
  std::size_t named;
};

// `ea` and `eb` are the range ends of nets a and b.
[[gnu::always_inline]] inline std::optional<RangeExcess> range_excess(
    const ErcContext& ctx, std::size_t a, std::size_t b, const RangeEnds& ea, const RangeEnds& eb,
    double rating, bool capacitor) {
  const bool ra = has_range(ctx, a), rb = has_range(ctx, b);
  if (!ra && !rb) return std::nullopt;
  double w = 0;
  std::size_t high = a;
  if (capacitor) {
    const auto& [ha, la] = ea;
    const auto& [hb, lb] = eb;
    if (!ha || !la || !hb || !lb) return std::nullopt;
    const double d1 = std::fabs(*ha - *lb);
    const double d2 = std::fabs(*hb - *la);
    w = std::max(d1, d2);
    high = (!rb || d2 <= d1) ? a : b;
  } else {
    const auto& ha = ea.hi;
    const auto& hb = eb.hi;
    const double h1 = ha ? std::fabs(*ha) : 0, h2 = hb ? std::fabs(*hb) : 0;
    w = std::max(h1, h2);
    high = (!rb || h2 <= h1) ? a : b;
  }
  if (rating >= 0.999999 * w) return std::nullopt;
  return RangeExcess{w, !ra ? b : high};
}

std::pair<double, double> downstream_load(const ErcContext& ctx, std::size_t net) {
  double t = 0, m = 0;
  for (std::size_t n : ctx.downstream_nets(net)) {
    const auto [load, peak] = rail_load(ctx.power, ctx.expansion, ctx.netlist, n);
    t += load;
    m += peak;
  }
  return {t, m};
}

const std::string& reference(const ExpandedPart& comp) {
  return comp.library_part->part.reference;
}

// The kind is Fuse exactly when the part is the generic "fuse": compared
// directly, as every fitted part of a design is asked.
bool is_fuse(const ExpandedPart& comp) {
  return comp.part == "fuse" || reference(comp) == "F";
}

bool is_capacitor_value(const ExpandedPart& comp) {
  return comp.parsed && comp.parsed->quantity == Quantity::Capacitance;
}

bool is_generic_rated(const ExpandedPart& comp) {
  const ValueKind k = kind_of(comp);
  return (k == ValueKind::Capacitor || k == ValueKind::Fuse) && comp.parsed;
}

// The text of the last rating a finding printed: the capacitors of a
// design's repeated nodes carry one rating, and each finding would write it
// out again. Kept by the number's bits, as 0 and -0 compare equal but print
// apart.
class LastVolts {
 public:
  const std::string& text(double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    if (!bits_ || *bits_ != bits) {
      text_ = volts(v);
      bits_ = bits;
    }
    return text_;
  }

 private:
  std::optional<std::uint64_t> bits_;
  std::string text_;
};

// The findings of pass 1, each out of line: nearly every capacitor and fuse
// has nothing to report, and its test should not pay for the frame that
// writing a message needs.

// A class II capacitor whose stress runs above half its rating.
[[gnu::noinline]] void report_dc_bias(const ErcContext& ctx, std::size_t c, std::size_t net,
                                      double stress, double rating, LastVolts& last,
                                      Findings& findings) {
  const ExpandedPart& comp = ctx.expansion.components[c];
  std::string text;
  if (auto h = ctx.net_highest(net)) {
    text = std::move(h->text);
  } else {
    text = quoted(ctx.netlist.nets[net].name) + " is " + volts(stress);
  }
  // Put together in one text made at its size, and made in the list itself.
  using namespace std::string_view_literals;
  const std::string value = value_text(comp).value_or("");
  const std::string& rated = last.text(rating);
  constexpr std::string_view open = "` ("sv, runs = ") runs above half its "sv,
                             after = " rating: "sv,
                             advice =
                                 ". Class II ceramics lose capacitance under DC bias, often "
                                 "half or more near half their rating in small cases; check "
                                 "the maker's DC-bias curve, or use a higher rating or a "
                                 "larger case"sv;
  std::string message;
  message.reserve(1 + comp.path.size() + open.size() + value.size() + runs.size() + rated.size() +
                  after.size() + text.size() + advice.size() + 1);
  message.append("`"sv).append(comp.path).append(open).append(value).append(runs);
  message.append(rated).append(after).append(text).append(advice);
  const std::string& net_name = ctx.netlist.nets[net].name;
  if (Finding* f =
          findings.add("erc.rating.dc-bias", comp.path, Severity::info, std::move(message))) {
    f->places.resize(2);
    f->places[0].part.emplace(comp.path);
    f->places[1].net.emplace(net_name);
  }
}

std::string part_word(bool capacitor) {
  return std::string(capacitor ? "capacitor" : "fuse");
}

// A voltage-rating finding with its fix: the part's value rated anew when
// `revalue`, else a prompt to replace the part.
void push_rating_fix(const ErcContext& ctx, std::size_t c, bool revalue, bool capacitor,
                     double want, Finding f, Findings& findings) {
  const ExpandedPart& comp = ctx.expansion.components[c];
  if (revalue) {
    ChangesFix fix = rate_it_fix(ctx, c, *comp.parsed, Quantity::Voltage, want);
    f = std::move(f).with_changes(std::move(fix.label), std::move(fix.changes));
  } else {
    f = std::move(f).with_prompt("Replace " + part_word(capacitor) + " " + quoted(comp.path) +
                                 " with one rated at least " + volts(want) + ".");
  }
  findings.push(std::move(f));
}

// A part across `x` volts whose value and library state no voltage rating.
[[gnu::noinline]] void report_unrated(const ErcContext& ctx, std::size_t c, bool capacitor,
                                      double x, std::size_t high, Findings& findings) {
  const ExpandedPart& comp = ctx.expansion.components[c];
  if (!capacitor || comp.lcsc || comp.mpn || comp.manufacturer) return;
  if (!comp.library_part->part.value || ctx.bom_choices[c].lcsc || !(x > 6.3)) return;
  const std::string& high_name = ctx.netlist.nets[high].name;
  const double want = snap_to_series(1.5 * x, CAPACITOR_VOLTAGES);
  Finding f = Finding::make("erc.rating.voltage", comp.path, Severity::warning,
                            quoted(comp.path) + " (" + value_text(comp).value_or("") +
                                ") sits across " + volts(x) + " on " + quoted(high_name) +
                                " but its value states no voltage rating, and the library has "
                                "no part for it, so the fab may fit one rated lower: state one "
                                "(at least " +
                                volts(want) + ")")
                  .with_part(comp.path)
                  .with_net(high_name);
  push_rating_fix(ctx, c, comp.parsed.has_value(), capacitor, want, std::move(f), findings);
}

// A part across `x` volts rated below the margin it needs.
[[gnu::noinline]] void report_underrated(const ErcContext& ctx, std::size_t c, bool capacitor,
                                         double x, std::size_t high,
                                         std::pair<RatingSource, double> rating,
                                         Findings& findings) {
  const ExpandedPart& comp = ctx.expansion.components[c];
  const std::string& high_name = ctx.netlist.nets[high].name;
  const double r = rating.second;
  const double want = capacitor ? snap_to_series(1.5 * x, CAPACITOR_VOLTAGES)
                                : snap_to_series(1.1 * x, FUSE_VOLTAGES);
  const bool over = x > r;
  const std::string reason = !over       ? "transients will exceed its rating"
                             : capacitor ? "it will fail when the board is powered"
                                         : "it may arc or fail when it opens";
  Finding f =
      Finding::make("erc.rating.voltage", comp.path, over ? Severity::error : Severity::warning,
                    std::string(capacitor ? "Capacitor" : "Fuse") + " " + quoted(comp.path) +
                        " is rated " + volts(r) + " (" +
                        std::string(rating_source_words(rating.first)) + "), but it sits across " +
                        volts(x) + " on " + quoted(high_name) + ": " + reason +
                        "; use one rated at least " + volts(want))
          .with_part(comp.path)
          .with_net(high_name);
  push_rating_fix(ctx, c, is_generic_rated(comp), capacitor, want, std::move(f), findings);
}

// The range check's finding, if it has one; whether it had. Out of line
// like the reports above: written in place, the finding's moves gave every
// capacitor's test a frame too large to be put in the loop.
[[gnu::noinline]] bool report_range(const ErcContext& ctx, std::size_t c, std::size_t a,
                                    std::size_t b, std::pair<RatingSource, double> rating,
                                    bool capacitor, Findings& findings) {
  auto range = check_rating_range(ctx, c, a, b, rating.second, rating.first, capacitor);
  if (!range) return false;
  findings.push(std::move(*range));
  return true;
}

// Pass 1, one capacitor (a capacitance value) or else fuse.
void check_voltage(const ErcContext& ctx, std::size_t c, bool capacitor, LastVolts& last,
                   Findings& findings) {
  const ExpandedPart& comp = ctx.expansion.components[c];
  const std::size_t a = *net_of(ctx, c, 0);
  const std::size_t b = *net_of(ctx, c, 1);
  std::optional<double> x;
  std::size_t high = a;
  if (capacitor) {
    const auto va = voltage_or_fallback(ctx, a);
    const auto vb = voltage_or_fallback(ctx, b);
    if (va && vb) {
      x = std::fabs(*va - *vb);
      high = std::fabs(*vb) > std::fabs(*va) ? b : a;
    }
  } else {
    const double ma = std::fabs(ctx.power.voltage[a].value_or(0));
    const double mb = std::fabs(ctx.power.voltage[b].value_or(0));
    x = std::max(ma, mb);
    high = mb > ma ? b : a;
  }
  // ErcContext::part_rating's first answer, read in place: nearly every
  // capacitor states its rating in its value, and the call, with its answer
  // written through memory, cost as much as the rest of the test. A value
  // without one is asked of the call, which reads the value again.
  std::optional<std::pair<RatingSource, double>> rating;
  if (comp.parsed) {
    if (const auto r = rating_in(*comp.parsed, Quantity::Voltage)) {
      rating.emplace(RatingSource::Value, *r);
    }
  }
  if (!rating) rating = ctx.part_rating(c, Quantity::Voltage);
  // Put in place at both of its calls: nearly every capacitor ends here with
  // nothing to report, and a call with its closure cost more than the test.
  // (The attribute in brackets would name the lambda's type, not its body.)
  auto range_then_bias = [&](bool bias) __attribute__((always_inline)) {
    // The range check reports nothing without an excess, so it is asked
    // only then; the ends it reads are those the bias test reads.
    const RangeEnds ea = range_ends(ctx, a), eb = range_ends(ctx, b);
    if (range_excess(ctx, a, b, ea, eb, rating->second, capacitor) &&
        report_range(ctx, c, a, b, *rating, capacitor, findings)) {
      return;
    }
    if (!bias || !capacitor) return;
    const ParsedValue& v = *comp.parsed;
    if (!(v.value >= 9.99999e-7) || !v.dielectric) return;
    using D = kv_model::Dielectric;
    const auto d = v.dielectric->value();
    if (d == D::C0G || d == D::U2J) return;
    const auto& [ha, la] = ea;
    const auto& [hb, lb] = eb;
    if (!ha || !la || !hb || !lb) return;
    const double e1 = *ha - *lb;
    const double e2 = *hb - *la;
    const bool a_high = std::fabs(e2) <= std::fabs(e1);
    const double stress = a_high ? std::fabs(e1) : std::fabs(e2);
    const std::size_t net = a_high ? a : b;
    if (!(stress > rating->second / 2)) return;
    report_dc_bias(ctx, c, net, stress, rating->second, last, findings);
  };
  if (!x || *x < 0.5) {
    if (rating) range_then_bias(false);
    return;
  }
  if (!rating) {
    report_unrated(ctx, c, capacitor, *x, high, findings);
    return;
  }
  if (rating->second >= 1.1 * *x * 0.999999) {
    range_then_bias(true);
    return;
  }
  report_underrated(ctx, c, capacitor, *x, high, *rating, findings);
}

// Pass 2: series fuses, inductors and ferrites against their loads.
void check_series_currents(const ErcContext& ctx, Findings& findings) {
  for (const SupplyLink& l : ctx.power.links) {
    auto through = [&](std::size_t fed, std::size_t from) {
      const SupplySource& s = ctx.power.supply[fed];
      return s.kind == SupplySource::Kind::through && s.a == from && s.b == l.component;
    };
    std::size_t fed;
    if (through(l.b, l.a)) {
      fed = l.b;
    } else if (through(l.a, l.b)) {
      fed = l.a;
    } else {
      continue;
    }
    const ExpandedPart& comp = ctx.expansion.components[l.component];
    if (!comp.library_part) continue;
    const ValueKind k = kind_of(comp);
    const bool fuse = is_fuse(comp);
    const bool inductor =
        !fuse && (k == ValueKind::Inductor || (reference(comp) == "L" && comp.pins().size() == 2));
    const bool ferrite = !fuse && !inductor && (k == ValueKind::Ferrite || reference(comp) == "FB");
    if (!fuse && !inductor && !ferrite) continue;
    const auto rating = ctx.part_rating(l.component, Quantity::Current);
    if (!rating) continue;
    const double r = rating->second;
    const auto [t, m] = downstream_load(ctx, fed);
    if (!(m > 1.000000001 * r)) continue;
    const bool typical_over = r < t;
    const std::string reason =
        fuse ? (typical_over ? "it will trip in normal use" : "it may trip at peaks")
             : (typical_over ? "it will overheat" : "it runs past its rating at peaks");
    const double want = snap_to_series(1.25 * m, CURRENT_STEPS);
    std::string value = value_text(comp).value_or(comp.library_part->part.name);
    const std::string& fed_name = ctx.netlist.nets[fed].name;
    Finding f =
        Finding::make("erc.rating.current", comp.path,
                      typical_over ? Severity::error : Severity::warning,
                      quoted(comp.path) + " (" + value + ") feeds " + quoted(fed_name) +
                          ", whose loads declare " + amps(t) + " typically and up to " + amps(m) +
                          ", above " + (fuse ? "its hold current" : "its current rating") + " of " +
                          amps(r) + " (" + std::string(rating_source_words(rating->first)) +
                          "): " + reason + "; use one rated at least " + amps(want))
            .with_part(comp.path)
            .with_net(fed_name);
    if ((k == ValueKind::Inductor || k == ValueKind::Ferrite) && comp.parsed) {
      ChangesFix fix = rate_it_fix(ctx, l.component, *comp.parsed, Quantity::Current, want);
      f = std::move(f).with_changes(std::move(fix.label), std::move(fix.changes));
    } else if (k == ValueKind::Fuse && comp.parsed) {
      ParsedValue v = *comp.parsed;
      v.value = want;
      kv_json::Object change;
      change.insert("parts", kv_json::Value(kv_json::Array{kv_json::Value(
                                 ctx.part_change(l.component, "value", kv_json::Value(v.fmt())))}));
      f = std::move(f).with_changes("Use " + amps(want), std::move(change));
    } else {
      f = std::move(f).with_prompt("Replace " + quoted(comp.path) +
                                   " with one rated for at least " + amps(want) + ".");
    }
    findings.push(std::move(f));
  }
}

// Pass 3: connectors that bring a supply in.
void check_connector_currents(const ErcContext& ctx, Findings& findings) {
  for (std::size_t n = 0; n < ctx.netlist.nets.size(); ++n) {
    const SupplySource& s = ctx.power.supply[n];
    if (s.kind != SupplySource::Kind::connector) continue;
    const std::size_t c = s.a;
    // The rating first: it is a read, where the other feed is a search.
    const ExpandedPart& comp = ctx.expansion.components[c];
    if (!comp.library_part || !comp.library_part->part.ratings ||
        !comp.library_part->part.ratings->current) {
      continue;
    }
    if (ctx.supplied_elsewhere(n, c)) continue;
    const double each = *comp.library_part->part.ratings->current;
    std::size_t contacts = 0;
    for (std::size_t p = 0; p < comp.pins().size(); ++p) {
      if (net_of(ctx, c, p) == n) ++contacts;
    }
    contacts = std::max<std::size_t>(contacts, 1);
    const double together = static_cast<double>(contacts) * each;
    const auto [t, m] = downstream_load(ctx, n);
    if (!(m > 1.000000001 * together)) continue;
    const std::string& name = ctx.netlist.nets[n].name;
    findings.push(
        Finding::make("erc.rating.current", comp.path + "." + ctx.net_subject(n),
                      t > together ? Severity::error : Severity::warning,
                      quoted(comp.path) + " brings " + quoted(name) + " in on " +
                          std::to_string(contacts) + " contact" + (contacts == 1 ? "" : "s") +
                          " rated " + amps(each) + " each (" + amps(together) +
                          " together), but its loads declare " + amps(t) + " typically and up to " +
                          amps(m) + ": use a connector rated for more, or more contacts")
            .with_part(comp.path)
            .with_net(name)
            .with_prompt("Bring " + quoted(name) + " in on a connector rated above " + amps(m) +
                         "."));
  }
}

// Pass 4: what a USB 2.0 port gives.
void check_usb_budget(const ErcContext& ctx, Findings& findings) {
  std::set<std::size_t> judged;
  for (const ErcInterface& i : collect_interfaces(ctx)) {
    // Every record's type is asked: as a view of known length, its bytes are
    // compared in place, where the string's comparison called for memcmp at
    // every type id of four letters.
    if (!i.type || !same_text(i.type->id, "usb2") || i.role != "connector") continue;
    const SignalPins* vbus = i.signal_pins("VBUS");
    if (!vbus) continue;
    std::optional<std::size_t> net;
    for (std::size_t p : *vbus) {
      if ((net = net_of(ctx, i.component, p))) break;
    }
    if (!net || !judged.insert(*net).second) continue;
    if (ctx.power.supply[*net].kind == SupplySource::Kind::regulator) continue;
    const double m = downstream_load(ctx, *net).second;
    if (!(m > 0.500000001)) continue;
    const ExpandedPart& comp = ctx.expansion.components[i.component];
    const auto pins = comp.pins();
    const bool usb_c = std::any_of(pins.begin(), pins.end(),
                                   [](const kv_library::Pin& p) { return p.name == "CC1"; });
    const double ma = std::round(m * 1000.0);  // halves away from zero
    const std::string& name = ctx.netlist.nets[*net].name;
    findings.push(
        Finding::make(
            "erc.power.usb", ctx.net_subject(*net), usb_c ? Severity::info : Severity::warning,
            "The loads on " + quoted(name) + " from " + quoted(comp.path) + " declare up to " +
                amps(ma / 1000.0) + ", above the 500 mA a USB port gives a USB 2.0 device: " +
                (usb_c ? "it needs a USB-C charger that offers 1.5 A or 3 A (a "
                         "computer's USB 2.0 port gives 500 mA)"
                       : "this connector only promises 500 mA: use USB-C with a "
                         "charger, or another supply"))
            .with_part(comp.path)
            .with_net(name));
  }
}

// The first inductance a description names ("4.7 µH", "10uH").
std::optional<double> description_inductance(std::string text) {
  for (const std::string_view from : {"µ", "μ"}) {
    for (std::size_t at; (at = text.find(from)) != std::string::npos;)
      text.replace(at, from.size(), "u");
  }
  std::vector<std::string> words;
  std::string word;
  for (char ch : text) {
    if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += ch;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  auto trim = [](std::string w) {
    while (!w.empty() &&
           (w.back() == ',' || w.back() == ';' || w.back() == '.' || w.back() == ')')) {
      w.pop_back();
    }
    return w;
  };
  auto try_word = [](const std::string& w) -> std::optional<double> {
    if (w.empty() || (w.back() != 'h' && w.back() != 'H')) return std::nullopt;
    auto v = kv_model::parse_value(w, Quantity::Inductance);
    if (!v || v->quantity != Quantity::Inductance) return std::nullopt;
    return v->value;
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string w = trim(words[i]);
    if (auto v = try_word(w)) return v;
    if (i + 1 < words.size()) {
      if (auto v = try_word(trim(words[i] + words[i + 1]))) return v;
    }
  }
  return std::nullopt;
}

// Pass 5: the inductor of a buck or boost.
void check_inductors(const ErcContext& ctx, Findings& findings) {
  for (const RegulatorInfo& reg : ctx.power.regulators) {
    if (reg.linear) continue;
    const ExpandedPart& rc = ctx.expansion.components[reg.component];
    if (!rc.library_part || rc.library_part->part.power.empty()) continue;
    const kv_library::PowerSpec* entry = nullptr;
    for (const kv_library::PowerSpec& e : rc.library_part->part.power) {
      if (e.kind == kv_library::PowerKind::output && e.topology && !e.source.empty()) {
        entry = &e;
        break;
      }
    }
    if (!entry) continue;
    const bool buck = *entry->topology == kv_library::ConverterTopology::buck;
    if (!buck && *entry->topology != kv_library::ConverterTopology::boost) continue;
    if (!reg.vin || !reg.vout || !(*reg.vin > 0) || !(*reg.vout > 0)) continue;
    const double vin = *reg.vin, vout = *reg.vout;
    std::optional<std::size_t> inductor;
    for (const std::string& name : entry->pins) {
      for (std::size_t p : rc.pins_named(name)) {
        const auto n = net_of(ctx, reg.component, p);
        if (!n) continue;
        for (const TwoPinLink& l : ctx.two_pin_links(*n)) {
          const ExpandedPart& cand = ctx.expansion.components[l.part];
          if (kind_of(cand) == ValueKind::Inductor || reference(cand) == "L") {
            inductor = l.part;
            break;
          }
        }
        if (inductor) break;
      }
      if (inductor) break;
    }
    if (!inductor) continue;
    const ExpandedPart& ind = ctx.expansion.components[*inductor];
    const bool generic = kind_of(ind) == ValueKind::Inductor;
    double current = 0;
    std::string basis;
    const bool from_rating = reg.consumers.empty() || !reg.undeclared.empty();
    if (from_rating) {
      if (!reg.rating) continue;
      current = *reg.rating;
      std::string since;
      if (!reg.undeclared.empty()) {
        std::vector<std::string> paths;
        for (std::size_t u : reg.undeclared)
          paths.push_back(quoted(ctx.expansion.components[u].path));
        since = join_and(paths, 3) + " declare" + (reg.undeclared.size() == 1 ? "s" : "") +
                " no current";
      } else {
        since = "nothing on its output declares a current";
      }
      basis = "its rated output, since " + since;
    } else {
      current = std::max(reg.load, reg.peak);
      basis = "what its loads declare at worst";
    }
    if (!(current > 0)) continue;
    if (!buck) {
      const double eta = reg.efficiency && *reg.efficiency > 0 ? *reg.efficiency : 0.85;
      current = current * vout / (eta * vin);
    }
    std::optional<double> inductance;
    if (ind.parsed && ind.parsed->quantity == Quantity::Inductance) {
      inductance = ind.parsed->value;
    } else if (ind.library_part) {
      inductance = description_inductance(ind.library_part->part.description);
    }
    const std::optional<double> f = entry->frequency;
    double ripple = 0.4 * current;
    if (inductance && f && *inductance > 0 && *f > 0) {
      if (!buck && vin < vout) {
        ripple = vin * (vout - vin) / (*inductance * *f * vout);
      } else if (buck && vin > vout) {
        ripple = vout * (vin - vout) / (*inductance * *f * vin);
      }
    }
    const double peak = current + ripple / 2;
    const double want = snap_to_series(1.3 * peak, CURRENT_STEPS);
    const kv_library::Ratings* lib = ind.library_part && ind.library_part->part.ratings
                                         ? &*ind.library_part->part.ratings
                                         : nullptr;
    std::optional<std::pair<RatingSource, double>> rating;
    std::string rating_name;
    if (lib && lib->saturation) {
      rating = std::pair{RatingSource::Datasheet, *lib->saturation};
      rating_name = "saturation current";
    } else if (ind.parsed) {
      // Only the value or the bought part here; the datasheet's current
      // rating is the last choice below.
      const auto r = ctx.part_rating(*inductor, Quantity::Current);
      if (r && r->first != RatingSource::Datasheet) {
        rating = r;
        rating_name = "current rating";
      }
    }
    if (!rating && lib && lib->current) {
      rating = std::pair{RatingSource::Datasheet, *lib->current};
      rating_name = "rated current";
    }
    const std::string lead = quoted(rc.path) + " (" + rc.library_part->part.name +
                             ") peaks at about " + amps(peak) + " in " + quoted(ind.path) + " (" +
                             (buck ? "for" : "input current for") + " " + amps(current) +
                             " plus half of " + amps(ripple) + " ripple)";
    const ParsedValue* value = ind.parsed ? &*ind.parsed : nullptr;
    if (rating) {
      if (lib && lib->saturation && lib->current) {
        const double rms = std::sqrt(current * current + ripple * ripple / 12);
        if (rms > *lib->current) {
          const double rms_want = snap_to_series(1.2 * rms, CURRENT_STEPS);
          findings.push(
              Finding::make("erc.power.inductor-heat", ind.path, Severity::warning,
                            quoted(ind.path) + " carries about " + amps(rms) + " RMS for " +
                                quoted(rc.path) + " (" + rc.library_part->part.name +
                                "), above its " + amps(*lib->current) +
                                " rated current, so it runs hot: use one rated at least " +
                                amps(rms_want) + " RMS")
                  .with_part(ind.path)
                  .with_part(rc.path)
                  .with_prompt("Use an inductor for " + quoted(rc.path) + " rated at least " +
                               amps(rms_want) + " RMS."));
        }
      }
      const double s = rating->second;
      if (s < peak) {
        const Severity sev = s < current    ? Severity::error
                             : !from_rating ? Severity::warning
                                            : Severity::info;
        std::string tail;
        if (from_rating) tail = "; a load below about " + amps(s - ripple / 2) + " keeps it under";
        Finding fd =
            Finding::make("erc.power.inductor", ind.path, sev,
                          lead + ", at " + basis + ", but its " + rating_name + " is " + amps(s) +
                              " (" + std::string(rating_source_words(rating->first)) +
                              "): it saturates and the current spikes; use one rated at "
                              "least " +
                              amps(want) + tail)
                .with_part(ind.path)
                .with_part(rc.path);
        Fix fix = inductor_rating_fix(ctx, *inductor, value, generic, reg.component, want);
        fd.fix = std::move(fix);
        findings.push(std::move(fd));
      }
    } else if (generic) {
      Finding fd = Finding::make("erc.power.inductor", ind.path, Severity::warning,
                                 lead + ", at " + basis + ", but " + quoted(ind.path) +
                                     " states no current rating, so the part bought may "
                                     "saturate: state one (at least " +
                                     amps(want) + ")")
                       .with_part(ind.path)
                       .with_part(rc.path);
      fd.fix = inductor_rating_fix(ctx, *inductor, value, generic, reg.component, want);
      findings.push(std::move(fd));
    }
  }
}

}  // namespace

std::string_view rating_source_words(RatingSource source) {
  switch (source) {
    case RatingSource::Value:
      return "its value";
    case RatingSource::BoughtPart:
      return "the part the BOM buys for its value";
    case RatingSource::Datasheet:
      return "its datasheet";
  }
  return "its value";
}

double snap_to_series(double wanted, std::span<const double> series) {
  const double m = wanted * 0.999999999;
  for (double v : series) {
    if (m <= v) return v;
  }
  return wanted;
}

std::string value_with_rating(const ParsedValue& value, Quantity unit, double number) {
  ParsedValue v = value;
  std::erase_if(v.ratings, [&](const kv_model::Rating& r) { return r.quantity == unit; });
  v.ratings.push_back({number, unit});
  std::stable_sort(
      v.ratings.begin(), v.ratings.end(),
      [](const kv_model::Rating& a, const kv_model::Rating& b) { return a.quantity < b.quantity; });
  return v.fmt();
}

ChangesFix rate_it_fix(const ErcContext& context, std::size_t component, const ParsedValue& value,
                       Quantity unit, double number) {
  kv_json::Object change;
  change.insert("parts",
                kv_json::Value(kv_json::Array{kv_json::Value(context.part_change(
                    component, "value", kv_json::Value(value_with_rating(value, unit, number))))}));
  return ChangesFix{"Rate it " + kv_model::format_si(number, unit), std::move(change)};
}

std::optional<Finding> check_rating_range(const ErcContext& context, std::size_t component,
                                          std::size_t a, std::size_t b, double rating,
                                          RatingSource source, bool capacitor) {
  const ErcContext& ctx = context;
  const auto excess =
      range_excess(ctx, a, b, range_ends(ctx, a), range_ends(ctx, b), rating, capacitor);
  if (!excess) return std::nullopt;
  const double w = excess->width;
  const std::size_t named = excess->named;
  const auto text = ctx.net_highest(named);
  if (!text) return std::nullopt;
  const double want = capacitor ? snap_to_series(1.1 * w, CAPACITOR_VOLTAGES)
                                : snap_to_series(1.1 * w, FUSE_VOLTAGES);
  const ExpandedPart& comp = ctx.expansion.components[component];
  Finding f = Finding::make("erc.rating.voltage.range", comp.path, Severity::warning,
                            std::string(capacitor ? "Capacitor" : "Fuse") + " " +
                                quoted(comp.path) + " is rated " + volts(rating) + " (" +
                                std::string(rating_source_words(source)) + "), but " + text->text +
                                ": it would fail there; use one rated at least " + volts(want))
                  .with_part(comp.path)
                  .with_net(ctx.netlist.nets[named].name);
  if (is_generic_rated(comp)) {
    ChangesFix fix = rate_it_fix(ctx, component, *comp.parsed, Quantity::Voltage, want);
    return std::move(f).with_changes(std::move(fix.label), std::move(fix.changes));
  }
  return std::move(f).with_prompt("Replace " + quoted(comp.path) + " with one rated at least " +
                                  volts(want) + ".");
}

Fix inductor_rating_fix(const ErcContext& context, std::size_t inductor, const ParsedValue* value,
                        bool generic, std::size_t regulator, double recommended) {
  if (generic && value)
    return rate_it_fix(context, inductor, *value, Quantity::Current, recommended);
  return PromptFix{"Use an inductor for " + quoted(context.expansion.components[regulator].path) +
                   " whose saturation current is at least " + amps(recommended) + "."};
}

std::optional<std::pair<RatingSource, double>> ErcContext::part_rating(std::size_t component,
                                                                       Quantity unit) const {
  const ExpandedPart& comp = expansion.components[component];
  if (comp.parsed) {
    if (auto r = rating_in(*comp.parsed, unit)) return std::pair{RatingSource::Value, *r};
    if (component < bom_choices.size() && bom_choices[component].value) {
      auto bought = kv_model::parse_value(*bom_choices[component].value, comp.parsed->quantity);
      if (bought) {
        if (auto r = rating_in(*bought, unit)) return std::pair{RatingSource::BoughtPart, *r};
      }
    }
  }
  if (comp.library_part && comp.library_part->part.ratings) {
    const kv_library::Ratings& r = *comp.library_part->part.ratings;
    const auto& v = unit == Quantity::Current   ? r.current
                    : unit == Quantity::Voltage ? r.voltage
                                                : std::optional<double>();
    if (v) return std::pair{RatingSource::Datasheet, *v};
  }
  return std::nullopt;
}

void check_ratings(const ErcContext& context, Findings& findings) {
  // The index lists the fitted two-pin capacitors and fuses in component
  // order, so the other parts, most of a design, are not read here; of a
  // listed part, fitted on a package of two pins, only its two nets are
  // left to ask.
  const std::optional<std::size_t>* const terminal_net = context.netlist.terminal_net.data();
  const std::size_t terminal_count = context.netlist.terminal_net.size();
  LastVolts last;
  for (const std::size_t c : context.index().rated) {
    const ExpandedPart& comp = context.expansion.components[c];
    // Pins past the netlist's terminals are on no net, as pin_net answers.
    if (comp.first_terminal + 1 >= terminal_count) continue;
    const std::optional<std::size_t>* const nets = terminal_net + comp.first_terminal;
    if (nets[0] && nets[1]) check_voltage(context, c, is_capacitor_value(comp), last, findings);
  }
  check_series_currents(context, findings);
  check_connector_currents(context, findings);
  check_usb_budget(context, findings);
  check_inductors(context, findings);
}

}  // namespace kv_circuit
