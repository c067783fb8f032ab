#include "copilot/tools/tool_answers.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "datasheets/project.hpp"
#include "datasheets/protocol.hpp"
#include "datasheets/search.hpp"

namespace korvane {

namespace {

constexpr std::string_view NOT_READ = "(not read in time)";

double four_digits(double x) {
  if (x == 0 || !std::isfinite(x)) return x;
  const int k = 3 - static_cast<int>(std::floor(std::log10(std::fabs(x))));
  // A negative exponent divides by a whole power of ten, which is exact, rather
  // than multiplying by an inexact fraction.
  double rounded = k >= 0 ? std::round(x * std::pow(10.0, k)) / std::pow(10.0, k)
                          : std::round(x / std::pow(10.0, -k)) * std::pow(10.0, -k);
  // Near the ends of the double range the power itself overflows; such a number
  // stays as it is.
  return std::isfinite(rounded) ? rounded : x;
}

}  // namespace

kv_json::Array page_entries(std::span<const std::uint64_t> pages, const datasheets::Text& text,
                            std::size_t budget) {
  kv_json::Array out;
  out.reserve(pages.size());
  for (const std::uint64_t n : pages) {
    kv_json::Object o;
    o.insert_new("page", kv_json::Value(n));
    if (n >= 1 && n <= text.pages.size())
      o.insert_new("text", kv_json::Value(datasheets::excerpt(text.pages[n - 1], {}, budget)));
    else
      o.insert_new("text", kv_json::Value(NOT_READ));
    out.push_back(kv_json::Value(std::move(o)));
  }
  return out;
}

std::vector<ImageResult> page_pictures(std::span<const std::uint64_t> pages,
                                       std::span<const std::string> pictures) {
  std::vector<ImageResult> out;
  const std::size_t n = std::min(pages.size(), pictures.size());
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    out.push_back({pictures[i], "image/png", "image", "Page " + std::to_string(pages[i])});
  return out;
}

std::string attachment_line(const datasheets::Index& index) {
  return "- " + datasheets::datasheet_summary(index) + ": use read_datasheet with asset=\"" +
         index.id + "\" to read it";
}

kv_json::Value round_value(const kv_json::Value& value) {
  switch (value.kind()) {
    case kv_json::Kind::F64:
      return kv_json::Value(four_digits(value.as_f64()));
    case kv_json::Kind::Array: {
      kv_json::Array out;
      out.reserve(value.array().size());
      for (const kv_json::Value& v : value.array()) out.push_back(round_value(v));
      return kv_json::Value(std::move(out));
    }
    case kv_json::Kind::Object:
      return kv_json::Value(round_object(value.object()));
    default:
      return value;
  }
}

kv_json::Object round_object(const kv_json::Object& object) {
  std::vector<kv_json::Member> members;
  members.reserve(object.size());
  for (const kv_json::Member& m : object) members.push_back({m.key, round_value(m.value)});
  return kv_json::Object::from_distinct(std::move(members));
}

}  // namespace korvane
