#pragma once

// The arguments of the board set-up commands: the queries the set-up page sends, the net
// class it sizes, and the size it asks for. Each record is read from an object by its keys
// (an unknown key refused) or from an array of its members in declaration order; the
// readers check form only, the commands decide what the values mean.
//
//   auto query = call.value<boardsetup::ImpedanceQuery>("query");

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-fabs/options.hpp"
#include "kv-json/enum.hpp"
#include "kv-json/record.hpp"

namespace korvane::boardsetup {

// The page's own rule values in millimetres by rule key ("trackWidth", "clearance", ...).
using RuleValues = std::map<std::string, double>;

struct Query {
  std::optional<std::string> process;  // "{profile id}/{process id}"
  std::uint32_t layers = 0;
  kv_fabs::Options options;
  friend bool operator==(const Query&, const Query&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<Query>);

struct PresetQuery {
  std::optional<std::string> process;
  std::uint32_t layers = 0;
  kv_fabs::Options options;
  RuleValues rules;
  friend bool operator==(const PresetQuery&, const PresetQuery&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<PresetQuery>);

// A differential pair of a class: each track's width, the gap between them (mm) and the
// differential target (ohms).
struct PairQuery {
  double width = 0;
  double gap = 0;
  std::optional<double> impedance;
  friend bool operator==(const PairQuery&, const PairQuery&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<PairQuery>);

// A net class as the set-up page holds it.
struct ClassQuery {
  std::string id;
  double width = 0;
  std::optional<double> clearance;
  std::optional<double> impedance;  // single-ended target
  std::optional<PairQuery> pair;
  std::vector<std::string> nets;
  friend bool operator==(const ClassQuery&, const ClassQuery&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<ClassQuery>);

struct ImpedanceQuery {
  std::optional<std::string> process;
  std::uint32_t layers = 0;
  kv_fabs::Options options;
  RuleValues rules;
  ClassQuery net_class;  // the key "class"
  friend bool operator==(const ImpedanceQuery&, const ImpedanceQuery&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<ImpedanceQuery>);

// What "board_setup_suggest" sizes: a single track's width, each track of a pair, or the
// gap between a pair's tracks.
enum class SizeKind : std::uint8_t { width, pair_width, pair_gap };
inline constexpr std::string_view SIZE_KIND_WORDS[] = {"width", "pairWidth", "pairGap"};
inline constexpr kv_json::EnumInfo SIZE_KIND{SIZE_KIND_WORDS};
constexpr const kv_json::EnumInfo& json_enum(kv_json::Tag<SizeKind>) {
  return SIZE_KIND;
}

}  // namespace korvane::boardsetup
