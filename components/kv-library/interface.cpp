// Interface definitions: record tables, writers and lookups.
#include "kv-library/interface.hpp"

#include <algorithm>

#include "kv-json/codec.hpp"
#include "kv-library/names.hpp"

namespace kv_library {
namespace {

using kv_json::dflt;
using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::RecordInfo;
using kv_json::req;
using kv_json::Tag;

constexpr FieldInfo SIGNAL_FIELDS[] = {req<&SignalDef::name>("name"),
                                       opt<&SignalDef::label>("label"),
                                       dflt<&SignalDef::required>("required"),
                                       opt<&SignalDef::pairs_with>("pairsWith"),
                                       dflt<&SignalDef::select>("select"),
                                       dflt<&SignalDef::aliases>("aliases").skip_empty(),
                                       opt<&SignalDef::description>("description")};
constexpr RecordInfo SIGNAL{"struct SignalDef", SIGNAL_FIELDS};

constexpr FieldInfo ROLE_FIELDS[] = {req<&RoleDef::name>("name"),
                                     req<&RoleDef::description>("description"),
                                     req<&RoleDef::directions>("directions")};
constexpr RecordInfo ROLE{"struct RoleDef", ROLE_FIELDS};

constexpr FieldInfo PULL_UP_FIELDS[] = {req<&requirement::PullUp::signals>("signals"),
                                        req<&requirement::PullUp::note>("note")};
constexpr RecordInfo PULL_UP{"struct variant Requirement::PullUp", PULL_UP_FIELDS};
constexpr FieldInfo TERMINATION_FIELDS[] = {req<&requirement::Termination::signals>("signals"),
                                            req<&requirement::Termination::value>("value"),
                                            req<&requirement::Termination::note>("note"),
                                            opt<&requirement::Termination::severity>("severity")};
constexpr RecordInfo TERMINATION{"struct variant Requirement::Termination", TERMINATION_FIELDS};
constexpr FieldInfo PAIR_FIELDS[] = {req<&requirement::DifferentialPair::signals>("signals"),
                                     req<&requirement::DifferentialPair::impedance>("impedance"),
                                     req<&requirement::DifferentialPair::note>("note")};
constexpr RecordInfo PAIR{"struct variant Requirement::DifferentialPair", PAIR_FIELDS};

constexpr FieldInfo INTERFACE_FIELDS[] = {req<&InterfaceType::id>("id"),
                                          req<&InterfaceType::name>("name"),
                                          req<&InterfaceType::description>("description"),
                                          req<&InterfaceType::topology>("topology"),
                                          req<&InterfaceType::signals>("signals"),
                                          req<&InterfaceType::roles>("roles"),
                                          req<&InterfaceType::links>("links"),
                                          dflt<&InterfaceType::requires_>("requires").skip_empty()};
constexpr RecordInfo INTERFACE{"struct InterfaceType", INTERFACE_FIELDS};

}  // namespace

namespace requirement {
const RecordInfo& json_record(Tag<PullUp>) {
  return PULL_UP;
}
const RecordInfo& json_record(Tag<Termination>) {
  return TERMINATION;
}
const RecordInfo& json_record(Tag<DifferentialPair>) {
  return PAIR;
}
}  // namespace requirement

const RecordInfo& json_record(Tag<SignalDef>) {
  return SIGNAL;
}
const RecordInfo& json_record(Tag<RoleDef>) {
  return ROLE;
}
const RecordInfo& json_record(Tag<InterfaceType>) {
  return INTERFACE;
}

kv_json::PathReadResult<InterfaceType> InterfaceType::read_with_path(const kv_json::Value& value) {
  return kv_json::from_value_with_path<InterfaceType>(value);
}

kv_json::Value InterfaceType::to_value() const {
  return kv_json::to_json_value(*this);
}

void InterfaceType::write_json(std::string& out) const {
  kv_json::CompactWriter w(out);
  kv_json::write_json(*this, w);
}

const SignalDef* InterfaceType::signal(std::string_view name) const noexcept {
  for (const SignalDef& s : signals) {
    if (s.name == name) return &s;
    for (const std::string& a : s.aliases) {
      if (a == name) return &s;
    }
  }
  return nullptr;
}

std::optional<std::string> InterfaceType::canonical_signal(std::string_view name) const {
  const SignalDef* s = signal(name);
  if (s == nullptr) return std::nullopt;
  return s->name;
}

const RoleDef* InterfaceType::role(std::string_view name) const noexcept {
  for (const RoleDef& r : roles) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

bool InterfaceType::roles_linked(std::string_view a, std::string_view b) const noexcept {
  return std::any_of(links.begin(), links.end(), [&](const auto& l) {
    return (l[0] == a && l[1] == b) || (l[0] == b && l[1] == a);
  });
}

std::expected<const RoleDef*, std::string> InterfaceType::find_role(std::string_view name) const {
  if (const RoleDef* r = role(name)) return r;
  std::vector<std::string_view> names;
  for (const RoleDef& r : roles) names.push_back(r.name);
  return std::unexpected("`" + std::string(name) + "` is not a role of " + this->name + ": " +
                         names_hint(name, names));
}

std::expected<const SignalDef*, std::string> InterfaceType::find_signal(
    std::string_view name) const {
  if (const SignalDef* s = signal(name)) return s;
  std::vector<std::string_view> names;
  for (const SignalDef& s : signals) names.push_back(s.name);
  return std::unexpected("`" + std::string(name) + "` is not a signal of " + this->name + ": " +
                         names_hint(name, names));
}

}  // namespace kv_library
