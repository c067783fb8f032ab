// A board's ordered options, the conditions profile entries put on them, and
// the checks of a design's options and size against one process.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-fabs/profile.hpp"
#include "kv-json/record.hpp"

namespace kv_fabs {

// The options a bare board is ordered with. JSON: all seven keys written;
// `castellated` may be left out when read (false), the others are required.
struct Options {
  double thickness = 0;     // mm
  double outer_copper = 0;  // oz
  double inner_copper = 0;  // oz; looked at only on processes of 4 or more layers
  std::string mask;
  std::string silk;
  std::string finish;
  bool castellated = false;
  bool operator==(const Options&) const = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<Options>);

// Whether a condition holds for the options on a process of `layers` copper
// layers (always the process's count, never the design's).
bool matches(const When& when, const Options& options, std::uint32_t layers);

// One problem a design has with what a process offers.
struct ProcessProblem {
  std::string field;  // "thickness" ... "castellated", "size", a constraint's key, or empty
  std::string message;
  std::optional<std::string> source;  // the URL of the cited source
  Severity severity = Severity::Error;
  bool operator==(const ProcessProblem&) const = default;
};

// A number as the checks print it: four decimals, trailing zeros and point
// dropped ("1.6", "2", "0" for 0.00004).
std::string format_number(double x);

// An option identifier as the checks print it ("matte black", "ENIG").
std::string display_choice(std::string_view key, std::string_view value);

// The options against the process's option lists, castellation and
// constraints, in that order.
std::vector<ProcessProblem> check_options(const Profile& profile, const Process& process,
                                          const Options& options);

// The board's outline size against the process's size limits. The pair is
// sorted in place (smaller side first); messages show it as given.
std::vector<ProcessProblem> check_board_size(const Profile& profile, const Process& process,
                                             const Options& options, SizePair& size);

}  // namespace kv_fabs
