// ngspice's results file ("raw" file) as plots of named vectors, in its binary
// form and in its values text. A pure function of the bytes: no file, no limit
// of its own (the run bounds the file before it gets here).
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv_sim {

struct RawVariable {
  std::string name;
  std::string kind;
  std::vector<double> real;
  // Present exactly in a complex plot, as long as `real`.
  std::optional<std::vector<double>> imag;
  friend bool operator==(const RawVariable&, const RawVariable&) = default;
};

// Every variable holds the same number of values: the announced number of
// points, or fewer when `ends_early` is set.
struct RawPlot {
  std::string title;
  std::string date;
  std::string plot_name;
  bool complex = false;
  bool ends_early = false;
  std::vector<RawVariable> variables;
  friend bool operator==(const RawPlot&, const RawPlot&) = default;
};

// The whole text as a decimal floating-point number (optional sign, digits,
// optional point and fraction, optional exponent) or inf, infinity, nan in any
// case; a value past the double range reads as infinity or zero.
std::optional<double> read_number(std::string_view text);

// One header or variable line from `at` (inside the bytes): up to the next line
// feed or the end, invalid UTF-8 as U+FFFD, trailing carriage returns dropped;
// with the position just past the line feed (or the end).
std::pair<std::string, std::size_t> read_raw_line(std::string_view bytes, std::size_t at);

// The plots in file order, or the one sentence telling why the file can't be read.
std::expected<std::vector<RawPlot>, std::string> read_spice_raw(std::string_view bytes);

}  // namespace kv_sim
