// TVS recognition and profiles: datasheet entries, generics given their
// stand-off as value (with the assumed SMBJ/SMAJ part and its clamp), and
// protection parts known only by keyword and absolute maximums.
#include <gtest/gtest.h>

#include "erc_query_fixture.hpp"
#include "kv-circuit/erc/part_queries.hpp"
#include "kv-circuit/erc/tvs.hpp"

namespace kv_circuit {
void PrintTo(const TvsProfile& t, std::ostream* os) {
  *os << "{bidi " << t.bidirectional << " rev " << t.reverse_standoff << " pins";
  for (auto p : t.pins) *os << " " << p;
  *os << " to";
  for (auto p : t.to) *os << " " << p;
  *os << " pn " << t.part_number.value_or("-") << " standoff " << t.standoff;
  if (t.clamp)
    *os << " clamp " << t.clamp->volts << "@" << t.clamp->amps << "/" << int(t.clamp->pulse);
  *os << "}";
}
}  // namespace kv_circuit

namespace {

using namespace kv_circuit;
using namespace kv_circuit::testing;
using kv_library::Category;
using kv_library::ClampPoint;
using kv_library::Pulse;

const kv_library::Library& tvs_library() {
  static const kv_library::Library lib = [] {
    std::vector<std::pair<std::string, std::string>> files;
    const auto builtin = data_dir() / ".." / ".." / ".." / "kv-library" / "data" / "parts";
    for (const char* id : {"diode-tvs", "diode-tvs-bidirectional"}) {
      files.emplace_back(std::string("parts/") + id + ".json",
                         read_text(builtin / (std::string(id) + ".json")));
    }
    auto add = [&](const std::string& id, const std::string& name, const std::string& category,
                   const std::vector<PinDef>& pins, const std::string& extra) {
      files.emplace_back("parts/" + id + ".json",
                         part_json(id, name, category, "D", pins, extra, "SMB"));
    };
    const std::vector<PinDef> three = {
        {"1", "IO1", "passive"}, {"2", "IO2", "passive"}, {"3", "GND", "passive"}};
    const std::vector<PinDef> two = {{"1", "A", "passive"}, {"2", "K", "passive"}};
    add("sheet", "Sheet TVS", "protection", three,
        R"("tvs":[{"pins":["IO1","IO2"],"to":"GND","standoff":24,"clamp":[)"
        R"({"volts":34,"amps":1,"pulse":"8/20"},{"volts":41,"amps":5,"pulse":"8/20"}],"cite":"t"},)"
        R"({"pins":["IO2"],"to":"GND","bidirectional":true,"standoff":12,"reverse":{"standoff":7,"clamp":[{"volts":12,"amps":1,"pulse":"8/20"}]},)"
        R"("clamp":[{"volts":30,"amps":9,"pulse":"8/20"},{"volts":20,"amps":2,"pulse":"10/1000"},)"
        R"({"volts":21,"amps":2,"pulse":"10/1000"}],"cite":"t"}])");
    add("kw", "Array", "protection", three,
        R"("keywords":["TVS"],"absoluteMaximum":[{"pins":["IO1"],"max":24},)"
        R"({"pins":["IO1"],"max":{"pin":"IO2","plus":0.5}},{"pins":["IO1"],"min":-24,"max":12}])");
    add("kwrel", "Array", "protection", three,
        R"("keywords":["tvs"],"absoluteMaximum":[{"pins":["IO1"],"max":{"pin":"IO2","plus":0.5}}])");
    add("kwarr", "Array", "protection", three,
        R"("keywords":["tvs-array"],"absoluteMaximum":[{"pins":["IO1"],"max":5}])");
    add("kwcat", "Array", "discrete", three,
        R"("keywords":["tvs"],"absoluteMaximum":[{"pins":["IO1"],"max":5}])");
    add("byname", "smbj15a", "protection", two,
        R"("keywords":["Tvs"],"absoluteMaximum":[{"pins":["K"],"max":15}])");
    add("bympn", "Clamp", "protection", two,
        R"("keywords":["tvs"],"mpns":["X1","smaj15a"],"absoluteMaximum":[{"pins":["K"],"max":15}])");
    add("plain", "P6KE15A", "protection", two,
        R"("keywords":["tvs"],"absoluteMaximum":[{"pins":["K"],"max":15}])");
    // Outside the protection category only the value's label tells.
    add("standoff", "Clamp", "discrete", two,
        R"("value":{"label":"Stand-off voltage","unit":"volt"})");
    add("breakdown", "Zener", "discrete", two,
        R"("value":{"label":"Break-down voltage","unit":"volt"})");
    return kv_circuit::testing::library_from_files(files);
  }();
  return lib;
}

struct ErcTvsRow {
  std::string part;
  std::string value;
  std::string package;
  std::optional<double> rated;
  std::vector<TvsProfile> profiles;
};

TvsProfile profile(std::vector<std::size_t> pins, std::vector<std::size_t> to, double standoff,
                   bool bidi = false, double reverse = -1,
                   std::optional<std::string> pn = std::nullopt,
                   std::optional<ClampPoint> clamp = std::nullopt) {
  TvsProfile t;
  t.pins = std::move(pins);
  t.to = std::move(to);
  t.standoff = standoff;
  t.bidirectional = bidi;
  t.reverse_standoff = reverse < 0 ? standoff : reverse;
  t.part_number = std::move(pn);
  t.clamp = clamp;
  return t;
}

TEST(Tvs, RecognitionAndProfiles) {
  auto c10 = [&](double v, double a) { return ClampPoint{v, a, Pulse::us_10_1000}; };
  const std::vector<ErcTvsRow> rows = {
      {"diode-tvs",
       "5V",
       "",
       5,
       {profile({0}, {1}, 5, false, -1, "SMAJ5.0A", c10(9.2, 65.22 * 400 / 600))}},
      {"diode-tvs",
       "12V",
       "SMB",
       12,
       {profile({0}, {1}, 12, false, -1, "SMBJ12A", c10(19.9, 30.15))}},
      {"diode-tvs", "5.1V", "", 5.1, {profile({0}, {1}, 5.1)}},
      {"diode-tvs", "", "", std::nullopt, {}},
      {"diode-tvs", "100nF", "", std::nullopt, {}},
      {"diode-tvs-bidirectional",
       "24V",
       "SMA",
       24,
       {profile({0}, {1}, 24, true, 24, "SMAJ24A", c10(38.9, 15.42 * 400 / 600))}},
      {"sheet",
       "",
       "",
       12,
       {profile({0, 1}, {2}, 24, false, 24, std::nullopt, ClampPoint{41, 5, Pulse::us_8_20}),
        profile({1}, {2}, 12, true, 7, std::nullopt, c10(21, 2))}},
      {"kw", "", "", 12, {profile({0, 1}, {2}, 12)}},
      {"kwrel", "", "", std::nullopt, {}},
      {"kwarr", "", "", std::nullopt, {}},
      {"kwcat", "", "", std::nullopt, {}},
      {"byname", "", "", 15, {profile({1}, {0}, 15, false, -1, "SMBJ15A", c10(24.4, 24.59))}},
      {"bympn",
       "",
       "",
       15,
       {profile({1}, {0}, 15, false, -1, "SMAJ15A", c10(24.4, 24.59 * 400 / 600))}},
      {"plain", "", "", 15, {profile({1}, {0}, 15)}},
      {"standoff",
       "6.5V",
       "",
       6.5,
       {profile({1}, {0}, 6.5, false, -1, "SMBJ6.5A", c10(11.2, 53.57))}},
      {"breakdown", "6.5V", "", std::nullopt, {}},
  };
  for (const ErcTvsRow& r : rows) {
    SCOPED_TRACE(r.part + " " + r.value + " " + r.package);
    QueryCtx q(design_text({design_part("d", r.part, r.value, false, r.package)}, {}),
               tvs_library());
    ASSERT_EQ(q.b.ex.components.size(), 1u);
    EXPECT_EQ(q.ctx.is_rated_tvs(0), r.rated);
    EXPECT_EQ(q.ctx.tvs_profiles(0), r.profiles);
  }
}

TEST(Tvs, GenericOutsideTheStandardOutlinesHasNoPartNumber) {
  QueryCtx q(design_text({design_part("d", "diode-tvs", "5V")}, {}), tvs_library());
  kv_library::Resolved other = *q.b.ex.components[0].package;
  other.name = "SOD-123";
  q.b.ex.components[0].package = &other;
  EXPECT_EQ(q.ctx.tvs_profiles(0), (std::vector<TvsProfile>{profile({0}, {1}, 5)}));
}

TEST(Tvs, ReverseFiguresMakeAnEntryBidirectional) {
  QueryCtx q(design_text({design_part("d", "sheet")}, {}), tvs_library());
  kv_library::Tvs e;
  e.pins = {"IO1", "nothing"};
  e.to = "GND";
  e.standoff = 5;
  e.reverse = kv_library::TvsReverse{7, std::nullopt, {}};
  e.clamp = {{9, 3, Pulse::us_10_1000}, {8, 30, Pulse::us_8_20}, {10, 3, Pulse::us_10_1000}};
  const std::vector<kv_library::Tvs> entries = {e};
  EXPECT_EQ(tvs_entry_ratings(q.b.ex.components[0], entries),
            (std::vector<TvsProfile>{profile({0}, {2}, 5, true, 7, std::nullopt,
                                             ClampPoint{10, 3, Pulse::us_10_1000})}));
}

TEST(Tvs, SeriesTableAndSmajCurrents) {
  ASSERT_EQ(SMBJ_RATINGS.size(), 34u);
  EXPECT_EQ(SMBJ_RATINGS.front().standoff, 3.3);
  EXPECT_EQ(SMBJ_RATINGS.back().clamping, 93.6);
  // The SMAJ column as shown, to two decimals.
  const double smaj[] = {50.0,  43.48, 38.83, 35.71, 33.33, 31.01, 29.41, 27.78, 25.97,
                         23.53, 21.98, 20.1,  18.61, 17.24, 16.39, 15.39, 14.49, 13.7,
                         12.99, 12.35, 11.27, 10.28, 9.5,   8.81,  8.27,  7.51,  6.89,
                         6.2,   5.77,  5.5,   5.17,  4.85,  4.59,  4.27};
  for (std::size_t i = 0; i < SMBJ_RATINGS.size(); ++i) {
    EXPECT_NEAR(smaj_peak_current(SMBJ_RATINGS[i].peak_current), smaj[i], 0.005) << i;
    if (i) {
      EXPECT_LT(SMBJ_RATINGS[i - 1].standoff, SMBJ_RATINGS[i].standoff);
    }
  }
}

TEST(Tvs, ActiveCategories) {
  for (Category c : {Category::mcu, Category::memory, Category::interface, Category::power,
                     Category::sensor, Category::analog, Category::logic, Category::module}) {
    EXPECT_TRUE(is_active_category(c));
  }
  for (Category c : {Category::protection, Category::connector, Category::passive,
                     Category::discrete, Category::led, Category::crystal, Category::switch_,
                     Category::mechanical, Category::other}) {
    EXPECT_FALSE(is_active_category(c));
  }
}

TEST(SeriesPrefix, NameThenPartNumbers) {
  kv_library::Part p;
  p.name = "smbj5.0a";
  const std::array<std::string_view, 2> series = {"SMBJ", "SMAJ"};
  EXPECT_EQ(series_prefix_of(series, p), std::optional<std::string_view>("SMBJ"));
  p.name = "Clamp";
  EXPECT_EQ(series_prefix_of(series, p), std::nullopt);
  p.mpns = {"X", "SMAJ5.0A", "smbj5.0a"};
  // Prefixes are tried in list order, each against the name and every number.
  EXPECT_EQ(series_prefix_of(series, p), std::optional<std::string_view>("SMBJ"));
  const std::array<std::string_view, 1> lower = {"smaj"};
  EXPECT_EQ(series_prefix_of(lower, p), std::nullopt);
  const std::array<std::string_view, 1> empty = {""};
  EXPECT_EQ(series_prefix_of(empty, p), std::optional<std::string_view>(""));
}

}  // namespace
