#include "kv-circuit/erc/lint.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-circuit/erc/context.hpp"
#include "kv-circuit/erc/index.hpp"
#include "kv-circuit/erc/queries.hpp"
#include "kv-circuit/erc/shared.hpp"
#include "kv-circuit/erc/tvs.hpp"
#include "kv-circuit/text.hpp"
#include "kv-json/value.hpp"
#include "kv-model/values.hpp"

namespace kv_circuit {

bool names_inductive_load(std::string_view text) {
  static constexpr std::array<std::string_view, 7> words{"FAN",   "PUMP",   "COIL",    "MOTOR",
                                                         "VALVE", "MAGNET", "SOLENOID"};
  auto upper = [](char ch) {
    return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
  };
  auto letter = [&](char ch) {
    const char u = upper(ch);
    return u >= 'A' && u <= 'Z';
  };
  // Each run is compared in place, letter by letter as capitals: no copy is made.
  auto is_word = [&](std::string_view run) {
    return std::ranges::any_of(words, [&](std::string_view w) {
      if (w.size() != run.size()) return false;
      for (std::size_t i = 0; i < w.size(); ++i) {
        if (upper(run[i]) != w[i]) return false;
      }
      return true;
    });
  };
  for (std::size_t i = 0; i < text.size();) {
    if (!letter(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < text.size() && letter(text[end])) ++end;
    if (is_word(text.substr(i, end - i))) return true;
    i = end;
  }
  return false;
}

namespace {

using kv_library::Category;
using kv_library::ElectricalType;
using kv_library::PowerKind;
using kv_model::Quantity;

std::string tick(std::string_view s) {
  return "`" + std::string(s) + "`";
}
std::string volts(double v) {
  return kv_model::format_si(v, Quantity::Voltage);
}

// The texts joined into one string, sized once with room for the full stop
// a finding's message is closed with: a message of many parts otherwise
// grows, and copies itself, part by part.
std::string joined(std::initializer_list<std::string_view> parts) {
  std::size_t size = 1;
  for (std::string_view p : parts) size += p.size();
  std::string out;
  out.reserve(size);
  for (std::string_view p : parts) out += p;
  return out;
}

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::optional<std::size_t> net_of(const ErcContext& ctx, std::size_t c, std::size_t pin) {
  return pin_net(ctx.expansion, ctx.netlist, c, pin);
}

bool powered(const ErcContext& ctx, std::size_t n) {
  return !ctx.power.ground[n] && ctx.power.voltage[n] && *ctx.power.voltage[n] > 0;
}

Category category(const ExpandedPart& part) {
  return part.library_part->part.category;
}

bool is_capacitor(const ExpandedPart& part) {
  return part.parsed && part.parsed->quantity == Quantity::Capacitance && part.pins().size() == 2;
}

// The rules ask after one- to four-letter names ("1", "A", "K", "VBUS") on
// parts of a few pins: compared letter by letter in place, with no call to
// compare the bytes.
inline std::optional<std::size_t> first_pin_named(const ExpandedPart& part, std::string_view name) {
  const auto pins = part.pins();
  for (std::size_t i = 0; i < pins.size(); ++i) {
    const std::string& pin = pins[i].name;
    if (pin.size() != name.size()) continue;
    std::size_t k = 0;
    while (k < name.size() && pin[k] == name[k]) ++k;
    if (k == name.size()) return i;
  }
  return std::nullopt;
}

bool type_is(const ErcInterface& rec, std::string_view id) {
  return rec.type != nullptr && rec.type->id == id;
}

std::vector<std::size_t> signal_nets(const ErcContext& ctx, std::size_t component,
                                     const SignalPins* pins) {
  if (pins == nullptr) return {};
  return collect_sorted_bus_nets(ctx, component, *pins);
}

bool has_polarized_capacitor_symbol(const ExpandedPart& part) {
  if (part.library_part == nullptr) return false;
  const kv_library::Part& lp = part.library_part->part;
  if (part.package != nullptr) {
    for (const kv_library::Package& pkg : lp.packages) {
      if (pkg.name == part.package->name && pkg.symbol && pkg.symbol->standard) {
        return *pkg.symbol->standard == kv_library::StandardSymbol::capacitor_polarized;
      }
    }
  }
  return lp.symbol.standard == kv_library::StandardSymbol::capacitor_polarized;
}

// Rules 1 and 2.
void check_leds(const ErcContext& ctx, const ErcIndex& parts, Findings& findings) {
  const Expansion& ex = ctx.expansion;
  for (const std::size_t c : parts.leds) {
    const ExpandedPart& led = ex.components[c];
    auto a = first_pin_named(led, "A");
    auto k = first_pin_named(led, "K");
    if (!a || !k) continue;
    auto anode = net_of(ctx, c, *a);
    auto cathode = net_of(ctx, c, *k);
    if (!anode || !cathode) continue;
    const auto va = ctx.power.voltage[*anode];
    const auto vk = ctx.power.voltage[*cathode];
    if (ctx.power.ground[*anode] || (va && vk && *vk > *va + 0.5)) {
      findings.push(Finding::make("erc.lint.led-polarity", led.path, Severity::error,
                                  "LED " + tick(led.path) + " is turned around: its anode is on " +
                                      tick(ctx.netlist.nets[*anode].name) + " and its cathode on " +
                                      tick(ctx.netlist.nets[*cathode].name) +
                                      "; current flows from anode (A) to cathode (K)")
                        .with_part(led.path)
                        .with_prompt("Swap the A and K connections of " + tick(led.path) + "."));
      continue;
    }
    bool limited = false;
    for (std::size_t net : {*anode, *cathode}) {
      for (const auto& [m, mp] : ctx.netlist.nets[net].members) {
        const ExpandedPart& other = ex.components[m];
        if (m == c || !other.fitted()) continue;
        if (other.is_series_resistor() || other.pins()[mp].led_current) {
          limited = true;
          break;
        }
      }
      if (limited) break;
    }
    if (limited) continue;
    findings.push(
        Finding::make("erc.lint.led-resistor", led.path, Severity::warning,
                      "LED " + tick(led.path) +
                          " has no series resistor, so nothing limits its current: put one in "
                          "series (about 1 k\u03a9 from 3.3 V for a few mA; R = (V \u2212 Vf) "
                          "\u00f7 I)")
            .with_part(led.path)
            .with_prompt("Put a current-limiting resistor in series with " + tick(led.path) + "."));
  }
}

// A USB 2.0 record with its data and VBUS pins, each the first signal of
// that name as ErcInterface::signal_pins finds it: three rules ask each
// record for them, some twice, and every asking compares the record's
// signal names one by one.
struct UsbRecord {
  const ErcInterface* rec;
  const SignalPins* dp = nullptr;
  const SignalPins* dm = nullptr;
  const SignalPins* vbus = nullptr;
};

UsbRecord usb_record(const ErcInterface& rec) {
  UsbRecord out{&rec};
  // The three names differ, so a signal is at most one of them, and the
  // first of each name is kept, as signal_pins returns it. The names are
  // told apart by their letters in place: most signals are none of them.
  for (const ErcSignal& s : rec.signals) {
    const std::string& name = s.name;
    const SignalPins** slot = nullptr;
    if (name.size() == 2 && name[0] == 'D') {
      slot = name[1] == 'P' ? &out.dp : name[1] == 'M' ? &out.dm : nullptr;
    } else if (name.size() == 4 && name == "VBUS") {
      slot = &out.vbus;
    }
    if (slot != nullptr && *slot == nullptr) *slot = &s.pins;
  }
  return out;
}

bool usb_data_lines_shorted(const ErcContext& ctx, const UsbRecord& usb) {
  const SignalPins* dp = usb.dp;
  const SignalPins* dm = usb.dm;
  if (dp == nullptr || dm == nullptr || dp->empty() || dm->empty()) return false;
  auto a = net_of(ctx, usb.rec->component, dp->front());
  auto b = net_of(ctx, usb.rec->component, dm->front());
  return a && b && *a == *b;
}

// The interface records the rules ask after, in record order: USB 2.0, CAN,
// and the data records (neither power nor ground).
struct LintRecords {
  std::vector<UsbRecord> usb;
  std::vector<const ErcInterface*> can, data;
};

LintRecords lint_records(const std::vector<ErcInterface>& records) {
  enum class Kind : std::uint8_t { other, usb, can, power };
  // Each type's kind, read once: a design's records take turns among a few
  // types, so a run of one type is short but the types are few.
  std::vector<std::pair<const kv_library::InterfaceType*, Kind>> kinds;
  auto kind_of = [&](const ErcInterface& rec) {
    for (const auto& [type, kind] : kinds) {
      if (type == rec.type) return kind;
    }
    const Kind kind = type_is(rec, "usb2")                              ? Kind::usb
                      : type_is(rec, "can-bus")                         ? Kind::can
                      : type_is(rec, "power") || type_is(rec, "ground") ? Kind::power
                                                                        : Kind::other;
    kinds.emplace_back(rec.type, kind);
    return kind;
  };
  LintRecords out;
  // Nearly every record is a data record: its list is sized once.
  out.data.reserve(records.size());
  for (const ErcInterface& rec : records) {
    const Kind kind = kind_of(rec);
    if (kind == Kind::usb) out.usb.push_back(usb_record(rec));
    if (kind == Kind::can) out.can.push_back(&rec);
    if (kind != Kind::power) out.data.push_back(&rec);
  }
  return out;
}

// The nets of every connected pin of every "can-bus" interface, ascending
// and each once: gathered in one list and sorted at the end rather than a
// node per net, and looked up by halving.
std::vector<std::size_t> can_bus_nets(const ErcContext& ctx, const LintRecords& records) {
  std::vector<std::size_t> out;
  for (const ErcInterface* r : records.can) {
    const ErcInterface& rec = *r;
    for (const auto& [signal, pins] : rec.signals) {
      for_each_pin_net(ctx, rec.component, pins, [&](std::size_t n) { out.push_back(n); });
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool on_can(const std::vector<std::size_t>& can, std::size_t net) {
  return std::binary_search(can.begin(), can.end(), net);
}

// Rules 3 and 4.
void check_tvs(const ErcContext& ctx, const ErcIndex& parts, const std::vector<std::size_t>& can,
               Findings& findings) {
  const Expansion& ex = ctx.expansion;
  auto rail = [&](std::optional<std::size_t> n) -> std::optional<double> {
    if (!n) return std::nullopt;
    if (ctx.power.ground[*n]) return 0.0;
    if (powered(ctx, *n)) return ctx.power.voltage[*n];
    return std::nullopt;
  };
  // Most parts are plainly no suppressor, and the index lists the others.
  for (const std::size_t c : parts.suppressors) {
    const ExpandedPart& part = ex.components[c];
    const std::vector<TvsProfile>& profiles = ctx.tvs_profiles(c);
    if (profiles.empty()) continue;
    bool reported = false;
    for (const TvsProfile& t : profiles) {
      std::optional<double> reference;
      for (std::size_t p : t.to) {
        if ((reference = rail(net_of(ctx, c, p)))) break;
      }
      if (!reference) continue;
      for (std::size_t p : t.pins) {
        const auto net = net_of(ctx, c, p);
        const auto v = rail(net);
        if (!v) continue;
        const double diff = *v - *reference;
        std::optional<double> standoff;
        if (diff >= 0) {
          standoff = t.standoff;
        } else if (t.bidirectional) {
          standoff = t.reverse_standoff;
        }
        if (!standoff || !(std::abs(diff) > *standoff + 1e-6)) continue;
        findings.push(Finding::make("erc.lint.tvs-rail", part.path, Severity::error,
                                    "TVS " + tick(part.path) + " stands off only " +
                                        volts(*standoff) + ", but it sits on " +
                                        tick(ctx.netlist.nets[*net].name) + " at " +
                                        volts(std::abs(diff)) +
                                        ": it would conduct all the time; use one rated above "
                                        "the rail")
                          .with_part(part.path)
                          .with_prompt("Use a TVS for " + tick(part.path) +
                                       " whose stand-off voltage is above the rail."));
        reported = true;
        break;
      }
      if (reported) break;
    }
    if (reported || can.empty()) continue;
    const TvsProfile* deciding = nullptr;
    std::size_t can_net = 0;
    for (const TvsProfile& t : profiles) {
      for (std::size_t p : t.pins) {
        auto n = net_of(ctx, c, p);
        if (n && on_can(can, *n)) {
          deciding = &t;
          can_net = *n;
          break;
        }
      }
      if (deciding != nullptr) break;
    }
    if (deciding == nullptr) continue;
    double standoff = deciding->standoff;
    if (deciding->bidirectional) {
      const double r = deciding->reverse_standoff;
      if (std::isnan(standoff)) {
        standoff = r;
      } else if (!std::isnan(r)) {
        standoff = std::min(standoff, r);
      }
    }
    if (!(standoff < 23.99)) continue;
    findings.push(Finding::make("erc.lint.can-tvs", part.path, Severity::warning,
                                "TVS " + tick(part.path) + " on " +
                                    tick(ctx.netlist.nets[can_net].name) + " stands off " +
                                    volts(standoff) +
                                    ": CAN lines can sit at \u00b124 V (truck and industrial "
                                    "buses), so use a CAN-rated part with at least 24 V stand-off "
                                    "(PESD2CAN, NUP2105L, ESD2CANFD24)")
                      .with_part(part.path)
                      .with_prompt("Use a 24 V CAN-rated TVS for " + tick(part.path) + "."));
  }
}

// Rule 5.
void check_connector_esd(const ErcContext& ctx, const LintRecords& records,
                         const std::vector<std::size_t>& can, Findings& findings) {
  const Expansion& ex = ctx.expansion;
  const ErcIndex& index = ctx.index();
  // The CAN and USB data nets, ascending and each once.
  std::vector<std::size_t> candidates = can;
  for (const UsbRecord& usb : records.usb) {
    for (const SignalPins* pins : {usb.dp, usb.dm}) {
      if (pins == nullptr) continue;
      for_each_pin_net(ctx, usb.rec->component, *pins,
                       [&](std::size_t n) { candidates.push_back(n); });
    }
  }
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  std::map<std::size_t, std::vector<std::size_t>> lists;
  for (std::size_t n : candidates) {
    const auto& members = ctx.netlist.nets[n].members;
    // A part the index marks plainly no suppressor has no TVS reading: it
    // is passed over without asking for one.
    const bool protected_net = std::ranges::any_of(members, [&](const auto& m) {
      const ExpandedPart& p = ex.components[m.first];
      return p.fitted() && (category(p) == Category::protection ||
                            (!index.no_tvs[m.first] && ctx.is_rated_tvs(m.first).has_value()));
    });
    if (protected_net) continue;
    for (const auto& [m, mp] : members) {
      const ExpandedPart& p = ex.components[m];
      if (!p.fitted() || category(p) != Category::connector) continue;
      auto& list = lists[m];
      if (std::ranges::find(list, n) == list.end()) list.push_back(n);
    }
  }
  for (const auto& [c, nets] : lists) {
    std::vector<std::string> names;
    for (std::size_t n : nets) names.push_back(ctx.netlist.nets[n].name);
    const std::string text = join_and_quoted(names, 4);
    const std::string& path = ex.components[c].path;
    findings.push(
        Finding::make("erc.lint.esd", path, Severity::info,
                      text + " reach connector " + tick(path) +
                          " without ESD protection: add a TVS or ESD array at the "
                          "connector (CAN-rated for CAN lines, low-capacitance for USB)")
            .with_part(path)
            .with_prompt("Add ESD protection for " + text + " next to " + tick(path) + "."));
  }
}

// Rules 6 to 8.
void check_usb(const ErcContext& ctx, const LintRecords& records, Findings& findings) {
  const Expansion& ex = ctx.expansion;
  // The resistors from a net to the nets the test passes, in link order, as
  // ErcContext::resistors_to finds them: walked in place, the cheap tests
  // of the far net before the part's, with no list made per net (the lines
  // are asked once each).
  auto each_resistor = [&](std::size_t net, auto&& test, auto&& visit) {
    each_two_pin_link(ctx, net, [&](std::size_t part, const std::optional<std::size_t>& other) {
      if (!other || *other == net || !test(*other)) return;
      if (!ex.components[part].is_series_resistor()) return;
      visit(part, *other);
    });
  };
  auto supplied_rail = [&](std::size_t n) { return ctx.supplied_rail(n); };
  auto signal_net = [&](std::size_t n) { return !ctx.power.ground[n] && !ctx.supplied_rail(n); };
  // A line and the nets its series resistors lead to, kept from line to line.
  std::vector<std::size_t> nets;
  // The last VBUS capacitance written out: the connectors of a design's
  // repeated nodes carry the same.
  std::optional<std::pair<double, std::string>> last_farads;
  for (const UsbRecord& usb : records.usb) {
    const ErcInterface& rec = *usb.rec;
    const ExpandedPart& owner = ex.components[rec.component];
    if (rec.role == "device" && category(owner) == Category::mcu) {
      for (const SignalPins* pins : {usb.dp, usb.dm}) {
        if (pins == nullptr) continue;
        for (std::size_t pin : *pins) {
          auto line = net_of(ctx, rec.component, pin);
          if (!line) continue;
          nets.assign(1, *line);
          each_resistor(*line, signal_net,
                        [&](std::size_t, std::size_t far) { nets.push_back(far); });
          for (std::size_t n : nets) {
            each_resistor(n, supplied_rail, [&](std::size_t part, std::size_t far) {
              const ExpandedPart& res = ex.components[part];
              Finding f = Finding::make(
                  "erc.lint.usb-pull-up", res.path, Severity::warning,
                  tick(res.path) + " pulls " + tick(ctx.netlist.nets[n].name) + " up to " +
                      tick(ctx.netlist.nets[far].name) + ", but " + tick(owner.path) + " (" +
                      owner.library_part->part.name +
                      ") has its USB pull-up built in: remove it, or enumeration will misbehave");
              f = std::move(f).with_part(res.path);
              kv_json::Object record;
              if (res.block) {
                kv_json::Array parts;
                parts.emplace_back(ctx.part_change(part, "dnp", kv_json::Value(true)));
                record.insert("parts", kv_json::Value(std::move(parts)));
                f = std::move(f).with_changes_str("Leave it unfitted", std::move(record));
              } else {
                kv_json::Array remove;
                remove.emplace_back(res.path);
                record.insert("removeParts", kv_json::Value(std::move(remove)));
                f = std::move(f).with_changes_str("Remove it", std::move(record));
              }
              findings.push(std::move(f));
            });
          }
          if (nets.size() > 1) {
            for (const auto& [m, mp] : ctx.netlist.nets[*line].members) {
              const ExpandedPart& esd = ex.components[m];
              if (!esd.fitted() || category(esd) != Category::protection) continue;
              findings.push(Finding::make("erc.lint.usb-esd", esd.path, Severity::warning,
                                          "ESD part " + tick(esd.path) + " is on " +
                                              tick(ctx.netlist.nets[*line].name) +
                                              ", between the series resistor and " +
                                              tick(owner.path) +
                                              ": put it at the connector, ahead of the resistors")
                                .with_part(esd.path)
                                .with_prompt("Move " + tick(esd.path) +
                                             " to the connector side of the USB series "
                                             "resistors."));
            }
          }
        }
      }
    } else if (rec.role == "connector" && category(owner) == Category::connector) {
      const SignalPins* vbus = usb.vbus;
      if (vbus == nullptr || vbus->empty()) continue;
      auto v = net_of(ctx, rec.component, vbus->front());
      if (!v) continue;
      const bool switched = std::ranges::any_of(ctx.power.regulators, [&](const RegulatorInfo& r) {
        if (r.output != *v) return false;
        const ExpandedPart& p = ex.components[r.component];
        if (p.library_part == nullptr) return false;
        return std::ranges::any_of(p.library_part->part.power, [](const kv_library::PowerSpec& e) {
          return e.kind == PowerKind::output && !e.source.empty() && !e.regulator;
        });
      });
      if (switched || usb_data_lines_shorted(ctx, usb)) continue;
      double total = 0;
      for (const TwoPinLink& l : ctx.two_pin_links(*v)) {
        const ExpandedPart& p = ex.components[l.part];
        if (is_capacitor(p) && l.other && ctx.power.ground[*l.other]) total += p.parsed->value;
      }
      if (total > 1.001e-05) {
        const std::string& name = ctx.netlist.nets[*v].name;
        if (!last_farads || last_farads->first != total) {
          last_farads.emplace(total, kv_model::format_si(total, Quantity::Capacitance));
        }
        const std::string& farads = last_farads->second;
        // Made where the list keeps it, its place and prompt written in: the
        // connectors of repeated nodes each report, and a finding handed
        // over is moved at every step.
        if (Finding* f =
                findings.add("erc.lint.vbus-capacitance", ctx.net_subject(*v), Severity::warning,
                             joined({"`", name, "` carries ", farads,
                                     " of capacitance straight on VBUS of `", owner.path,
                                     "`: USB allows at most 10 \u00b5F before the device is "
                                     "configured; move the rest behind a load switch or "
                                     "regulator"}))) {
          f->places.emplace_back().net.emplace(name);
          f->fix = PromptFix{joined({"Keep the capacitance on `", name, "` within 10 \u00b5F."})};
        }
      }
    }
  }
}

// Rules 9 and 10.
void check_contacts(const ErcContext& ctx, const ErcIndex& parts, Findings& findings) {
  const Expansion& ex = ctx.expansion;
  // Each pin list's names held by two pins or more, in byte order, each with
  // its pins in package order, and its sideband pins (named SBU...) in
  // package order. Connectors of one package share their list, so it is
  // read once for all of them.
  using Shared = std::vector<std::pair<std::string_view, std::vector<std::size_t>>>;
  struct Contacts {
    Shared shared;
    std::vector<std::size_t> sideband;
  };
  std::map<std::pair<const kv_library::Pin*, std::size_t>, Contacts> contacts;
  std::vector<std::pair<std::string_view, std::size_t>> named;
  auto contacts_of = [&](std::span<const kv_library::Pin> pins) -> const Contacts& {
    auto [at, added] = contacts.try_emplace({pins.data(), pins.size()});
    if (!added) return at->second;
    for (std::size_t p = 0; p < pins.size(); ++p) {
      if (pins[p].name.size() >= 3 && pins[p].name.starts_with("SBU")) {
        at->second.sideband.push_back(p);
      }
    }
    named.clear();
    for (std::size_t p = 0; p < pins.size(); ++p) named.emplace_back(pins[p].name, p);
    std::sort(named.begin(), named.end());
    for (std::size_t first = 0, end = 0; first < named.size(); first = end) {
      end = first + 1;
      while (end < named.size() && named[end].first == named[first].first) ++end;
      if (end - first < 2) continue;
      auto& [name, group] =
          at->second.shared.emplace_back(named[first].first, std::vector<std::size_t>{});
      for (std::size_t k = first; k < end; ++k) group.push_back(named[k].second);
    }
    return at->second;
  };
  // Whether a fitted part's pin reaches another part depends on its net
  // alone: the net holds a fitted member besides the pin. Read once per net,
  // as a connector's namesakes share their nets (its grounds and VBUS pins).
  std::vector<std::int8_t> reached;  // per net: unread, no or yes
  auto reaches = [&](std::size_t c, std::size_t p, std::size_t n) {
    if (reached.empty()) reached.assign(ctx.netlist.nets.size(), -1);
    if (reached[n] < 0) reached[n] = ctx.pin_reaches_other_part(c, p) ? 1 : 0;
    return reached[n] != 0;
  };
  for (const std::size_t c : parts.connectors) {
    const ExpandedPart& part = ex.components[c];
    const auto pins = part.pins();
    for (const auto& [shared_name, group] : contacts_of(pins).shared) {
      // Each pin's state: its net when it reaches another part, else none.
      // The group is split when two states differ; the open pins are named
      // only then.
      auto state_of = [&](std::size_t p) -> std::optional<std::size_t> {
        auto n = net_of(ctx, c, p);
        if (n && reaches(c, p, *n)) return n;
        return std::nullopt;
      };
      const std::optional<std::size_t> lead = state_of(group.front());
      bool split = false;
      for (std::size_t k = 1; k < group.size() && !split; ++k) split = state_of(group[k]) != lead;
      if (!split) continue;
      const std::string name(shared_name);
      std::vector<std::string> open;
      for (std::size_t p : group) {
        if (!state_of(p)) open.push_back("#" + pins[p].number);
      }
      const std::string problem =
          open.empty() ? "they're on different nets" : join_and(open, 4) + " isn't connected";
      findings.push(Finding::make("erc.lint.split-pins", part.path + "." + name, Severity::warning,
                                  tick(part.path) + " has " + std::to_string(group.size()) +
                                      " contacts named " + name + ", but " + problem +
                                      ": connect them all to one net (" +
                                      tick(part.path + "." + name) +
                                      " names them all), or a reversible plug works one way up "
                                      "only")
                        .with_part(part.path)
                        .with_prompt("Connect every " + name + " contact of " + tick(part.path) +
                                     " to the same net."));
    }
  }
  for (const std::size_t c : parts.connectors) {
    const ExpandedPart& part = ex.components[c];
    const auto pins = part.pins();
    std::vector<std::string> texts;
    std::vector<std::pair<std::size_t, std::size_t>> wired;
    for (const std::size_t p : contacts_of(pins).sideband) {
      auto n = net_of(ctx, c, p);
      if (!n || !ctx.pin_reaches_other_part(c, p)) continue;
      texts.push_back(pins[p].name + " is on " + tick(ctx.netlist.nets[*n].name));
      wired.emplace_back(p, *n);
    }
    if (wired.empty()) continue;
    Finding f = Finding::make("erc.lint.usb-sbu", part.path, Severity::warning,
                              tick(part.path) + " has its USB-C sideband pins wired (" +
                                  join_and(texts, 2) +
                                  "): SBU carries alternate modes such as DisplayPort, and a USB "
                                  "2.0 board leaves both open");
    for (const auto& [p, n] : wired) {
      f = std::move(f).with_pin(part.path, part.pin_ref(p), ctx.netlist.nets[n].name);
    }
    findings.push(std::move(f).with_prompt("Take SBU1 and SBU2 of " + tick(part.path) +
                                           " off their nets and mark them `nc`, unless the board "
                                           "uses a USB-C alternate mode."));
  }
}

std::optional<double> net_volts_or_level(const ErcContext& ctx, std::size_t n) {
  if (ctx.power.voltage[n]) return ctx.power.voltage[n];
  return ctx.power.levels[n];
}

const DesignNetRecord* design_net_listing(const ErcContext& ctx, std::size_t net,
                                          std::string_view pin) {
  for (const DesignNetRecord& d : ctx.netlist.design_nets) {
    if (d.net == net && std::ranges::find(d.refs, pin) != d.refs.end()) return &d;
  }
  return nullptr;
}

kv_json::Value swapped_net_entry(const DesignNetRecord& d, std::string_view from,
                                 std::string_view to) {
  kv_json::Object entry;
  entry.insert("name", kv_json::Value(d.name));
  kv_json::Array pins;
  for (const std::string& r : d.refs) pins.emplace_back(r == from ? std::string(to) : r);
  entry.insert("pins", kv_json::Value(std::move(pins)));
  return kv_json::Value(std::move(entry));
}

// Rule 11.
void check_cap_polarity(const ErcContext& ctx, const ErcIndex& parts, Findings& findings) {
  const Expansion& ex = ctx.expansion;
  // Whether each library part and package draws a polarized symbol, asked
  // first: the rule is for polarized parts alone, most capacitors are not,
  // and a build's capacitors share a few parts and packages.
  struct Drawn {
    const kv_library::LibraryPart* part;
    const kv_library::Resolved* package;
    bool polarized;
  };
  std::vector<Drawn> drawn;
  auto polarized = [&](const ExpandedPart& cap) {
    for (const Drawn& d : drawn) {
      if (d.part == cap.library_part && d.package == cap.package) return d.polarized;
    }
    drawn.push_back({cap.library_part, cap.package, has_polarized_capacitor_symbol(cap)});
    return drawn.back().polarized;
  };
  for (const std::size_t c : parts.capacitors) {
    const ExpandedPart& cap = ex.components[c];
    if (!polarized(cap)) continue;
    auto plus = first_pin_named(cap, "1");
    if (!plus) continue;
    const std::size_t minus = 1 - *plus;
    auto np = net_of(ctx, c, *plus);
    auto nm = net_of(ctx, c, minus);
    if (!np || !nm) continue;
    auto vp = net_volts_or_level(ctx, *np);
    auto vm = net_volts_or_level(ctx, *nm);
    if (!vp || !vm || !(*vm > *vp + 0.5)) continue;
    const std::string& name_p = ctx.netlist.nets[*np].name;
    const std::string& name_m = ctx.netlist.nets[*nm].name;
    Finding f =
        Finding::make("erc.lint.cap-polarity", cap.path, Severity::error,
                      "Polarized capacitor " + tick(cap.path) +
                          " is turned around: its + (pin 1) " + "is on " + tick(name_p) + " (" +
                          volts(*vp) + ") and its \u2212 on " + tick(name_m) + " (" + volts(*vm) +
                          "); reverse-biased, an electrolytic vents and a tantalum shorts at "
                          "power-up")
            .with_pin(cap.path, cap.pin_ref(*plus), name_p)
            .with_pin(cap.path, cap.pin_ref(minus), name_m);
    const std::string p = ctx.pin_name(c, *plus);
    const std::string m = ctx.pin_name(c, minus);
    const DesignNetRecord* dp = design_net_listing(ctx, *np, p);
    const DesignNetRecord* dm = design_net_listing(ctx, *nm, m);
    if (dp != nullptr && dm != nullptr && dp->name != dm->name) {
      kv_json::Array nets;
      nets.push_back(swapped_net_entry(*dp, p, m));
      nets.push_back(swapped_net_entry(*dm, m, p));
      kv_json::Object record;
      record.insert("nets", kv_json::Value(std::move(nets)));
      f = std::move(f).with_changes("Turn " + tick(cap.path) + " around", std::move(record));
    } else {
      f = std::move(f).with_prompt("Turn " + tick(cap.path) + " around: pin 1 (+) to " +
                                   tick(name_m) + ", pin 2 to " + tick(name_p) + ".");
    }
    findings.push(std::move(f));
  }
}

bool supplied(const ErcContext& ctx, std::size_t n) {
  if (ctx.power.ground[n]) return false;
  if (powered(ctx, n)) return true;
  return ctx.power.name_voltage[n] && *ctx.power.name_voltage[n] > 0;
}

bool fed_through(const ErcContext& ctx, std::size_t x, std::size_t y) {
  const SupplySource& s = ctx.power.supply[x];
  return s.kind == SupplySource::Kind::through && s.a == y;
}

enum class FlybackState : std::uint8_t { protected_, reversed, missing };

bool snubber_member(const ExpandedPart& p) {
  return p.fitted() && (p.is_series_resistor() || is_capacitor(p));
}

FlybackState flyback_across(const ErcContext& ctx, std::size_t w, std::size_t s) {
  const Expansion& ex = ctx.expansion;
  const auto& links = ctx.two_pin_links(w);
  bool reversed = false;
  for (const TwoPinLink& l : links) {
    if (l.other != s) continue;
    const ExpandedPart& p = ex.components[l.part];
    if (first_pin_named(p, "K") && first_pin_named(p, "A")) {
      if (p.pins()[l.pin].name == "A") return FlybackState::protected_;
      if (p.pins()[l.pin].name == "K") reversed = true;
    } else if (category(p) == Category::discrete || category(p) == Category::protection) {
      return FlybackState::protected_;
    }
  }
  for (const TwoPinLink& b : links) {
    if (!b.other || !snubber_member(ex.components[b.part])) continue;
    for (const TwoPinLink& c : ctx.two_pin_links(*b.other)) {
      if (c.part == b.part || c.other != s || !snubber_member(ex.components[c.part])) continue;
      if (ex.components[b.part].is_series_resistor() !=
          ex.components[c.part].is_series_resistor()) {
        return FlybackState::protected_;
      }
    }
  }
  return reversed ? FlybackState::reversed : FlybackState::missing;
}

bool switched_by_transistor(const ErcContext& ctx, std::size_t w, std::size_t except) {
  // Only a discrete part can be a transistor: its category is read first,
  // in place, and the others are passed over without a call.
  return std::ranges::any_of(ctx.netlist.nets[w].members, [&](const auto& m) {
    if (m.first == except) return false;
    const ExpandedPart& p = ctx.expansion.components[m.first];
    return p.fitted() && category(p) == Category::discrete && ctx.is_transistor(m.first);
  });
}

kv_json::Object add_flyback_diode(const ErcContext& ctx, const ExpandedPart& part,
                                  std::string_view diode, const std::string& supply_pin,
                                  const std::string& switched_pin) {
  const auto slash = part.path.rfind('/');
  const std::string segment = slash == std::string::npos ? part.path : part.path.substr(slash + 1);
  const std::string id = ctx.unique_part_name("d_" + segment + "_flyback");
  kv_json::Object diode_entry;
  diode_entry.insert("id", kv_json::Value(id));
  diode_entry.insert("part", kv_json::Value(std::string(diode)));
  diode_entry.insert("name", kv_json::Value("Flyback diode"));
  kv_json::Array parts;
  parts.emplace_back(std::move(diode_entry));
  auto connect = [](std::string a, std::string b) {
    kv_json::Object o;
    kv_json::Array pair;
    pair.emplace_back(std::move(a));
    pair.emplace_back(std::move(b));
    o.insert("connect", kv_json::Value(std::move(pair)));
    return kv_json::Value(std::move(o));
  };
  kv_json::Array nets;
  nets.push_back(connect(id + ".K", supply_pin));
  nets.push_back(connect(id + ".A", switched_pin));
  kv_json::Object record;
  record.insert("parts", kv_json::Value(std::move(parts)));
  record.insert("nets", kv_json::Value(std::move(nets)));
  return record;
}

Finding reversed_flyback(const std::string& path, const std::string& subject_text,
                         const std::string& w, const std::string& s) {
  return Finding::make("erc.lint.flyback", path, Severity::error,
                       "The diode across " + subject_text +
                           " is turned around: its cathode is on "
                           "the switched end " +
                           tick(w) + ", so it shorts " + tick(s) +
                           " whenever the transistor turns on; put its cathode on " + tick(s))
      .with_part(path)
      .with_prompt("Turn the flyback diode across " + tick(path) + " around: cathode to " +
                   tick(s) + ".");
}

// Rules 12 and 13.
void check_flyback(const ErcContext& ctx, const ErcIndex& parts, Findings& findings) {
  const Expansion& ex = ctx.expansion;
  for (const std::size_t c : parts.coils) {
    const ExpandedPart& part = ex.components[c];
    const kv_library::Part& lp = part.library_part->part;
    const std::string_view reference = lp.reference;
    const bool relay = reference == "K";
    const bool buzzer =
        reference == "BZ" && std::ranges::any_of(lp.keywords, [](const std::string& k) {
          std::string lower(k);
          for (char& ch : lower) {
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
          }
          return lower.find("magnetic") != std::string::npos;
        });
    if (!relay && !buzzer) continue;
    const auto pins = part.pins();
    std::vector<std::size_t> coil;
    if (buzzer) {
      if (pins.size() != 2) continue;
      coil = {0, 1};
    } else {
      for (std::size_t p = 0; p < pins.size(); ++p) {
        const std::string name = upper_ascii(pins[p].name);
        if (name.size() > 3 && name.starts_with("COIL")) coil.push_back(p);
      }
      if (coil.size() != 2) {
        coil.clear();
        for (const kv_library::PowerSpec& e : lp.power) {
          if (e.kind != PowerKind::input) continue;
          for (std::size_t p : pins_named_by_refs(part, e.pins)) coil.push_back(p);
        }
        if (coil.size() != 2) continue;
      }
    }
    auto a = net_of(ctx, c, coil[0]);
    auto b = net_of(ctx, c, coil[1]);
    if (!a || !b) continue;
    std::size_t s = 0, w = 0, s_pin = 0, w_pin = 0;
    if (supplied(ctx, *a) && !fed_through(ctx, *a, *b) && !ctx.power.ground[*b] &&
        (!supplied(ctx, *b) || fed_through(ctx, *b, *a))) {
      s = *a, w = *b, s_pin = coil[0], w_pin = coil[1];
    } else if (supplied(ctx, *b) && !fed_through(ctx, *b, *a) && !ctx.power.ground[*a] &&
               (!supplied(ctx, *a) || fed_through(ctx, *a, *b))) {
      s = *b, w = *a, s_pin = coil[1], w_pin = coil[0];
    } else {
      continue;
    }
    if (!switched_by_transistor(ctx, w, ex.components.size())) continue;
    const std::string kind = relay ? "relay coil" : "magnetic buzzer";
    const std::string Kind = relay ? "Relay coil" : "Magnetic buzzer";
    const std::string& wn = ctx.netlist.nets[w].name;
    const std::string& sn = ctx.netlist.nets[s].name;
    switch (flyback_across(ctx, w, s)) {
      case FlybackState::protected_:
        break;
      case FlybackState::reversed:
        findings.push(reversed_flyback(part.path, kind + " " + tick(part.path), wn, sn));
        break;
      case FlybackState::missing: {
        double current = 0;
        for (const kv_library::PowerSpec& e : lp.power) {
          if (!e.current) continue;
          auto i = e.current->max ? e.current->max : e.current->typ;
          if (i) current = std::max(current, *i);
        }
        const char* diode = current > 0.15 ? "ss14" : "1n4148w";
        findings.push(
            Finding::make("erc.lint.flyback", part.path, Severity::error,
                          Kind + " " + tick(part.path) + " is switched by a transistor on " +
                              tick(wn) +
                              " with no flyback diode across it: when the transistor turns off, "
                              "the coil's energy spikes " +
                              tick(wn) + " far above " + tick(sn) +
                              " and breaks the transistor down; put a diode across the coil, "
                              "cathode to " +
                              tick(sn))
                .with_part(part.path)
                .with_changes_str("Add a flyback diode",
                                  add_flyback_diode(ctx, part, diode, ctx.pin_name(c, s_pin),
                                                    ctx.pin_name(c, w_pin))));
        break;
      }
    }
  }
  // A connector's connected pins, each with its net and whether the net is
  // ground, a live rail or neither (a possible switched end), read once per
  // pin rather than once per pair; kept from connector to connector.
  enum class End : std::uint8_t { ground, live, open };
  struct ConnectedPin {
    std::size_t pin, net;
    End end;
  };
  std::vector<ConnectedPin> connected;
  // Read through pointers taken once: the list's stores may alias the
  // tables, which would be read again pin after pin.
  const std::optional<std::size_t>* const terminal_net = ctx.netlist.terminal_net.data();
  const std::size_t terminals_end = ctx.netlist.terminal_net.size();
  const std::vector<bool>& ground = ctx.power.ground;
  const std::optional<double>* const voltage = ctx.power.voltage.data();
  const std::optional<double>* const name_voltage = ctx.power.name_voltage.data();
  for (const std::size_t c : parts.connectors) {
    const ExpandedPart& part = ex.components[c];
    // Read only for a connector that switches a rail: most are passed over first.
    std::optional<bool> names_load;
    connected.clear();
    std::size_t first_live = 0;
    bool any_live = false, any_open = false;
    // A pin past the netlist's terminals is on no net, as pin_net answers.
    const std::size_t first_terminal = part.first_terminal;
    for (std::size_t p = 0, pins_end = part.pins().size(); p < pins_end; ++p) {
      const std::size_t t = first_terminal + p;
      if (t >= terminals_end || !terminal_net[t]) continue;
      const std::size_t n = *terminal_net[t];
      End end = End::ground;
      if (!ground[n]) {
        const std::optional<double>& v = voltage[n];
        const std::optional<double>& named = name_voltage[n];
        end = (v && *v > 0) || (named && *named > 0) ? End::live : End::open;
      }
      if (end == End::live && !any_live) first_live = connected.size();
      any_live = any_live || end == End::live;
      any_open = any_open || end == End::open;
      connected.push_back({p, n, end});
    }
    // A switched end needs a live rail on another pin: most connectors
    // carry none, and no pair of their pins need be tried.
    if (!any_live || !any_open) continue;
    // The supply of every switched end: the first live pin, which is never
    // the end itself nor on its net, the end's net not being live.
    const ConnectedPin& supply = connected[first_live];
    for (const ConnectedPin& end : connected) {
      if (end.end != End::open) continue;
      const std::size_t p1 = end.pin, w = end.net;
      const std::size_t s = supply.net;
      if (!switched_by_transistor(ctx, w, c)) continue;
      const std::string& wn = ctx.netlist.nets[w].name;
      const std::string& sn = ctx.netlist.nets[s].name;
      if (!names_load) {
        names_load =
            (part.name && names_inductive_load(*part.name)) || names_inductive_load(part.path);
      }
      if (!*names_load && !names_inductive_load(wn) && !names_inductive_load(sn)) continue;
      switch (flyback_across(ctx, w, s)) {
        case FlybackState::protected_:
          break;
        case FlybackState::reversed:
          findings.push(reversed_flyback(part.path, tick(part.path), wn, sn));
          break;
        case FlybackState::missing:
          findings.push(
              Finding::make("erc.lint.flyback", part.path, Severity::warning,
                            tick(part.path) +
                                " looks like an inductive load (a motor, fan, pump or solenoid) "
                                "switched by a transistor on " +
                                tick(wn) +
                                " with no flyback diode across it: when the transistor turns off, "
                                "its current spikes " +
                                tick(wn) + " far above " + tick(sn) +
                                " and breaks the transistor down; put a diode across the "
                                "connector, cathode to " +
                                tick(sn))
                  .with_part(part.path)
                  .with_changes_str(
                      "Add a flyback diode",
                      add_flyback_diode(ctx, part, "ss34", ctx.pin_name(c, supply.pin),
                                        ctx.pin_name(c, p1))));
          break;
      }
      break;
    }
  }
}

struct Spread {
  std::vector<std::size_t> nets;
  bool fuse = false;
};

Spread spread_supply(const ErcContext& ctx, std::size_t start) {
  Spread out{{start}, false};
  std::set<std::size_t> seen{start};
  for (std::size_t i = 0; i < out.nets.size(); ++i) {
    const std::size_t n = out.nets[i];
    for (const std::size_t link : net_supply_links(ctx, n)) {
      const SupplyLink& l = ctx.power.links[link];
      if (l.kind != LinkKind::direct) continue;
      if (ctx.is_transistor(l.component)) continue;
      const std::size_t other = l.a == n ? l.b : l.a;
      if (ctx.power.ground[other] || seen.contains(other)) continue;
      seen.insert(other);
      out.nets.push_back(other);
      const ExpandedPart& p = ctx.expansion.components[l.component];
      if (p.library_part && p.library_part->part.reference == "F") out.fuse = true;
    }
  }
  return out;
}

bool polarity_sensitive(const ExpandedPart& part, std::size_t pin) {
  if (!part.fitted()) return false;
  const kv_library::Pin& p = part.pins()[pin];
  if (is_active_category(category(part)) && p.type == ElectricalType::power_in &&
      !is_ground_name(p.name)) {
    return true;
  }
  return is_capacitor(part) && has_polarized_capacitor_symbol(part);
}

bool shunt_diode_behind(const ErcContext& ctx, const Spread& spread) {
  for (std::size_t n : spread.nets) {
    for (const TwoPinLink& l : ctx.two_pin_links(n)) {
      const ExpandedPart& p = ctx.expansion.components[l.part];
      if (!first_pin_named(p, "K") || !first_pin_named(p, "A")) continue;
      if (p.pins()[l.pin].name == "K" && l.other && ctx.power.ground[*l.other]) return true;
    }
  }
  return false;
}

// Rule 14.
void check_reverse_polarity(const ErcContext& ctx, const LintRecords& records, Findings& findings) {
  const Expansion& ex = ctx.expansion;
  // Whether some interface signal other than power and ground is on the net:
  // asked only of the pins of a connector that feeds a net, which most
  // designs have few of, so the net's members are looked up among the
  // records (in component order) rather than every record's pins marked.
  auto on_data_net = [&](std::size_t net) {
    if (ctx.power.ground[net]) return false;
    const std::vector<const ErcInterface*>& data = records.data;
    for (const auto& [k, kp] : ctx.netlist.nets[net].members) {
      // A part whose library part declares no interface has no record.
      const ExpandedPart& part = ex.components[k];
      if (part.library_part == nullptr || part.library_part->part.interfaces.empty()) continue;
      auto at = std::ranges::lower_bound(data, k, {}, &ErcInterface::component);
      for (; at != data.end() && (*at)->component == k; ++at) {
        for (const auto& [signal, pins] : (*at)->signals) {
          if (std::ranges::find(pins, kp) != pins.end()) return true;
        }
      }
    }
    return false;
  };
  std::set<std::size_t> reported;
  std::vector<std::int8_t> carries_data;  // per component: unread, no or yes
  for (std::size_t n = 0, nets_end = ctx.netlist.nets.size(); n < nets_end; ++n) {
    const SupplySource& source = ctx.power.supply[n];
    if (source.kind != SupplySource::Kind::connector) continue;
    const std::size_t c = source.a;
    const ExpandedPart& conn = ex.components[c];
    if (conn.library_part == nullptr) continue;
    const kv_library::Part& lp = conn.library_part->part;
    // Whether the connector carries data depends on it alone: read once for
    // all the nets it feeds.
    if (carries_data.empty()) carries_data.assign(ex.components.size(), -1);
    if (carries_data[c] < 0) {
      const bool data =
          std::ranges::any_of(lp.interfaces, [](const auto& i) { return i.type == "usb2"; }) ||
          first_pin_named(conn, "VBUS").has_value() || [&] {
            for (std::size_t p = 0, pins_end = conn.pins().size(); p < pins_end; ++p) {
              auto pn = net_of(ctx, c, p);
              if (pn && on_data_net(*pn)) return true;
            }
            return false;
          }();
      carries_data[c] = data ? 1 : 0;
    }
    if (carries_data[c] != 0) continue;
    if (ctx.supplied_elsewhere(n, c)) continue;
    if (ctx.fed_from_power_port(n, true)) continue;
    if (findings.contains("erc.protection.entry." + conn.path)) continue;
    if (lp.reference == "TP" || ctx.power.ground[n]) continue;
    if (!ctx.net_carries_supply(n)) {
      const bool feeds = std::ranges::any_of(net_supply_links(ctx, n), [&](std::size_t link) {
        const SupplyLink& l = ctx.power.links[link];
        if (l.kind == LinkKind::resistor) return false;
        const std::size_t other = l.a == n ? l.b : l.a;
        return !ctx.power.ground[other] && ctx.net_carries_supply(other);
      });
      if (!feeds) continue;
    }
    if (!reported.insert(c).second) continue;
    const Spread spread = spread_supply(ctx, n);
    if (spread.fuse && shunt_diode_behind(ctx, spread)) continue;
    std::set<std::size_t> reached;
    for (std::size_t sn : spread.nets) {
      for (const auto& [k, p] : ctx.netlist.nets[sn].members) {
        if (polarity_sensitive(ex.components[k], p)) reached.insert(k);
      }
    }
    std::vector<std::string> parts;
    for (std::size_t k : reached) parts.push_back(ex.components[k].path);
    if (parts.empty()) continue;
    const std::string& name = ctx.netlist.nets[n].name;
    findings.push(Finding::make("erc.lint.reverse-polarity", conn.path, Severity::info,
                                tick(conn.path) + " brings power in on " + tick(name) +
                                    " straight to " + join_and_quoted(parts, 3) +
                                    ": a supply connected the wrong way round reaches them "
                                    "reversed; unless the connector is keyed to a known supply, "
                                    "add reverse-polarity protection (the `reverse-polarity` "
                                    "block's P-MOSFET, or a series Schottky)")
                      .with_part(conn.path)
                      .with_net(name)
                      .with_prompt("Add reverse-polarity protection between " + tick(conn.path) +
                                   " and what " + tick(name) +
                                   " feeds: a `reverse-polarity` block, or a series Schottky "
                                   "diode."));
  }
}

// Rule 15.
void check_backfeed(const ErcContext& ctx, const LintRecords& records, Findings& findings) {
  const Expansion& ex = ctx.expansion;
  std::set<std::size_t> handled;
  // The USB hosts, in record order, found once: every connector asks after
  // them, and a design holds thousands of records but few hosts.
  std::vector<const UsbRecord*> hosts;
  for (const UsbRecord& h : records.usb) {
    if (h.rec->role == "host") hosts.push_back(&h);
  }
  for (const UsbRecord& usb : records.usb) {
    const ErcInterface& rec = *usb.rec;
    if (rec.role != "connector") continue;
    const SignalPins* vbus = usb.vbus;
    if (vbus == nullptr) continue;
    std::optional<std::size_t> v;
    for (std::size_t p : *vbus) {
      if ((v = net_of(ctx, rec.component, p))) break;
    }
    if (!v) continue;
    // The connector's DP nets, read only when there is a host to meet them.
    const bool host = !hosts.empty() && [&] {
      const auto dp = signal_nets(ctx, rec.component, usb.dp);
      return std::ranges::any_of(hosts, [&](const UsbRecord* h) {
        return std::ranges::any_of(signal_nets(ctx, h->rec->component, h->dp), [&](std::size_t n) {
          return std::ranges::find(dp, n) != dp.end();
        });
      });
    }();
    if (host || usb_data_lines_shorted(ctx, usb) || !handled.insert(*v).second) continue;
    const Spread spread = spread_supply(ctx, *v);
    std::vector<std::size_t> drivers;
    for (const RegulatorInfo& r : ctx.power.regulators) {
      if (r.output && std::ranges::find(spread.nets, *r.output) != spread.nets.end()) {
        drivers.push_back(r.component);
      }
    }
    if (drivers.empty()) continue;
    const bool all_switches = std::ranges::all_of(drivers, [&](std::size_t d) {
      const ExpandedPart& p = ex.components[d];
      return p.library_part != nullptr &&
             std::ranges::any_of(p.library_part->part.power, [](const kv_library::PowerSpec& e) {
               return e.kind == PowerKind::output && !e.source.empty() && !e.regulator;
             });
    });
    if (all_switches) continue;
    const std::string names = join_and_quoted(component_paths(ctx, drivers), 3);
    const std::string& name = ctx.netlist.nets[*v].name;
    const std::string& owner = ex.components[rec.component].path;
    findings.push(Finding::make("erc.power.backfeed", ctx.net_subject(*v), Severity::warning,
                                names + " drive" + (drivers.size() == 1 ? "s" : "") + " " +
                                    tick(name) + ", which is VBUS of " + tick(owner) +
                                    ": with USB plugged in while the board runs from its other "
                                    "supply, the board drives the host's VBUS; join the two "
                                    "supplies through Schottky diodes, an ideal diode or a load "
                                    "switch")
                      .with_part(owner)
                      .with_net(name)
                      .with_prompt("Keep " + names + " from driving VBUS of " + tick(owner) +
                                   ": put a Schottky diode (or an ideal diode or load switch) "
                                   "between VBUS and the rail they share."));
  }
}

bool exposed_pad_name(std::string_view name) {
  static constexpr std::array<std::string_view, 7> names{"EP",   "PAD",     "TAB",        "SLUG",
                                                         "EPAD", "THERMAL", "EXPOSED_PAD"};
  // Compared letter by letter in upper case: nearly every pin is none of them.
  auto same_upper = [&](std::string_view candidate) {
    if (candidate.size() != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
      char c = name[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != candidate[i]) return false;
    }
    return true;
  };
  return std::ranges::any_of(names, same_upper);
}

// Rule 16.
void check_exposed_pads(const ErcContext& ctx, const ErcIndex& parts, Findings& findings) {
  const Expansion& ex = ctx.expansion;
  // Each pin list's exposed pads in package order, named once for every part
  // that shares the list.
  std::map<std::pair<const kv_library::Pin*, std::size_t>, std::vector<std::size_t>> pads_of;
  for (const std::size_t c : parts.active) {
    const ExpandedPart& part = ex.components[c];
    const auto pins = part.pins();
    auto [pads, added] = pads_of.try_emplace({pins.data(), pins.size()});
    if (added) {
      for (std::size_t p = 0; p < pins.size(); ++p) {
        if (exposed_pad_name(pins[p].name)) pads->second.push_back(p);
      }
    }
    for (const std::size_t p : pads->second) {
      if (ctx.pin_reaches_other_part(c, p) || ctx.pin_reported(c, p)) continue;
      const std::size_t terminal = part.first_terminal + p;
      if (terminal < ctx.netlist.terminal_nc.size() && ctx.netlist.terminal_nc[terminal]) continue;
      if (pins[p].type == ElectricalType::no_connect) continue;
      ctx.mark_pin_reported(c, p);
      const std::string ref = part.pin_ref(p);
      findings.push(Finding::make("erc.lint.exposed-pad", ref, Severity::warning,
                                  "The exposed pad of " + tick(part.path) + " (" +
                                      part.library_part->part.name + ", " + tick(ref) +
                                      ") is unconnected: most packages need it on ground, for "
                                      "heat and as their ground return; connect it as its "
                                      "datasheet says")
                        .with_pin(part.path, ref)
                        .with_prompt("Connect " + tick(ref) + " as the datasheet of " +
                                     tick(part.path) + " says (usually to GND)."));
    }
  }
}

}  // namespace

void check_lint(const ErcContext& context, Findings& findings) {
  const LintRecords records = lint_records(collect_interfaces(context));
  // The fitted parts each rule looks at, in component order, as the index's
  // walk over the components sorts them out for every family.
  const ErcIndex& parts = context.index();
  check_leds(context, parts, findings);
  // The CAN lines, found once for the TVS and ESD rules.
  const std::vector<std::size_t> can = can_bus_nets(context, records);
  check_tvs(context, parts, can, findings);
  check_connector_esd(context, records, can, findings);
  check_usb(context, records, findings);
  check_contacts(context, parts, findings);
  check_cap_polarity(context, parts, findings);
  check_flyback(context, parts, findings);
  // After the protection family: these two pass over the connectors it reported.
  check_reverse_polarity(context, records, findings);
  check_backfeed(context, records, findings);
  // Last: the exposed pads follow the pins the other families reported.
  check_exposed_pads(context, parts, findings);
}

}  // namespace kv_circuit
