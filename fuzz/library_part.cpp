// Any bytes read as a part document and as an interface definition on every
// route: JSON text (tracked and not), a parsed value (tracked and not) and a
// buffered value. No input may crash a reader; the tracked and untracked
// readers of one route agree; whatever the text route reads, the other routes
// read the same; the two writers agree, and what is written reads back and
// writes the same text again. The lookups and the whole part check run on
// whatever reads; a family file expands to at most 65 members, each read and
// built in turn.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kv-json/buffered.hpp"
#include "kv-json/record_io.hpp"
#include "kv-library/family.hpp"
#include "kv-library/interface.hpp"
#include "kv-library/part.hpp"
#include "kv-library/part_check.hpp"

namespace {

[[noreturn]] void fault() {
  std::abort();
}

template <class T>
std::string written(const T& record) {
  std::string out;
  record.write_json(out);
  if (kv_json::to_json_text(record.to_value()) != out) fault();
  if (kv_json::json_size(record) != out.size()) fault();
  return out;
}

template <class T>
kv_json::ReadResult<T> read_text(std::string_view text) {
  if constexpr (std::is_same_v<T, kv_library::Part>) {
    return kv_library::parse_part_json(text);
  } else {
    return kv_json::from_text<T>(text);
  }
}

template <class T>
void routes(std::string_view text) {
  auto plain = read_text<T>(text);
  kv_json::Reader reader(text);
  auto tracked = kv_json::from_text_with_path<T>(reader);
  std::string tracked_failure;
  if (!tracked) {
    tracked_failure = tracked.error().error.text();
  } else if (auto rest = reader.finish(); !rest) {
    tracked_failure = rest.error().text();
  }
  if (plain.has_value() != tracked_failure.empty()) fault();
  if (!plain && plain.error().text() != tracked_failure) fault();
  if (plain && !(*tracked == *plain)) fault();

  if (auto value = kv_json::parse_json_value(text)) {
    auto by_path = T::read_with_path(*value);
    auto untracked = kv_json::from_value<T>(*value);
    if (by_path.has_value() != untracked.has_value()) fault();
    if (!by_path && by_path.error().error.text() != untracked.error().text()) fault();
    // A repeated key is last-wins in a parsed value and refused on text, so
    // only a text that reads must read the same by value.
    if (plain && (!by_path || !(*by_path == *plain))) fault();
  } else if (plain) {
    fault();
  }

  kv_json::Reader held_reader(text);
  kv_json::TextSource held_src(held_reader);
  if (auto held = kv_json::buffer_value(held_src, kv_json::Link{});
      held && held_reader.finish().has_value()) {
    auto buffered = kv_json::from_buffered<T>(*held);
    if (buffered.has_value() != plain.has_value()) fault();
    if (plain && !(*buffered == *plain)) fault();
  }

  if (!plain) return;
  const std::string once = written(*plain);
  auto back = read_text<T>(once);
  if (!back) fault();
  if (written(*back) != once) fault();
}

void lookups(const kv_library::Part& part) {
  (void)part.package(std::nullopt);
  for (const kv_library::Package& p : part.packages) (void)part.package(p.name);
  for (const kv_library::Check& c : part.checks) {
    if (const auto* r = std::get_if<kv_library::rule::Connect>(&c.rule)) {
      for (const std::string& ref : r->pins)
        (void)kv_library::find_pin(part.pins, ref, ref, part.name);
    }
  }
  for (const kv_library::Limit& l : part.absolute_maximum) {
    for (const std::string& ref : l.pins)
      (void)kv_library::find_pin(part.pins, ref, ref, part.name);
  }
  for (const kv_library::Tvs& t : part.tvs) {
    (void)t.peak_clamp(kv_library::Pulse::us_8_20);
    (void)t.peak_clamp(kv_library::Pulse::us_10_1000);
  }
  for (const kv_library::PartInterface& i : part.interfaces) {
    if (!i.address) continue;
    (void)i.address->candidates();
    (void)i.address->pin_names();
    auto again = kv_library::InterfaceAddress::from_raw(i.address->to_raw());
    if (!again || !(*again == *i.address)) fault();
  }
}

struct NoInterfaces : kv_library::InterfaceLookup {
  const kv_library::InterfaceType* interface(std::string_view) const override { return nullptr; }
};

// The whole check answers the fields' fault, else exactly what the package
// build answers.
void built(const kv_library::Part& part) {
  auto packages = kv_library::check_packages(part, NoInterfaces{});
  if (packages && packages->size() != part.packages.size()) fault();
  auto whole = kv_library::check_part(part, NoInterfaces{});
  if (auto fields = kv_library::check_part_fields(part)) {
    if (whole || whole.error() != *fields) fault();
  } else if (whole.has_value() != packages.has_value() ||
             (whole ? !(*whole == *packages) : whole.error() != packages.error())) {
    fault();
  }
}

void families(std::string_view text) {
  auto value = kv_json::parse_json_value(text);
  if (!value) return;
  const bool family = value->find("family") != nullptr;
  auto members = kv_library::expand_family(*value);
  if (!members) return;
  if (members->empty() || members->size() > 65) fault();
  if (!family && (members->size() != 1 || !(members->front().document == *value))) fault();
  for (const kv_library::FamilyMember& m : *members) {
    if (m.document.find("family") != nullptr && family) fault();
    if (auto part = kv_library::Part::read_with_path(m.document)) built(*part);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  routes<kv_library::Part>(text);
  routes<kv_library::InterfaceType>(text);
  if (auto part = kv_library::parse_part_json(text)) {
    lookups(*part);
    built(*part);
  }
  families(text);
  if (auto type = kv_json::from_text<kv_library::InterfaceType>(text)) {
    for (const kv_library::SignalDef& s : type->signals) (void)type->find_signal(s.name);
    for (const kv_library::RoleDef& r : type->roles) (void)type->find_role(r.name);
    (void)type->find_signal("");
  }
  return 0;
}
