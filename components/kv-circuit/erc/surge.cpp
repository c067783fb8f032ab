#include "kv-circuit/erc/surge.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "kv-circuit/erc/index.hpp"
#include "kv-circuit/erc/mod.hpp"
#include "kv-circuit/erc/queries.hpp"
#include "kv-circuit/erc/shared.hpp"
#include "kv-circuit/erc/tvs.hpp"
#include "kv-circuit/text.hpp"
#include "kv-model/values.hpp"

namespace kv_circuit {

namespace {

using kv_model::format_si;
using kv_model::Quantity;

constexpr double kClampMargin = 0.05;
constexpr double kTieBand = 0.005;
constexpr double kSmbjMargin = 0.05;

// "SMBJ5.0A" below 10 V, "SMBJ12A" from 10 V on.
std::string smbj_part_number(double standoff) {
  char buf[32];
  std::snprintf(buf, sizeof buf, standoff < 10 ? "%.1f" : "%.0f", standoff);
  return std::string("SMBJ") + buf + "A";
}

std::string volts(double v) {
  return format_si(v, Quantity::Voltage);
}

bool is_power_in(const ExpandedPart& comp, std::size_t pin) {
  return comp.pins()[pin].type == kv_library::ElectricalType::power_in;
}

void add_victim(const ErcContext& ctx, std::vector<SurgeVictim>& list, SurgeVictim v) {
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const SurgeVictim& e) { return e.component == v.component; });
  if (it == list.end()) {
    list.push_back(v);
    return;
  }
  const ExpandedPart& comp = ctx.expansion.components[v.component];
  const double r0 = it->limit;
  const bool lower = r0 > v.limit + kTieBand;
  const bool tie_to_power = v.limit - kTieBand <= r0 && r0 <= v.limit + kTieBand &&
                            is_power_in(comp, v.pin) && !is_power_in(comp, it->pin);
  if (lower || tie_to_power) *it = {v.component, v.pin, std::min(r0, v.limit)};
}

}  // namespace

std::vector<std::string> describe_exposed_pins(const ErcContext& context,
                                               const std::vector<SurgeVictim>& victims) {
  std::vector<std::string> out;
  for (const SurgeVictim& v : victims) {
    const ExpandedPart& comp = context.expansion.components[v.component];
    const std::string name = comp.library_part ? comp.library_part->part.name : std::string();
    out.push_back("`" + comp.pin_ref(v.pin) + "` (" + name + ", " + volts(v.limit) + ")");
  }
  return out;
}

void check_surge(const ErcContext& context, Findings& findings) {
  const Expansion& ex = context.expansion;
  const PowerAnalysis& power = context.power;
  // Nearly every part is plainly no suppressor, which the index leaves off
  // its list, or was found none by an earlier family: its memo, read here,
  // says so without the call.
  const ErcIndex& index = context.index();
  for (const std::size_t c : index.suppressors) {
    const ExpandedPart& tvs = ex.components[c];
    if (const auto* known = index.tvs.peek(c); known && known->empty()) continue;
    for (const TvsProfile& profile : context.tvs_profiles(c)) {
      if (!profile.clamp || profile.clamp->pulse != kv_library::Pulse::us_10_1000) continue;
      const double vc = profile.clamp->volts;
      const double ipp = profile.clamp->amps;
      std::optional<std::size_t> rail;
      for (std::size_t n : component_pin_nets(context, c, profile.pins)) {
        if (!power.ground[n] && power.supply[n].present() && power.voltage[n] &&
            *power.voltage[n] > 0) {
          rail = n;
          break;
        }
      }
      if (!rail) continue;
      const auto to = component_pin_nets(context, c, profile.to);
      if (std::none_of(to.begin(), to.end(), [&](std::size_t n) { return power.ground[n]; })) {
        continue;
      }
      std::vector<SurgeVictim> victims;
      for (std::size_t net : context.downstream_nets(*rail)) {
        for (const auto& [m, pin] : context.netlist.nets[net].members) {
          const ExpandedPart& comp = ex.components[m];
          if (m == c || !comp.fitted() || !is_active_category(comp.library_part->part.category)) {
            continue;
          }
          std::optional<double> rating = pin_absolute_max(
              comp.library_part->part, comp.pins()[pin].number, no_voltage_resolver());
          if (!rating) {
            for (const TvsProfile& own : context.tvs_profiles(m)) {
              if (std::find(own.pins.begin(), own.pins.end(), pin) != own.pins.end()) {
                rating = own.standoff;
                break;
              }
            }
          }
          if (!rating || vc <= *rating + kClampMargin) continue;
          add_victim(context, victims, {m, pin, *rating});
        }
      }
      if (victims.empty()) continue;
      order_exposed_pins_by_limit(victims);
      const double lowest = victims.front().limit;
      double high = *power.voltage[*rail];
      if (const auto& lim = power.limits[*rail]) high = std::max(high, lim->max);
      const SmbjRating* row = nullptr;
      for (const SmbjRating& r : SMBJ_RATINGS) {
        if (r.standoff + kTieBand >= high && lowest > r.clamping + kSmbjMargin) {
          row = &r;
          break;
        }
      }
      const std::string& net = context.netlist.nets[*rail].name;
      std::string advice;
      if (row) {
        advice = "an " + smbj_part_number(row->standoff) + " (a " + volts(row->standoff) +
                 " stand-off) still covers `" + net + "` up to " + volts(high) + " and clamps at " +
                 volts(row->clamping) + "; or use parts rated above " + volts(vc);
      } else {
        advice = "no TVS that stands off `" + net + "`'s " + volts(high) + " clamps below " +
                 volts(lowest) + ": use parts rated above " + volts(vc);
      }
      const std::string name =
          profile.part_number ? *profile.part_number : tvs.library_part->part.name;
      const std::vector<std::string> labels = describe_exposed_pins(context, victims);
      std::string message = "`" + tvs.path + "` (" + name + ") clamps a surge on `" + net +
                            "` at up to " + volts(vc) + " (at its rated " +
                            format_si(ipp, Quantity::Current) + ", 10/1000 µs), above what " +
                            join_and(labels, 3) + " take" + (victims.size() == 1 ? "s" : "") +
                            ": " + advice;
      findings.push(Finding::make("erc.tvs.clamp", tvs.path, Severity::warning, std::move(message))
                        .with_part(tvs.path)
                        .with_net(net)
                        .with_prompt("Keep surges on `" + net + "` below " + volts(lowest) +
                                     ": a lower stand-off TVS, or parts rated for " + volts(vc) +
                                     "."));
      break;
    }
  }
}

}  // namespace kv_circuit
