// Scalars, fixed arrays, pairs, maps and free values; error paths.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "kv-json/error.hpp"
#include "kv-json/parse.hpp"
#include "record_fixture.hpp"
#include "route_helper.hpp"

namespace fixture {
namespace {

constexpr auto V = Via::Value;
constexpr auto T = Via::Text;
constexpr auto B = Via::Buffered;

const Case CODEC_CASES[] = {
    {outcome<double>, V, "5", "ok 5.0"},
    {outcome<double>, V, "-5", "ok -5.0"},
    {outcome<double>, T, "true",
     ". | invalid type: boolean `true`, expected f64 at line 1 column 4"},
    {outcome<double>, V, "null", ". | invalid type: null, expected f64"},
    {outcome<std::uint32_t>, V, "5.0", ". | invalid type: floating point `5.0`, expected u32"},
    {outcome<std::uint32_t>, B, "-1", "| invalid value: integer `-1`, expected u32"},
    {outcome<std::uint8_t>, V, "256", ". | invalid value: integer `256`, expected u8"},
    {outcome<std::int32_t>, V, "2147483648",
     ". | invalid value: integer `2147483648`, expected i32"},
    {outcome<std::int64_t>, T, "-9223372036854775808", "ok -9223372036854775808"},
    {outcome<std::uint64_t>, T, "18446744073709551616",
     ". | invalid type: floating point `1.8446744073709552e+19`, expected u64 at line 1 column 20"},
    {outcome<bool>, V, "null", ". | invalid type: null, expected a boolean"},
    {outcome<std::string>, V, R"("a\"b\n")", R"(ok "a\"b\n")"},
    {outcome<std::string>, V, "[1]", ". | invalid type: sequence, expected a string"},
    {outcome<std::string>, T, "{}", ". | invalid type: map, expected a string at line 1 column 0"},
    {outcome<std::optional<double>>, T, " null", "ok null"},
    {outcome<std::optional<double>>, V, "0.5", "ok 0.5"},
    {outcome<Point>, V, "[1]", ". | invalid length 1, expected an array of length 2"},
    {outcome<Point>, V, "[1,2,3]", ". | invalid length 3, expected fewer elements in array"},
    {outcome<Point>, T, "[1,2,3]", ". | trailing characters at line 1 column 6"},
    {outcome<Point>, T, "[1,2,]", ". | trailing comma at line 1 column 6"},
    {outcome<Point>, B, "[1,2,3]", "| invalid length 3, expected 2 elements in sequence"},
    {outcome<Point>, V, "[1,true]", "[1] | invalid type: boolean `true`, expected f64"},
    {outcome<Point>, V, R"({"x":1})", ". | invalid type: map, expected an array of length 2"},
    {outcome<Point>, V, R"([1,"2"])", "[1] | invalid type: string \"2\", expected f64"},
    {outcome<Extras>, V, R"({"terminals":[["a",[1,2],3]]})",
     "terminals[0] | invalid length 3, expected fewer elements in array"},
    {outcome<Extras>, T, R"({"terminals":[["a",[1,2],3]]})",
     "terminals[0] | trailing characters at line 1 column 26"},
    {outcome<Extras>, V, R"({"terminals":[["a"]]})",
     "terminals[0] | invalid length 1, expected a tuple of size 2"},
    {outcome<Extras>, V, R"({"terminals":["a"]})",
     "terminals[0] | invalid type: string \"a\", expected a tuple of size 2"},
    {outcome<Extras>, V, R"({"bits":{"A0":-1}})",
     "bits.A0 | invalid value: integer `-1`, expected u8"},
    {outcome<Extras>, V, R"({"bits":{"A0":1.0}})",
     "bits.A0 | invalid type: floating point `1.0`, expected u8"},
    {outcome<Extras>, V, R"({"bits":null})", "bits | invalid type: null, expected a map"},
    {outcome<Extras>, V, R"({"bits":[]})", "bits | invalid type: sequence, expected a map"},
    {outcome<Extras>, T, R"({"link":["a"]})",
     "link | invalid length 1, expected an array of length 2 at line 1 column 12"},
    {outcome<Extras>, T, R"({"params":{"R":"10k","C":1e-7,"opts":{"b":[1,-2],"a":null,"b":true}}})",
     R"(ok {"terminals":[],"bits":{},"params":{"R":"10k","C":1e-7,"opts":{"b":true,"a":null}},)"
     R"("link":["",""]})"},
};

// A read may ask for a bad member of a point or triple of numbers read from a
// parsed value to be placed at the point itself; members of other fixed arrays,
// and JSON text, keep their index.
TEST(Codec, UnindexedPointsOnTheValueRoute) {
  using Triple = std::array<double, 3>;
  using Names = std::array<std::string, 2>;
  const auto read = [](auto tag, std::string_view json, bool unindexed) {
    using T = typename decltype(tag)::type;
    auto v = kv_json::parse_json_value(json);
    kv_json::PathTracker track;
    kv_json::ValueSource src(*v, &track);
    src.set_unindexed_points(unindexed);
    auto r = kv_json::from_source_with_path<std::vector<T>>(src, track);
    return r ? std::string("ok")
             : kv_json::error_path_text(r.error().path) + " | " + r.error().error.text();
  };
  EXPECT_EQ(read(std::type_identity<Point>{}, "[[0,0],[1,true]]", true),
            "[1] | invalid type: boolean `true`, expected f64");
  EXPECT_EQ(read(std::type_identity<Point>{}, "[[0,0],[1,true]]", false),
            "[1][1] | invalid type: boolean `true`, expected f64");
  EXPECT_EQ(read(std::type_identity<Triple>{}, R"([[1,2,"3"]])", true),
            "[0] | invalid type: string \"3\", expected f64");
  EXPECT_EQ(read(std::type_identity<Point>{}, "[[1]]", true),
            "[0] | invalid length 1, expected an array of length 2");
  EXPECT_EQ(read(std::type_identity<Names>{}, R"([["a",1]])", true),
            "[0][1] | invalid type: integer `1`, expected a string");
  // Reads of records that do not ask keep the index.
  EXPECT_EQ(outcome<std::vector<Point>>(V, "[[0,0],[1,null]]"),
            "[1][1] | invalid type: null, expected f64");
  EXPECT_EQ(outcome<std::vector<Point>>(T, "[[0,0],[1,null]]"),
            "[1][1] | invalid type: null, expected f64 at line 1 column 14");
}

TEST(Codec, CasesOnEveryRoute) {
  for (const Case& c : CODEC_CASES) {
    EXPECT_EQ(c.run(c.via, c.json), c.expected) << c.json;
  }
}

TEST(Codec, TreesKeepTheNestingBudget) {
  auto nested = [](int depth) {
    kv_json::Value v{kv_json::Array{}};
    for (int i = 1; i < depth; ++i) v = kv_json::Value(kv_json::Array{std::move(v)});
    return v;
  };
  EXPECT_TRUE(kv_json::from_value<kv_json::Value>(nested(127)));
  // A free value is copied from a tree whole; the copy keeps the same last level.
  auto limit = kv_json::from_value<kv_json::Value>(nested(128));
  ASSERT_FALSE(limit);
  EXPECT_EQ(limit.error().text(), "recursion limit exceeded");
  auto deep = kv_json::from_value<kv_json::Value>(nested(1000));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().text(), "recursion limit exceeded");
}

// A parsed tree answers from the height the parser recorded; a copy (no record) and a
// tree changed after parsing (record forgotten) are walked: all three must agree.
TEST(Codec, NestingOfParsedChangedAndCopiedTrees) {
  const std::string text = R"([[1,[2]],{"a":{"b":[]},"a":3},[],{"c":[[[4]]]}])";
  kv_json::Value parsed = *kv_json::parse_json_value(text);
  EXPECT_EQ(parsed.recorded_height(), 5u);
  EXPECT_EQ(parsed.array()[0].recorded_height(), 2u);
  EXPECT_EQ(parsed.recorded_height(), 0u);  // mutable access forgets it
  parsed = *kv_json::parse_json_value(text);
  const kv_json::Value copy = parsed;
  EXPECT_EQ(copy.recorded_height(), 0u);
  for (std::size_t levels = 0; levels < 7; ++levels) {
    EXPECT_EQ(kv_json::nests_within(parsed, levels), levels >= 5) << levels;
    EXPECT_EQ(kv_json::nests_within(copy, levels), levels >= 5) << levels;
  }
  // The repeated key keeps the last value, a scalar: "a" adds no level.
  const kv_json::Value& object = std::as_const(parsed).array()[1];
  EXPECT_EQ(object.recorded_height(), 1u);
  // Nested deeper through mutable access: the root's record is gone, so the walk sees it.
  kv_json::Value& inner = parsed.array()[0].array()[1];
  inner.array().push_back(kv_json::Value(kv_json::Array{kv_json::Value(kv_json::Array{
      kv_json::Value(kv_json::Array{kv_json::Value(kv_json::Array{})})})}));
  EXPECT_EQ(parsed.recorded_height(), 0u);
  EXPECT_FALSE(kv_json::nests_within(parsed, 6));
  EXPECT_TRUE(kv_json::nests_within(parsed, 7));
}

TEST(Codec, FoundValueDescriptions) {
  EXPECT_EQ(kv_json::describe_float(1e300), "floating point `1e+300`");
  EXPECT_EQ(kv_json::describe_float(-0.0), "floating point `-0.0`");
  EXPECT_EQ(kv_json::describe_float(NAN), "floating point `NaN`");
  EXPECT_EQ(kv_json::describe_float(-INFINITY), "floating point `-inf`");
  EXPECT_EQ(kv_json::describe_string("q\"\\\x01"), R"(string "q\"\\\u0001")");
  std::string_view none[] = {""};
  EXPECT_EQ(kv_json::unknown_variant("", std::span(none, 0)),
            "unknown variant ``, there are no variants");
  EXPECT_EQ(kv_json::struct_with_elements("struct MicroSdParams", 1),
            "struct MicroSdParams with 1 element");
  EXPECT_EQ(kv_json::elements_in_sequence(1), "1 element in sequence");
}

TEST(Path, Printing) {
  using S = kv_json::ErrorPathSegment;
  auto key = [](const char* k) { return S{S::Kind::Key, 0, k}; };
  auto index = [](std::uint64_t i) { return S{S::Kind::Index, i, {}}; };
  const S unknown{S::Kind::Unknown, 0, {}};
  const S variant{S::Kind::VariantName, 0, "rect"};
  struct Row {
    std::vector<S> segments;
    std::string_view text;
  };
  const Row rows[] = {
      {{}, "."},
      {{key("pins"), index(2), key("number")}, "pins[2].number"},
      {{index(2), index(0)}, "[2][0]"},
      {{index(3), key("name")}, "[3].name"},
      {{key("parts"), index(3), unknown}, "parts[3].?"},
      {{unknown}, "?"},
      {{key("pads"), index(0), key("shape"), variant}, "pads[0].shape.rect"},
      {{key("a"), key("")}, "a."},
      {{key("a.b[1]")}, "a.b[1]"},
  };
  for (const Row& r : rows) EXPECT_EQ(kv_json::error_path_text({r.segments}), r.text);
}

TEST(Path, FirstRecordStaysUntilTaken) {
  kv_json::PathTracker track;
  kv_json::Link root;
  kv_json::Link pins = root.entry("pins");
  kv_json::Link third = pins.element(2);
  kv_json::Link present = third.optional();  // adds no step
  kv_json::Link number = present.entry("number");
  track.record(number);
  track.record(pins);
  EXPECT_EQ(kv_json::error_path_text(track.take()), "pins[2].number");
  EXPECT_FALSE(track.holds());
  EXPECT_EQ(kv_json::error_path_text(track.take()), ".");
}

}  // namespace
}  // namespace fixture
