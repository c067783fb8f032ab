// The part document's entry points, package choice and TVS clamp points.
#include "kv-library/part.hpp"

#include <bit>
#include <cmath>

#include "kv-library/names.hpp"

namespace kv_library {
namespace {

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ascii_equal_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// The IEEE 754 total order of two doubles, as a strict "less".
bool total_less(double a, double b) {
  auto key = [](double v) {
    const auto bits = std::bit_cast<std::int64_t>(v);
    return bits < 0 ? bits ^ INT64_MAX : bits;
  };
  return key(a) < key(b);
}

}  // namespace

bool Package::answers_to(std::string_view text) const noexcept {
  if (ascii_equal_folded(name, text)) return true;
  for (const std::string& a : aliases) {
    if (ascii_equal_folded(a, text)) return true;
  }
  return false;
}

std::string Part::no_such_package(std::string_view text) const {
  std::vector<std::string_view> names;
  for (const Package& p : packages) names.push_back(p.name);
  return "`" + std::string(text) + "` is not a package of " + name + ": " + names_hint(text, names);
}

std::expected<const Package*, std::string> Part::package(
    std::optional<std::string_view> wanted) const {
  const auto answering = [&](std::string_view text) -> std::expected<const Package*, std::string> {
    for (const Package& p : packages) {
      if (p.answers_to(text)) return &p;
    }
    return std::unexpected(no_such_package(text));
  };
  if (wanted) return answering(*wanted);
  if (default_package) return answering(*default_package);
  if (packages.size() == 1) return &packages.front();
  std::string names;
  for (std::size_t i = 0; i < packages.size(); ++i) {
    if (i > 0) names += ", ";
    names += packages[i].name;
  }
  return std::unexpected(name + " comes in several packages; choose one of " + names + ".");
}

kv_json::PathReadResult<Part> Part::read_with_path(const kv_json::Value& value) {
  return kv_json::from_value_with_path<Part>(value);
}

kv_json::Value Part::to_value() const {
  return kv_json::to_json_value(*this);
}

void Part::write_json(std::string& out) const {
  kv_json::CompactWriter w(out);
  kv_json::write_json(*this, w);
}

kv_json::ReadResult<Part> parse_part_json(std::string_view text) {
  return kv_json::from_text<Part>(text);
}

kv_json::Value Resolved::to_value() const {
  return kv_json::to_json_value(*this);
}

std::optional<ClampPoint> Tvs::peak_clamp(Pulse wanted) const {
  const ClampPoint* best = nullptr;
  for (const ClampPoint& c : clamp) {
    if (c.pulse != wanted) continue;
    if (best == nullptr || !total_less(c.amps, best->amps)) best = &c;
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

}  // namespace kv_library
