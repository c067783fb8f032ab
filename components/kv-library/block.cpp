// Block parameters and conditions: what a configuration holds, how an
// instance's values are checked and completed, and the list of every
// configuration that the library load tries.
#include "kv-library/block.hpp"

#include "kv-json/sink.hpp"
#include "kv-library/names.hpp"
#include "kv-library/quantity.hpp"

namespace kv_library {
namespace {

// The library load tries every configuration of a block once; this bounds it.
constexpr std::size_t MAX_CONFIGURATIONS = 256;

bool entry_holds(const WhenValue& wanted, const kv_json::Value& value) {
  if (const auto* text = std::get_if<std::string>(&wanted.form)) {
    return value.is_string() && value.string() == *text;
  }
  if (const auto* list = std::get_if<std::vector<std::string>>(&wanted.form)) {
    if (!value.is_string()) return false;
    for (const std::string& choice : *list) {
      if (choice == value.string()) return true;
    }
    return false;
  }
  return value.is_bool() && value.as_bool() == std::get<bool>(wanted.form);
}

std::string_view noun_of(const std::optional<Unit>& unit) {
  return unit ? quantity_noun(*unit) : std::string_view("value");
}

}  // namespace

bool when_holds(const std::optional<When>& when, const Configuration& config) {
  if (!when) return true;
  for (const auto& [id, wanted] : *when) {
    const auto found = config.find(id);
    if (found == config.end() || !entry_holds(wanted, found->second)) return false;
  }
  return true;
}

std::optional<std::string> Parameter::check_value(const kv_json::Value& value) const {
  switch (kind) {
    case ParameterKind::choice: {
      if (value.is_string()) {
        for (const std::string& c : choices) {
          if (c == value.string()) return std::nullopt;
        }
      }
      std::string joined;
      for (const std::string& c : choices) {
        if (!joined.empty()) joined += ", ";
        joined += c;
      }
      return "Parameter `" + id + "` takes one of " + joined + ".";
    }
    case ParameterKind::flag:
      if (value.is_bool()) return std::nullopt;
      return "Parameter `" + id + "` takes true or false.";
    case ParameterKind::value:
      break;
  }
  if (!value.is_string()) {
    return "Parameter `" + id + "` takes a " + std::string(noun_of(unit)) + " like the default.";
  }
  // A value parameter without a unit is refused by the block checks before any
  // value meets it; read its text as ohms rather than guess further.
  auto parsed = UnitValue::parse(value.string(), unit.value_or(Unit::ohm));
  if (parsed) return std::nullopt;
  return "Parameter `" + id + "`: " + parsed.error();
}

const Parameter* Block::parameter(std::string_view wanted) const noexcept {
  for (const Parameter& p : parameters) {
    if (p.id == wanted) return &p;
  }
  return nullptr;
}

std::expected<Configuration, std::string> Block::resolve_parameters(
    const std::map<std::string, kv_json::Value>& given) const {
  for (const auto& [key, value] : given) {
    const Parameter* p = parameter(key);
    if (p == nullptr) {
      std::vector<std::string_view> ids;
      for (const Parameter& q : parameters) ids.push_back(q.id);
      return std::unexpected("`" + key + "` is not a parameter of " + name + ": " +
                             names_hint(key, ids));
    }
    if (auto e = p->check_value(value)) return std::unexpected(std::move(*e));
  }
  Configuration config;
  for (const Parameter& p : parameters) {
    if (config.contains(p.id)) continue;  // the first of a repeated id decides
    const auto found = given.find(p.id);
    config.emplace(p.id, found != given.end() ? found->second : p.default_);
  }
  return config;
}

std::expected<std::optional<std::string>, std::string> Block::resolve_setting(
    const Configuration& config, const Setting& setting, std::optional<Unit> unit) const {
  if (const auto* text = std::get_if<std::string>(&setting)) return *text;
  const std::string& wanted = std::get<SettingParam>(setting).param;
  const Parameter* p = parameter(wanted);
  if (p == nullptr) {
    return std::unexpected("`{\"param\": \"" + wanted + "\"}` names an unknown parameter.");
  }
  if (p->kind == ParameterKind::flag) {
    return std::unexpected("parameter `" + wanted + "` is a flag, not a value.");
  }
  if (p->kind == ParameterKind::value && unit && p->unit != unit) {
    return std::unexpected("parameter `" + wanted + "` is a " + std::string(noun_of(p->unit)) +
                           ", not a " + std::string(quantity_noun(*unit)) + ".");
  }
  const auto found = config.find(wanted);
  if (found == config.end() || !found->second.is_string()) return std::optional<std::string>();
  return std::optional<std::string>(found->second.string());
}

const BlockPart* Block::active_part(std::string_view wanted,
                                    const Configuration& config) const noexcept {
  for (const BlockPart& p : parts) {
    if (p.id == wanted && when_holds(p.when, config)) return &p;
  }
  return nullptr;
}

std::optional<std::vector<const BlockIsolation*>> LayoutTemplate::active_isolation(
    const Configuration& config) const {
  if (!isolation) return std::nullopt;
  std::vector<const BlockIsolation*> out;
  for (const BlockIsolation& entry : *isolation) {
    if (when_holds(entry.when, config)) out.push_back(&entry);
  }
  return out;
}

std::vector<kv_json::Value> choice_values(std::span<const std::string> choices) {
  std::vector<kv_json::Value> out;
  out.reserve(choices.size());
  for (const std::string& c : choices) out.emplace_back(c);
  return out;
}

std::vector<Configuration> extend_combinations(const std::vector<Configuration>& so_far,
                                               std::string_view id,
                                               std::span<const kv_json::Value> values) {
  std::vector<Configuration> out;
  out.reserve(so_far.size() * values.size());
  for (const Configuration& config : so_far) {
    for (const kv_json::Value& v : values) {
      Configuration next = config;
      next.insert_or_assign(std::string(id), v);
      out.push_back(std::move(next));
    }
  }
  return out;
}

std::expected<std::vector<Configuration>, std::string> Block::configurations() const {
  std::vector<Configuration> list(1);
  for (const Parameter& p : parameters) {
    std::vector<kv_json::Value> values;
    switch (p.kind) {
      case ParameterKind::choice:
        values = choice_values(p.choices);
        break;
      case ParameterKind::flag:
        values = {kv_json::Value(true), kv_json::Value(false)};
        break;
      case ParameterKind::value:
        values = {p.default_};
        break;
    }
    // Counted before the copies are made: a choice of a million options must
    // not build a million configurations only to refuse them.
    if (values.size() != 0 && list.size() > MAX_CONFIGURATIONS / values.size()) {
      return std::unexpected(
          std::string("The block has more than 256 combinations of choices; split it."));
    }
    list = extend_combinations(list, p.id, values);
  }
  return list;
}

std::string configuration_label(std::string_view error, bool has_parameters,
                                const Configuration& config) {
  if (!has_parameters) return std::string(error);
  std::string out(error);
  out += " (with ";
  bool first = true;
  for (const auto& [id, value] : config) {
    if (!first) out += ", ";
    first = false;
    out += id;
    out += " = ";
    kv_json::write_compact(value, out);
  }
  out += ")";
  return out;
}

}  // namespace kv_library
