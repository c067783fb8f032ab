// The checks a block passes before the library keeps it: the document as a
// whole, then every configuration expanded and every reference in it resolved
// against the library being built. Each check stops at its first problem.
#include <algorithm>

#include "kv-library/block.hpp"
#include "kv-library/names.hpp"
#include "kv-library/quantity.hpp"
#include "kv-model/text.hpp"

namespace kv_library {
namespace {

using Fault = std::optional<std::string>;

bool blank(std::string_view text) {
  return kv_model::trim_white_space(text).empty();
}

std::string quoted(std::string_view text) {
  return "`" + std::string(text) + "`";
}

// The first word of a text, words split at Unicode white space.
std::string_view first_word(std::string_view text) {
  text = kv_model::trim_white_space(text);
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t rest = text.size() - i;
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::u32string cp = kv_model::code_points(text.substr(i, std::min(len, rest)));
    if (!cp.empty() && kv_model::is_white_space(cp.front())) break;
    i += std::min(len, rest);
  }
  return text.substr(0, i);
}

// The pads of a built package in natural order: the first 12, then ", …".
std::string pad_list(const std::vector<std::string>& pads) {
  std::string out;
  for (std::size_t i = 0; i < pads.size() && i < 12; ++i) {
    if (i > 0) out += ", ";
    out += pads[i];
  }
  if (pads.size() > 12) out += ", \u2026";
  return out;
}

std::vector<std::string> natural_pad_numbers(const Footprint& footprint) {
  std::vector<std::string> pads = footprint.pad_numbers();
  std::stable_sort(pads.begin(), pads.end(), NameLess{});
  return pads;
}

// Up to 16 characters, each printable ASCII or the minus sign, and no white
// space at either end; an empty label prints nothing and passes.
bool good_legend(std::string_view label) {
  const std::u32string cps = kv_model::code_points(label);
  if (cps.size() > 16) return false;
  for (const char32_t c : cps) {
    if (!((c >= 0x20 && c <= 0x7E) || c == U'\u2212')) return false;
  }
  return cps.empty() || (cps.front() != U' ' && cps.back() != U' ');
}

const Port* first_port(const std::vector<Port>& ports, std::string_view id) {
  for (const Port& p : ports) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

const Port* active_port(const Block& block, std::string_view id, const Configuration& config) {
  for (const Port& p : block.ports) {
    if (p.id == id && when_holds(p.when, config)) return &p;
  }
  return nullptr;
}

std::vector<std::string_view> port_ids(const std::vector<Port>& ports) {
  std::vector<std::string_view> out;
  for (const Port& p : ports) out.push_back(p.id);
  return out;
}

const PartInterface* part_interface(const Part& part, std::string_view name) {
  for (const PartInterface& i : part.interfaces) {
    if (i.id == name) return &i;
  }
  return nullptr;
}

// A `when` entry's value suits its parameter: a choice names a choice, a
// list is a non-empty list of choices, a boolean belongs to a flag.
bool suits(const WhenValue& wanted, const Parameter& p) {
  const auto is_choice = [&](const std::string& text) {
    return std::find(p.choices.begin(), p.choices.end(), text) != p.choices.end();
  };
  if (const auto* text = std::get_if<std::string>(&wanted.form)) {
    return p.kind == ParameterKind::choice && is_choice(*text);
  }
  if (const auto* list = std::get_if<std::vector<std::string>>(&wanted.form)) {
    return !list->empty() && p.kind == ParameterKind::choice &&
           std::all_of(list->begin(), list->end(), is_choice);
  }
  return p.kind == ParameterKind::flag;
}

Fault check_when(const Block& block, const std::optional<When>& when) {
  if (!when) return std::nullopt;
  for (const auto& [id, wanted] : *when) {
    const Parameter* p = block.parameter(id);
    if (p == nullptr) return "`when` names unknown parameter " + quoted(id) + ".";
    if (!suits(wanted, *p))
      return "`when` gives parameter " + quoted(id) + " a value it can't take.";
  }
  return std::nullopt;
}

Fault check_conditions(const Block& block) {
  for (const BlockPart& p : block.parts) {
    if (auto e = check_when(block, p.when)) return e;
  }
  for (const Port& p : block.ports) {
    if (auto e = check_when(block, p.when)) return e;
  }
  for (const BlockNet& n : block.nets) {
    if (auto e = check_when(block, n.when)) return e;
  }
  for (const BlockNc& n : block.nc) {
    if (auto e = check_when(block, n.when)) return e;
  }
  for (const FirmwareStep& s : block.firmware) {
    if (auto e = check_when(block, s.when)) return e;
  }
  if (block.layout.isolation) {
    for (const BlockIsolation& i : *block.layout.isolation) {
      if (auto e = check_when(block, i.when)) return e;
    }
  }
  return std::nullopt;
}

Fault check_parameters(const Block& block) {
  std::set<std::string_view> declared;
  for (const Parameter& p : block.parameters) {
    if (auto e = check_name_id("Parameter", p.id)) return e;
    if (!declared.insert(p.id).second) return "parameter " + quoted(p.id) + " is defined twice.";
    if (p.kind == ParameterKind::choice && p.choices.size() < 2) {
      return "parameter " + quoted(p.id) + " needs at least two choices.";
    }
    if (p.kind == ParameterKind::value && !p.unit) {
      return "parameter " + quoted(p.id) + " needs a `unit`.";
    }
    if (auto e = p.check_value(p.default_)) return "default: " + *e;
  }
  return std::nullopt;
}

Fault check_ports_and_parts(const Block& block, const LibraryLookup& lookup) {
  std::set<std::string_view> declared;
  for (const Port& port : block.ports) {
    if (auto e = check_port_name(port.id)) return e;
    declared.insert(port.id);
    const Port& first = *first_port(block.ports, port.id);
    if (first.interface != port.interface ||
        first.is_interface_port() != port.is_interface_port()) {
      return "port " + quoted(port.id) +
             " is defined twice as different kinds of port; definitions of one port differ only "
             "in `when`, description, voltage and wiring.";
    }
  }
  for (const BlockPart& p : block.parts) {
    if (auto e = check_name_id("Part", p.id)) return e;
    if (declared.contains(p.id)) return quoted(p.id) + " is both a port and a part.";
    if (p.part.has_value() == p.block.has_value()) {
      return quoted(p.id) + " needs a `part` or a `block`.";
    }
    const auto missing = [&](std::string_view word, const std::string& id) {
      const std::vector<std::string_view> ids = lookup.ids();
      return quoted(p.id) + " uses " + std::string(word) + " " + quoted(id) +
             ", which the library doesn't have: " + names_hint(id, ids);
    };
    if (p.block) {
      if (*p.block == block.id) return quoted(p.id) + " nests the block in itself.";
      if (lookup.block(*p.block) == nullptr) return missing("block", *p.block);
    } else if (!lookup.part(*p.part)) {
      return missing("part", *p.part);
    }
  }
  return std::nullopt;
}

Fault block_problem(const Block& block, const LibraryLookup& lookup) {
  if (auto e = check_id("Block", block.id)) return e;
  if (blank(block.name) || blank(block.description)) {
    return std::string("a block needs a name and a description.");
  }
  if (auto e = check_provenance(block.provenance, "the block", block.verification)) return e;
  if (auto e = check_parameters(block)) return e;
  if (auto e = check_ports_and_parts(block, lookup)) return e;
  if (auto e = check_conditions(block)) return e;
  auto configs = block.configurations();
  if (!configs) return std::move(configs.error());
  std::set<std::string> used;
  for (const Configuration& config : *configs) {
    if (auto e = block.check_configuration(lookup, config, used)) {
      return configuration_label(*e, !block.parameters.empty(), config);
    }
  }
  for (const Port& port : block.ports) {
    if (!used.contains(port.id)) {
      return "port " + quoted(port.id) + " isn't connected to anything inside the block.";
    }
  }
  for (const Note& note : block.notes) {
    if (blank(note.text)) return std::string("a note is empty.");
  }
  for (const FirmwareStep& step : block.firmware) {
    if (auto e = step.check()) return e;
  }
  return std::nullopt;
}

// ---- one configuration ----

class ConfigurationCheck {
 public:
  ConfigurationCheck(const Block& block, const LibraryLookup& lookup, const Configuration& config,
                     std::set<std::string>& used)
      : block_(block), lookup_(lookup), config_(config), used_(used) {}

  Fault run() {
    if (auto e = parts()) return e;
    if (auto e = ports()) return e;
    if (auto e = nets()) return e;
    if (auto e = unconnected()) return e;
    if (auto e = layout_names()) return e;
    if (auto e = near()) return e;
    if (auto e = isolation()) return e;
    return firmware();
  }

 private:
  Fault parts() {
    std::set<std::string_view> active;
    for (const BlockPart& p : block_.parts) {
      if (!when_holds(p.when, config_)) continue;
      if (!active.insert(p.id).second) {
        return "two parts " + quoted(p.id) +
               " are present together; give them `when` conditions that exclude each other.";
      }
      if (p.extended && (!p.part || bad_text_length(*p.extended))) {
        return quoted(p.id) +
               ": `extended` says in 1 to 300 characters why a part (not a nested block) is "
               "Extended.";
      }
      if (auto e = p.part ? library_part(p) : nested_block(p)) return e;
    }
    return std::nullopt;
  }

  Fault nested_block(const BlockPart& p) {
    if (p.value || p.package || !p.legend.empty()) {
      return quoted(p.id) + ": a nested block takes `params`, not a value, package or legend.";
    }
    std::map<std::string, kv_json::Value> given;
    for (const auto& [key, value] : p.params) {
      const kv_json::Value* param = value.is_object() ? value.object().find("param") : nullptr;
      if (param != nullptr && param->is_string()) {
        const auto found = config_.find(param->string());
        if (found == config_.end()) {
          return quoted(p.id) + ": `{\"param\": \"" + param->string() +
                 "\"}` names an unknown parameter.";
        }
        given.emplace(key, found->second);
      } else {
        given.emplace(key, value);
      }
    }
    // The block checks found the nested block before any configuration.
    const Block* nested = lookup_.block(*p.block);
    if (nested == nullptr) return std::nullopt;
    if (auto r = nested->resolve_parameters(given); !r) return quoted(p.id) + ": " + r.error();
    return std::nullopt;
  }

  Fault library_part(const BlockPart& p) {
    auto chosen = block_.part_package(lookup_, config_, p);
    if (!chosen) return std::move(chosen.error());
    const Part& part = *chosen->part;
    if (!p.legend.empty()) {
      const std::vector<std::string> pads = natural_pad_numbers(chosen->built->footprint);
      for (const auto& [pad, label] : p.legend) {
        if (std::find(pads.begin(), pads.end(), pad) == pads.end()) {
          return quoted(p.id) + ": `legend` labels pad " + quoted(pad) +
                 ", which the part doesn't have (its pads: " + pad_list(pads) + ").";
        }
        if (!good_legend(label)) {
          return quoted(p.id) + ": the legend of pad " + quoted(pad) +
                 " is up to 16 characters of printable ASCII (`\u2212` prints as `-`), without "
                 "spaces at its ends: " +
                 quoted(label) + ".";
        }
      }
    }
    if (!part.value) {
      if (p.value) return quoted(p.id) + ": " + part.name + " takes no value.";
    } else if (!p.value) {
      if (part.value->required) return quoted(p.id) + " (" + part.name + ") needs a value.";
    } else {
      const ValueSpec& spec = *part.value;
      auto resolved = block_.resolve_setting(config_, *p.value, spec.unit);
      if (!resolved) return std::move(resolved.error());
      const std::string text = resolved->value_or(std::string());
      if (spec.unit) {
        if (auto v = UnitValue::parse(first_word(text), *spec.unit); !v) {
          return quoted(p.id) + ": " + v.error();
        }
      } else if (!spec.choices.empty() &&
                 std::find(spec.choices.begin(), spec.choices.end(), text) == spec.choices.end()) {
        std::string joined;
        for (const std::string& c : spec.choices) {
          if (!joined.empty()) joined += ", ";
          joined += c;
        }
        return quoted(p.id) + ": " + quoted(text) + " is not one of " + joined + ".";
      }
    }
    if (!p.params.empty()) return quoted(p.id) + ": `params` are for nested blocks.";
    return std::nullopt;
  }

  Fault ports() {
    std::set<std::string_view> active;
    for (const Port& port : block_.ports) {
      if (!when_holds(port.when, config_)) continue;
      if (auto e = one_port(port, active)) return e;
    }
    return std::nullopt;
  }

  Fault one_port(const Port& port, std::set<std::string_view>& active) {
    const std::string label = "port " + quoted(port.id);
    if (!active.insert(port.id).second) {
      return "two ports " + quoted(port.id) +
             " are present together; give them `when` conditions that exclude each other.";
    }
    if (blank(port.description)) return label + " needs a description.";
    const InterfaceType* type = nullptr;
    if (port.interface) {
      type = lookup_.interface(*port.interface);
      if (type == nullptr) {
        return label + ": there is no interface type " + quoted(*port.interface) + ".";
      }
      if (!port.role) return label + ": give `interface` and `role` together.";
      if (auto r = type->find_role(*port.role); !r) return label + ": " + r.error();
    } else if (port.role) {
      return label + ": give `interface` and `role` together.";
    }
    if (port.exports) {
      if (!port.signals.empty()) return label + ": `exports` or `signals`, not both.";
      if (!port.interface) return label + ": an exported port needs its `interface`.";
      if (auto e = block_.check_export(lookup_, config_, *port.exports, *port.interface, label)) {
        return e;
      }
    } else if (port.signals.empty()) {
      if (type != nullptr && type->signals.size() != 1) {
        return label + ": a single-signal port can't be typed " + quoted(*port.interface) +
               "; export an interface or list its `signals`.";
      }
      if (type == nullptr && !port.direction) {
        return label + " needs an `interface` or a `direction`.";
      }
    } else {
      if (type == nullptr) return label + ": a port with `signals` needs its `interface`.";
      for (const auto& [signal, pin] : port.signals) {
        if (auto s = type->find_signal(signal); !s) return label + ": " + s.error();
        auto end = block_.resolve_pin(lookup_, config_, pin, false);
        if (!end) return label + ": " + end.error();
        join_pins(pin_map_, *end, label);
      }
    }
    if (port.is_interface_port()) used_.insert(port.id);
    return std::nullopt;
  }

  Fault nets() {
    for (const BlockNet& net : block_.nets) {
      if (!when_holds(net.when, config_)) continue;
      if (net.pins.empty() == net.connect.empty()) {
        return std::string("each net has `pins` or `connect` (not both, not neither).");
      }
      const bool connect = !net.connect.empty();
      const std::vector<std::string>& entries = connect ? net.connect : net.pins;
      if (entries.size() < 2 && !net.name) {
        return "the connection of " + quoted(entries.front()) +
               " alone joins nothing; add pins or a name.";
      }
      std::string label;
      if (net.name) {
        label = "net " + quoted(*net.name);
      } else {
        label = "the connection of `";
        for (std::size_t i = 0; i < entries.size(); ++i) {
          if (i > 0) label += "`, `";
          label += entries[i];
        }
        label += "`";
      }
      for (const std::string& entry : entries) {
        auto end = block_.resolve_pin(lookup_, config_, entry, connect);
        if (!end) return std::move(end.error());
        if (end->kind == Endpoint::Kind::own_port) used_.insert(entry);
        join_pins(pin_map_, *end, label);
      }
    }
    return std::nullopt;
  }

  Fault unconnected() {
    for (const BlockNc& nc : block_.nc) {
      if (!when_holds(nc.when, config_)) continue;
      for (const std::string& reference : nc.pins) {
        auto end = block_.resolve_pin(lookup_, config_, reference, false);
        if (!end) return "`nc`: " + end.error();
        if (end->kind != Endpoint::Kind::part_pins) {
          return "`nc` lists pins of the block's parts, and " + quoted(reference) + " is not one.";
        }
        for (const Pin* pin : end->pins) {
          const auto found = pin_map_.find({end->part, pin->number});
          if (found != pin_map_.end()) {
            return quoted(reference) + " is listed as unconnected (`nc`), but " + found->second +
                   " connects it.";
          }
        }
      }
    }
    for (const BlockNc& nc : block_.nc) {
      if (when_holds(nc.when, config_) && nc.pins.empty()) {
        return std::string("an `nc` entry lists no pins.");
      }
    }
    return std::nullopt;
  }

  Fault layout_names() const {
    const LayoutTemplate& layout = block_.layout;
    const auto known = [&](const std::string& id) {
      return std::any_of(block_.parts.begin(), block_.parts.end(),
                         [&](const BlockPart& p) { return p.id == id; });
    };
    const auto unknown = [](const std::string& id) {
      return "the layout names " + quoted(id) + ", which is not a part of the block.";
    };
    if (layout.anchor && !known(*layout.anchor)) return unknown(*layout.anchor);
    for (const auto& [id, placement] : layout.place) {
      if (!known(id)) return unknown(id);
    }
    for (const Near& n : layout.near) {
      if (!known(n.part)) return unknown(n.part);
    }
    for (const Group& g : layout.groups) {
      for (const std::string& id : g.parts) {
        if (!known(id)) return unknown(id);
      }
    }
    return std::nullopt;
  }

  Fault near() const {
    for (const Near& n : block_.layout.near) {
      if (block_.active_part(n.part, config_) != nullptr) {
        auto end = block_.resolve_pin(lookup_, config_, n.to, false);
        if (!end) return "layout `near`: " + end.error();
      }
      if (!(n.max > 0.0 && n.max < 100.0)) {
        return "layout `near` for " + quoted(n.part) + " needs a positive `max` in mm.";
      }
    }
    return std::nullopt;
  }

  bool active_library_part(std::string_view id) const {
    const BlockPart* p = block_.active_part(id, config_);
    return p != nullptr && p->part.has_value();
  }

  Fault isolation() const {
    const auto records = block_.layout.active_isolation(config_);
    if (!records) return std::nullopt;
    for (const BlockIsolation* r : *records) {
      if (r->barrier.empty() || r->field.empty()) {
        return std::string("layout `isolation` names the `barrier` parts and the `field` side.");
      }
      for (const std::string& id : r->barrier) {
        if (!active_library_part(id)) {
          return "layout `isolation`: barrier " + quoted(id) +
                 " is not an active part of the block.";
        }
      }
      for (const std::string& id : r->field) {
        if (!active_library_part(id) && active_port(block_, id, config_) == nullptr) {
          return "layout `isolation`: field " + quoted(id) +
                 " is not an active part or port of the block.";
        }
      }
      for (const std::string& id : r->field) {
        if (std::find(r->barrier.begin(), r->barrier.end(), id) != r->barrier.end()) {
          return "layout `isolation`: " + quoted(id) + " is both a barrier and on the field side.";
        }
      }
      if (!(r->gap > 0.0 && r->gap <= 50.0)) {
        return std::string("layout `isolation` needs a `gap` above 0 and at most 50 mm.");
      }
      if (r->note && bad_text_length(*r->note)) {
        return std::string("layout `isolation`'s `note` takes 1 to 300 characters.");
      }
    }
    return std::nullopt;
  }

  Fault firmware() const {
    for (const FirmwareStep& step : block_.firmware) {
      if (!step.part || !when_holds(step.when, config_)) continue;
      const std::string label = "firmware step " + quoted(step.text);
      const BlockPart* entry = block_.active_part(*step.part, config_);
      if (entry == nullptr || !entry->part) {
        return label + " names " + quoted(*step.part) + ", which is not an active part here.";
      }
      auto chosen = block_.part_package(lookup_, config_, *entry);
      if (!chosen) return std::move(chosen.error());
      const Part& part = *chosen->part;
      if (step.i2c) {
        const bool target = std::any_of(
            part.interfaces.begin(), part.interfaces.end(),
            [](const PartInterface& i) { return i.type == "i2c" && i.role == "target"; });
        if (!target) {
          return label + ": " + part.name + " has no I\u00B2C target interface to write to.";
        }
      }
      if (step.gpio) {
        auto pins = find_pin(chosen->built->pins, step.gpio->pin, step.gpio->pin, part.name);
        if (!pins) return label + ": " + pins.error();
      }
    }
    return std::nullopt;
  }

  const Block& block_;
  const LibraryLookup& lookup_;
  const Configuration& config_;
  std::set<std::string>& used_;
  PinMap pin_map_;
};

}  // namespace

std::optional<std::string> check_block(const Block& block, const LibraryLookup& lookup) {
  if (auto e = block_problem(block, lookup)) return quoted(block.id) + ": " + *e;
  return std::nullopt;
}

std::optional<std::string> Block::check_configuration(const LibraryLookup& lookup,
                                                      const Configuration& config,
                                                      std::set<std::string>& used) const {
  return ConfigurationCheck(*this, lookup, config, used).run();
}

std::expected<PartPackage, std::string> Block::part_package(const LibraryLookup& lookup,
                                                            const Configuration& config,
                                                            const BlockPart& entry) const {
  const auto found = lookup.part(entry.part.value_or(std::string()));
  if (!found || found->part == nullptr) {
    // The block checks found every part before any configuration; a lookup
    // that loses one between calls is answered, not trusted.
    return std::unexpected(quoted(entry.id) + " uses part " + quoted(entry.part.value_or("")) +
                           ", which the library doesn't have.");
  }
  const Part& part = *found->part;
  std::optional<std::string> name;
  if (entry.package) {
    auto text = resolve_setting(config, *entry.package, std::nullopt);
    if (!text) return std::unexpected(std::move(text.error()));
    name = std::move(*text);
  }
  auto package = part.package(name ? std::optional<std::string_view>(*name) : std::nullopt);
  if (!package) return std::unexpected(quoted(entry.id) + ": " + package.error());
  const auto index = static_cast<std::size_t>(*package - part.packages.data());
  if (index >= found->packages.size()) {
    return std::unexpected(quoted(entry.id) + ": the library holds no built package " +
                           quoted((*package)->name) + " of " + part.name + ".");
  }
  return PartPackage{&part, *package, &found->packages[index]};
}

std::expected<Endpoint, std::string> Block::resolve_pin(const LibraryLookup& lookup,
                                                        const Configuration& config,
                                                        std::string_view reference,
                                                        bool interfaces_allowed) const {
  const std::string ref(reference);
  const std::size_t dot = reference.find('.');
  const std::size_t hash = reference.find('#');
  std::string_view part_id;
  std::string_view rest;
  bool by_number = false;
  if (dot != std::string_view::npos && (hash == std::string_view::npos || hash > dot)) {
    part_id = reference.substr(0, dot);
    rest = reference.substr(dot + 1);
  } else if (hash != std::string_view::npos) {
    part_id = reference.substr(0, hash);
    rest = reference.substr(hash + 1);
    by_number = true;
  } else {
    const Port* port = active_port(*this, reference, config);
    if (port == nullptr) {
      const std::vector<std::string_view> ids = port_ids(ports);
      return std::unexpected(quoted(ref) +
                             " is not a port of the block (write parts' pins as `part.PIN`): " +
                             names_hint(reference, ids));
    }
    if (port->is_interface_port()) {
      return std::unexpected(quoted(ref) +
                             " is an interface port; connect it from outside the block.");
    }
    return Endpoint{Endpoint::Kind::own_port, {}, {}};
  }
  const BlockPart* entry = active_part(part_id, config);
  if (entry == nullptr) {
    const bool exists = std::any_of(parts.begin(), parts.end(),
                                    [&](const BlockPart& p) { return p.id == part_id; });
    if (exists) {
      return std::unexpected(quoted(ref) + " refers to " + quoted(part_id) +
                             ", which this configuration leaves out; give the net (or `nc` "
                             "entry) the same `when`.");
    }
    std::vector<std::string_view> ids;
    for (const BlockPart& p : parts) ids.push_back(p.id);
    return std::unexpected(quoted(ref) + " refers to " + quoted(part_id) +
                           ", which is not a part of the block: " + names_hint(part_id, ids));
  }
  if (!entry->part) {
    const Block* nested = lookup.block(entry->block.value_or(std::string()));
    if (nested == nullptr) {
      return std::unexpected(quoted(ref) + " refers to " + quoted(part_id) +
                             ", whose block the library doesn't have.");
    }
    const Port* port = first_port(nested->ports, rest);
    if (port == nullptr) {
      const std::vector<std::string_view> ids = port_ids(nested->ports);
      return std::unexpected(quoted(ref) + " is not a port of " + nested->name + ": " +
                             names_hint(rest, ids));
    }
    if (by_number) return std::unexpected(quoted(ref) + ": blocks have ports, not pin numbers.");
    if (!port->is_interface_port()) return Endpoint{Endpoint::Kind::nested_port, {}, {}};
    if (interfaces_allowed) return Endpoint{Endpoint::Kind::interface, {}, {}};
    return std::unexpected(quoted(ref) + " is an interface port; use it in `connect`.");
  }
  auto chosen = part_package(lookup, config, *entry);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  const Part& part = *chosen->part;
  std::string wanted(rest);
  if (by_number) {
    wanted = "#" + wanted;
  } else if (interfaces_allowed && part_interface(part, rest) != nullptr) {
    return Endpoint{Endpoint::Kind::interface, {}, {}};
  }
  auto pins = find_pin(chosen->built->pins, wanted, reference, part.name);
  if (!pins) return std::unexpected(std::move(pins.error()));
  return Endpoint{Endpoint::Kind::part_pins, entry->id, std::move(*pins)};
}

std::optional<std::string> Block::check_export(const LibraryLookup& lookup,
                                               const Configuration& config,
                                               std::string_view exports, std::string_view interface,
                                               std::string_view label) const {
  const std::string lbl(label);
  const std::size_t dot = exports.find('.');
  if (dot == std::string_view::npos) {
    return lbl + ": `exports` names `part.interface`, like `rp2040.spi0`.";
  }
  const std::string_view part_id = exports.substr(0, dot);
  const std::string_view name = exports.substr(dot + 1);
  const BlockPart* entry = active_part(part_id, config);
  if (entry == nullptr) return lbl + ": " + quoted(part_id) + " is not a part of the block.";
  std::string found_type;
  if (!entry->part) {
    const Block* nested = lookup.block(entry->block.value_or(std::string()));
    const Port* port = nullptr;
    if (nested != nullptr) {
      for (const Port& p : nested->ports) {
        if (p.id == name && p.is_interface_port()) {
          port = &p;
          break;
        }
      }
    }
    if (port == nullptr) {
      return lbl + ": " + quoted(name) + " is not an interface port of " +
             (nested != nullptr ? nested->name : std::string(part_id)) + ".";
    }
    found_type = port->interface.value_or(std::string());
  } else {
    auto chosen = part_package(lookup, config, *entry);
    if (!chosen) return std::move(chosen.error());
    const Part& part = *chosen->part;
    const PartInterface* iface = part_interface(part, name);
    if (iface == nullptr) {
      std::vector<std::string_view> names;
      for (const PartInterface& i : part.interfaces) names.push_back(i.id);
      return lbl + ": " + quoted(name) + " is not an interface of " + part.name + ": " +
             names_hint(name, names);
    }
    found_type = iface->type;
  }
  if (found_type != interface) {
    return lbl + " is a " + std::string(interface) + " port but " + quoted(exports) + " is " +
           found_type + ".";
  }
  return std::nullopt;
}

void join_pins(PinMap& map, const Endpoint& endpoint, std::string_view label) {
  if (endpoint.kind != Endpoint::Kind::part_pins) return;
  for (const Pin* pin : endpoint.pins) {
    map.try_emplace({endpoint.part, pin->number}, label);
  }
}

std::optional<std::string> FirmwareStep::check() const {
  const std::string label = "firmware step " + quoted(text);
  if (bad_text_length(text))
    return std::string("a firmware step's `text` needs 1 to 300 characters.");
  if (bad_text_length(cite)) {
    return label + ": `cite` says where the datasheet asks for it (1 to 300 characters).";
  }
  if (i2c && gpio) return label + ": one step writes a register or drives a pin, not both.";
  if ((i2c || gpio) && !part) return label + ": say which `part` it writes or drives.";
  if (wait_us && (*wait_us == 0 || *wait_us > 1'000'000)) {
    return label + ": `waitUs` is 1 to 1 000 000 \u00B5s.";
  }
  if (i2c) {
    if (i2c->register_.empty() || i2c->register_.size() > 2) {
      return label + ": an I\u00B2C `register` is 1 or 2 bytes.";
    }
    const bool bits = i2c->set || i2c->clear;
    if (i2c->value.has_value() == bits) {
      return label + ": give the register a `value`, or `set`/`clear` bits to change, not both.";
    }
  }
  return std::nullopt;
}

}  // namespace kv_library
