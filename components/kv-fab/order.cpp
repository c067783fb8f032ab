// The package's shared records and their JSON forms.
#include "kv-fab/order.hpp"

#include <algorithm>

#include "kv-json/codec.hpp"

namespace kv_fab {

namespace {

using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::req;

constexpr std::string_view SEVERITY_WORDS[] = {"error", "warning", "info"};
constexpr kv_json::EnumInfo SEVERITY{SEVERITY_WORDS};

constexpr std::string_view CHECK_WORDS[] = {"order",   "board",    "archive", "files",   "layer",
                                            "outline", "drills",   "nets",    "netlist", "bom",
                                            "cpl",     "assembly", "panel"};
constexpr kv_json::EnumInfo CHECK{CHECK_WORDS};

constexpr FieldInfo FINDING_FIELDS[] = {
    req<&PackageFinding::severity>("severity"),          req<&PackageFinding::check>("check"),
    opt<&PackageFinding::file>("file").always_written(), req<&PackageFinding::message>("message"),
    opt<&PackageFinding::at>("at").always_written(),
};

}  // namespace

std::string_view word(Severity v) {
  return SEVERITY_WORDS[static_cast<std::size_t>(v)];
}
std::string_view word(PackageCheck v) {
  return CHECK_WORDS[static_cast<std::size_t>(v)];
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<Severity>) {
  return SEVERITY;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<PackageCheck>) {
  return CHECK;
}

const kv_json::RecordInfo& json_record(kv_json::Tag<PackageFinding>) {
  static constexpr auto ORDER = kv_json::key_order(FINDING_FIELDS);
  static constexpr kv_json::RecordInfo INFO{
      .expecting = "struct PackageFinding", .fields = FINDING_FIELDS, .key_order = ORDER};
  return INFO;
}

PackageFinding PackageFinding::with_file(std::string_view name) const {
  PackageFinding copy = *this;
  copy.file = std::string(name);
  return copy;
}

void sort_package_findings(std::vector<PackageFinding>& findings) {
  std::stable_sort(findings.begin(), findings.end(),
                   [](const PackageFinding& a, const PackageFinding& b) {
                     if (a.severity != b.severity) return a.severity < b.severity;
                     return a.check < b.check;
                   });
}

}  // namespace kv_fab
