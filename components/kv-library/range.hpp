// A minimum, typical and maximum figure, any of them left out: the unit is the
// using record's (volts, amperes, degrees, bits per second). Written with only
// the figures present, "{}" when none is.
#pragma once

#include <optional>

#include "kv-json/record.hpp"

namespace kv_library {

struct Range {
  std::optional<double> min;
  std::optional<double> typ;
  std::optional<double> max;
  friend bool operator==(const Range&, const Range&) = default;
};

const kv_json::RecordInfo& json_record(kv_json::Tag<Range>);

}  // namespace kv_library
