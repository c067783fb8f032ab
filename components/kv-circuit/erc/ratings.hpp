// The ratings family: capacitors and fuses against the voltage across them,
// series fuses, inductors, ferrites and power connectors against the current
// their loads declare, a USB 2.0 port's 500 mA, and the inductor of a buck
// or boost against its peak and RMS current. Also what other families use:
// where a rating comes from, the standard rating series, and the "Rate it"
// fix that writes a rating into a generic's value.
//
//   if (auto r = ctx.part_rating(c, kv_model::Quantity::Voltage)) ... r->second;
//   snap_to_series(18.0, CAPACITOR_VOLTAGES);  // 25
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kv-circuit/erc/context.hpp"
#include "kv-circuit/report.hpp"
#include "kv-model/values.hpp"

namespace kv_circuit {

inline constexpr std::array<double, 13> CAPACITOR_VOLTAGES{6.3, 10,  16,  25,  35,  50, 63,
                                                           100, 160, 200, 250, 400, 450};
inline constexpr std::array<double, 12> FUSE_VOLTAGES{6,  8,  13.2, 15, 16,  24,
                                                      30, 33, 60,   72, 125, 250};
inline constexpr std::array<double, 18> CURRENT_STEPS{0.1, 0.2, 0.3, 0.5, 0.75, 1,  1.5, 2,  2.5,
                                                      3,   4,   5,   6,   8,    10, 12,  15, 20};

// What messages print for where a rating was found.
std::string_view rating_source_words(RatingSource source);

// The first series value at or above the wanted one (less a hair); the
// wanted value itself above the series.
double snap_to_series(double wanted, std::span<const double> series);

// The value's canonical text with its one rating in that unit set to the
// number, ratings ordered by unit.
std::string value_with_rating(const kv_model::ParsedValue& value, kv_model::Quantity unit,
                              double number);

// "Rate it {}": the part's entry with the rating written into its value.
ChangesFix rate_it_fix(const ErcContext& context, std::size_t component,
                       const kv_model::ParsedValue& value, kv_model::Quantity unit, double number);

// The range check of one capacitor or fuse between nets a and b.
std::optional<Finding> check_rating_range(const ErcContext& context, std::size_t component,
                                          std::size_t a, std::size_t b, double rating,
                                          RatingSource source, bool capacitor);

// The fix of an inductor finding: the rating written into a generic's
// value, else a prompt naming the regulator.
Fix inductor_rating_fix(const ErcContext& context, std::size_t inductor,
                        const kv_model::ParsedValue* value, bool generic, std::size_t regulator,
                        double recommended);

}  // namespace kv_circuit
