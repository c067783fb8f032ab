// Whether an interface definition may enter the library, and which signals
// meet when two of its roles connect. A link whose ends would fight (two
// outputs on one signal, an output on a power rail) is refused here, so no
// definition the library holds can declare one.
#include <cmath>
#include <set>

#include "kv-library/interface.hpp"
#include "kv-library/names.hpp"
#include "kv-library/quantity.hpp"
#include "kv-model/text.hpp"

namespace kv_library {
namespace {

bool blank(std::string_view text) {
  return kv_model::trim_white_space(text).empty();
}

std::string quoted(std::string_view text) {
  return "`" + std::string(text) + "`";
}

// Why two directions can't meet on one signal; the table is symmetric.
std::optional<std::string_view> drive_conflict(Direction a, Direction b) {
  const auto is = [&](Direction x, Direction y) {
    return (a == x && b == y) || (a == y && b == x);
  };
  if (is(Direction::out, Direction::out)) return "two outputs would drive the same signal";
  if (is(Direction::out, Direction::power_out)) return "an output would drive a power rail";
  if (is(Direction::open_drain, Direction::power_out)) {
    return "an open-drain signal would short a power rail";
  }
  if (is(Direction::power_out, Direction::power_out)) {
    return "two power outputs would drive the same rail";
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> link_labels(const std::vector<std::array<std::string, 2>>& links) {
  std::vector<std::string> out;
  out.reserve(links.size());
  for (const auto& l : links) out.push_back(l[0] + "\u2013" + l[1]);
  return out;
}

std::expected<std::vector<std::pair<std::string, std::string>>, std::string> InterfaceType::connect(
    std::string_view a, std::string_view b) const {
  auto ra = find_role(a);
  if (!ra) return std::unexpected(std::move(ra.error()));
  auto rb = find_role(b);
  if (!rb) return std::unexpected(std::move(rb.error()));
  if (!roles_linked(a, b)) {
    std::string listed;
    for (const std::string& l : link_labels(links)) {
      if (!listed.empty()) listed += ", ";
      listed += l;
    }
    return std::unexpected("A " + name + " " + std::string(a) + " can't connect to a " + name +
                           " " + std::string(b) + "; " + name + " connects " + listed + ".");
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const SignalDef& s : signals) {
    const auto at_a = (*ra)->directions.find(s.name);
    if (at_a == (*ra)->directions.end()) continue;
    const std::string& counterpart = s.pairs_with ? *s.pairs_with : s.name;
    const auto at_b = (*rb)->directions.find(counterpart);
    if (at_b == (*rb)->directions.end()) continue;
    if (auto reason = drive_conflict(at_a->second, at_b->second)) {
      return std::unexpected(name + " " + s.name + " (" + std::string(a) + ") can't meet " +
                             counterpart + " (" + std::string(b) + "): " + std::string(*reason) +
                             ".");
    }
    pairs.emplace_back(s.name, counterpart);
  }
  return pairs;
}

std::optional<std::string> InterfaceType::check() const {
  const std::string head = "Interface " + quoted(id);
  if (auto e = check_id("Interface", id)) return e;
  if (blank(name) || blank(description)) return head + " needs a name and a description.";
  if (signals.empty() || roles.empty() || links.empty()) {
    return head + " needs signals, roles and links.";
  }
  // Names and aliases share one namespace: a part, port or net may use either.
  std::set<std::string_view> seen;
  for (const SignalDef& s : signals) {
    const auto take = [&](std::string_view text) -> std::optional<std::string> {
      if (auto e = check_pin_name(head + " signal", text)) return e;
      if (!seen.insert(text).second) return head + " names signal " + quoted(text) + " twice.";
      return std::nullopt;
    };
    if (auto e = take(s.name)) return e;
    for (const std::string& alias : s.aliases) {
      if (auto e = take(alias)) return e;
    }
  }
  const auto by_name = [&](std::string_view n) -> const SignalDef* {
    for (const SignalDef& s : signals) {
      if (s.name == n) return &s;
    }
    return nullptr;
  };
  for (const SignalDef& s : signals) {
    if (!s.pairs_with) continue;
    const SignalDef* partner = by_name(*s.pairs_with);
    if (partner == nullptr) {
      return head + ": " + quoted(s.name) + " pairs with unknown signal " + quoted(*s.pairs_with) +
             ".";
    }
    if (partner->pairs_with != s.name) {
      return head + ": " + quoted(s.name) + " pairs with " + quoted(partner->name) + ", so " +
             quoted(partner->name) + " must pair with " + quoted(s.name) + ".";
    }
  }
  std::set<std::string_view> role_names;
  for (const RoleDef& r : roles) {
    if (auto e = check_name_id(head + " role", r.name)) return e;
    if (!role_names.insert(r.name).second) {
      return head + " defines role " + quoted(r.name) + " twice.";
    }
    for (const auto& [signal, direction] : r.directions) {
      if (by_name(signal) == nullptr) {
        return head + " role " + quoted(r.name) + " gives a direction for unknown signal " +
               quoted(signal) + ".";
      }
    }
    for (const SignalDef& s : signals) {
      if (s.required && !r.directions.contains(s.name)) {
        return head + " role " + quoted(r.name) + " needs a direction for required signal " +
               quoted(s.name) + ".";
      }
    }
  }
  for (const auto& [a, b] : links) {
    for (const std::string& end : {a, b}) {
      if (role(end) == nullptr) return head + " links unknown role " + quoted(end) + ".";
    }
    if (auto pairs = connect(a, b); !pairs) {
      return head + " link " + a + "\u2013" + b + ": " + pairs.error();
    }
  }
  for (const Requirement& r : requires_) {
    std::vector<std::string_view> named;
    if (const auto* t = std::get_if<requirement::Termination>(&r)) {
      if (auto v = UnitValue::parse(t->value, Unit::ohm); !v) {
        return head + " termination: " + v.error();
      }
      named.assign(t->signals.begin(), t->signals.end());
    } else if (const auto* d = std::get_if<requirement::DifferentialPair>(&r)) {
      if (!(std::isfinite(d->impedance) && d->impedance > 0.0)) {
        return head + " needs a positive pair impedance.";
      }
      named.assign(d->signals.begin(), d->signals.end());
    } else {
      const auto& p = std::get<requirement::PullUp>(r);
      named.assign(p.signals.begin(), p.signals.end());
    }
    for (const std::string_view s : named) {
      if (signal(s) == nullptr)
        return head + " requirement names unknown signal " + quoted(s) + ".";
    }
  }
  return std::nullopt;
}

}  // namespace kv_library
