// The built-in SMBJ suppressors and the rule check's series table must tell the same
// story: the surge check reads the part's 10/1000 clamp point, and a generic TVS is
// judged by the table row of its stand-off.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "circuit_fixture.hpp"
#include "kv-circuit/erc/tvs.hpp"
#include "kv-library/library.hpp"

namespace {

TEST(BuiltinTvs, SmbjPartsMatchTheSeriesTable) {
  const kv_library::Library& lib = kv_circuit::testing::builtin();
  int checked = 0;
  for (const auto& [id, entry] : lib.parts) {
    if (!id.starts_with("smbj")) continue;
    const kv_library::Part& p = entry->part;
    ASSERT_EQ(p.tvs.size(), 1u) << id;
    const kv_library::Tvs& t = p.tvs[0];
    const kv_circuit::SmbjRating* row = nullptr;
    for (const kv_circuit::SmbjRating& r : kv_circuit::SMBJ_RATINGS) {
      if (std::abs(r.standoff - t.standoff) < 1e-6) row = &r;
    }
    ASSERT_NE(row, nullptr) << id << ": no table row for its stand-off";
    const auto point = t.peak_clamp(kv_library::Pulse::us_10_1000);
    ASSERT_TRUE(point) << id;
    EXPECT_DOUBLE_EQ(point->volts, row->clamping) << id;
    EXPECT_DOUBLE_EQ(point->amps, row->peak_current) << id;
    ++checked;
  }
  EXPECT_GE(checked, 4);  // smbj5.0a, smbj24a, smbj24ca, smbj33a
}

}  // namespace
