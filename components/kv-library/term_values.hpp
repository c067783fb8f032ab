// One step of the library search's number terms: the readings of a term
// ("10k" read as ohms, as a plain count, ...) turned into signed values.
//   auto values = kv_library::signed_term_values(readings, term.starts_with('-'));
#pragma once

#include <cstdint>
#include <vector>

namespace kv_library {

// One way to read a term: a number, the code of its unit (0: a plain number
// without unit) and the scale of its prefix.
struct TermReading {
  double number = 0.0;
  std::uint8_t unit = 0;
  double scale = 1.0;
};

struct TermValue {
  double value = 0.0;
  std::uint8_t unit = 0;
  friend bool operator==(const TermValue&, const TermValue&) = default;
};

// Each reading's number times its scale with its unit, in order. A term
// written with a leading minus keeps only the readings without unit (a
// negative resistance means nothing), negated.
std::vector<TermValue> signed_term_values(const std::vector<TermReading>& readings, bool minus);

}  // namespace kv_library
