// The small text operations every document shares: number formats, words from
// design keys, copper weights and the natural order of designators.
//
//   kv_pdf::pdf_format_fixed(-0.004, 2);    // "0.00"
//   kv_pdf::pdf_format_trimmed(1.50, 2);    // "1.5"
//   std::ranges::stable_sort(refs, [](auto& a, auto& b) { return kv_pdf::pdf_natural_cmp(a, b) < 0;
//   });
#pragma once

#include <compare>
#include <string>
#include <string_view>
#include <vector>

namespace kv_pdf {

// Exactly `decimals` digits after the point, ties to even on the exact value; a
// text that is zero at that precision carries no minus sign.
std::string pdf_format_fixed(double value, unsigned decimals);
// At most `decimals` digits, trailing zeros and point removed; never "-0".
std::string pdf_format_trimmed(double value, unsigned decimals);
// Hyphens become spaces and the first character is upper-cased in full (ß: SS).
std::string pdf_capitalise(std::string_view key);
std::string pdf_finish_text(std::string_view key);
std::string pdf_copper_weight_text(double ounces);

// Natural order (R2 before R10), texts that tie as numbers going by their bytes,
// so only identical texts are equal: R01 before R1, 0 before 00.
std::strong_ordering pdf_natural_cmp(std::string_view a, std::string_view b);
// Rows ordered by their first designator; a row without designators counts as "".
bool pdf_natural_less(const std::vector<std::string>& a_designators,
                      const std::vector<std::string>& b_designators);

}  // namespace kv_pdf
