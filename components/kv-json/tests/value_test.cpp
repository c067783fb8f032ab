#include "kv-json/value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kv-json/canonical.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"

namespace {

using kv_json::Kind;
using kv_json::Object;
using kv_json::Value;

std::string keys_of(const Object& o) {
  std::string out;
  for (const kv_json::Member& m : o) out += m.key + ",";
  return out;
}

TEST(Value, ConstructionKeepsTheInvariants) {
  EXPECT_EQ(Value(5).kind(), Kind::U64);
  EXPECT_EQ(Value(std::int64_t{5}).kind(), Kind::U64);  // signed only when negative
  EXPECT_EQ(Value(-5).kind(), Kind::I64);
  EXPECT_EQ(Value(2.0).kind(), Kind::F64);
  EXPECT_TRUE(Value(std::numeric_limits<double>::quiet_NaN()).is_null());
  EXPECT_TRUE(Value(-std::numeric_limits<double>::infinity()).is_null());
  EXPECT_EQ(Value("x").kind(), Kind::String);
  EXPECT_EQ(Value(true).kind(), Kind::Bool);
  EXPECT_NE(Value(1), Value(1.0));  // kinds differ
}

TEST(Object, InsertionOrderAndRepeatedKeys) {
  Object o;
  o.insert("b", Value(1));
  o.insert("a", Value(2));
  o.insert("b", Value(3));  // first place, last value
  EXPECT_EQ(keys_of(o), "b,a,");
  EXPECT_EQ(*o.find("b"), Value(3));
  EXPECT_EQ(o.find("c"), nullptr);
  o.get_or_insert("c") = Value("x");
  EXPECT_EQ(keys_of(o), "b,a,c,");
}

TEST(Object, SwapRemoveMovesTheLastMember) {
  Object o;
  for (const char* k : {"a", "b", "c", "d"}) o.insert(k, Value(k));
  EXPECT_EQ(o.swap_remove("b"), Value("b"));
  EXPECT_EQ(keys_of(o), "a,d,c,");
  EXPECT_EQ(o.shift_remove("a"), Value("a"));
  EXPECT_EQ(keys_of(o), "d,c,");
  EXPECT_FALSE(o.swap_remove("zz").has_value());
  EXPECT_EQ(o.swap_remove("c"), Value("c"));  // the last one itself
  EXPECT_EQ(keys_of(o), "d,");
}

// Past a handful of keys the index takes over; it must agree with the members
// through every kind of change.
TEST(Object, IndexStaysInStepWithTheMembers) {
  Object o;
  std::vector<std::string> keys;
  for (int i = 0; i < 300; ++i) keys.push_back("k" + std::to_string(i * 7919 % 1000));
  for (std::size_t i = 0; i < keys.size(); ++i) o.insert(keys[i], Value(i));
  for (std::size_t i = 0; i < keys.size(); i += 3) ASSERT_TRUE(o.swap_remove(keys[i]));
  for (std::size_t i = 1; i < keys.size(); i += 7) o.shift_remove(keys[i]);
  o.insert("k0", Value("again"));
  Object copy = o;
  for (const Object* obj : {&o, &copy}) {
    for (std::size_t i = 0; i < obj->size(); ++i) {
      const kv_json::Member& m = obj->at(i);
      ASSERT_EQ(obj->index_of(m.key), i) << m.key;
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const bool kept = i % 3 != 0 && i % 7 != 1;
      if (keys[i] != "k0") {
        EXPECT_EQ(obj->contains(keys[i]), kept) << keys[i];
      }
    }
  }
  EXPECT_EQ(Value(o), Value(copy));
}

// Members known to be distinct go in as they are, small or indexed, and are
// found like any others.
TEST(Object, DistinctMembersTakenOverInTheirOrder) {
  for (int n : {0, 3, 8, 9, 40}) {
    std::vector<kv_json::Member> members;
    std::string expected;
    for (int i = n; i > 0; --i) {
      members.push_back({"k" + std::to_string(i), Value(i)});
      expected += "k" + std::to_string(i) + ",";
    }
    Object o = Object::from_distinct(std::move(members));
    EXPECT_EQ(keys_of(o), expected);
    o.insert_new("new", Value("x"));
    for (int i = 1; i <= n; ++i) {
      ASSERT_EQ(o.index_of("k" + std::to_string(i)), static_cast<std::size_t>(n - i)) << n;
    }
    EXPECT_EQ(o.index_of("new"), static_cast<std::size_t>(n));
    EXPECT_EQ(o.find("k0"), nullptr);
  }
}

TEST(Value, EqualityOfObjectsIgnoresOrder) {
  EXPECT_EQ(*kv_json::parse_json_value(R"({"a":1,"b":[2]})"),
            *kv_json::parse_json_value(R"({"b":[2],"a":1})"));
  EXPECT_NE(*kv_json::parse_json_value(R"({"a":1})"),
            *kv_json::parse_json_value(R"({"a":1,"b":1})"));
  EXPECT_NE(*kv_json::parse_json_value("[1,2]"), *kv_json::parse_json_value("[2,1]"));
}

TEST(Value, MoveFromOwnChild) {
  Value v = *kv_json::parse_json_value(R"([{"a":[1,2]}])");
  v = std::move(v.array()[0]);
  Value inner = v;
  v = std::move(v.object().value_at(0));
  EXPECT_EQ(kv_json::to_compact(v), "[1,2]");
  EXPECT_EQ(kv_json::to_compact(inner), R"({"a":[1,2]})");
}

TEST(Canonical, SortsKeysAndMakesWholeFloatsIntegers) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"b": 1, "a": {"d": 2.0, "c": [3.5, -0.0, 1e300]}})",
       R"({"a":{"c":[3.5,0,1e+300],"d":2},"b":1})"},
      {R"({"aa":0,"a":0,"B":0})", R"({"B":0,"a":0,"aa":0})"},
      {"9007199254740992.0", "9007199254740992.0"},  // 2^53 stays a float
      {"9007199254740991.0", "9007199254740991"},
      {"-9007199254740991.0", "-9007199254740991"},
      {"-2.0", "-2"},
      {"[2.5, 1e2, -1e-400]", "[2.5,100,0]"},
      {"1e300", "1e+300"},
  };
  for (const auto& [text, expected] : cases) {
    Value c = kv_json::canonical_json(*kv_json::parse_json_value(text));
    EXPECT_EQ(kv_json::to_compact(c), expected) << text;
  }
  EXPECT_EQ(kv_json::canonical_json(Value(-2.0)).kind(), Kind::I64);
  EXPECT_EQ(kv_json::canonical_json(Value(-0.0)).kind(), Kind::U64);
  // Documents differing only in key order, whitespace and 2 against 2.0 agree.
  EXPECT_EQ(kv_json::to_compact(kv_json::canonical_json(
                *kv_json::parse_json_value("{\"x\": 2.0,\n \"w\": {\"q\":1,\"p\":2}}"))),
            kv_json::to_compact(kv_json::canonical_json(
                *kv_json::parse_json_value(R"({"w":{"p":2,"q":1.0},"x":2})"))));
}

}  // namespace

namespace deep {

// A value nested `levels` deep, arrays and objects in turn, a float at the bottom;
// each level holds one more member beside its child. Built from the inside out, and
// its compact text with it (opening parts outermost first, closing parts innermost
// first).
struct DeepValue {
  Value value;
  std::string text;
};

DeepValue make(int levels) {
  Value v(2.0);
  std::vector<std::string> opening;
  std::string closing;
  for (int i = 0; i < levels; ++i) {
    if (i % 2 == 0) {
      kv_json::Array a;
      a.push_back(Value(i));
      a.push_back(std::move(v));
      v = Value(std::move(a));
      opening.push_back("[" + std::to_string(i) + ",");
      closing += "]";
    } else {
      Object o;
      o.insert("k", std::move(v));
      o.insert("n", Value(-i));
      v = Value(std::move(o));
      opening.push_back("{\"k\":");
      closing += ",\"n\":" + std::to_string(-i) + "}";
    }
  }
  std::string text;
  for (auto it = opening.rbegin(); it != opening.rend(); ++it) text += *it;
  text += "2.0";
  text += closing;
  return {std::move(v), std::move(text)};
}

// The innermost float, reached by a loop.
Value* bottom(Value& v) {
  Value* at = &v;
  while (at->is_array() || at->is_object()) {
    at = at->is_array() ? &at->array()[1] : &at->object().value_at(0);
  }
  return at;
}

}  // namespace deep

// Values built in code have no nesting limit: every walker keeps its place off the
// call stack, so a hundred thousand levels copy, compare, write, count, make
// canonical and free without running out of stack (the sanitizer build would
// report an overflow).
TEST(Value, HundredThousandLevelsDeep) {
  constexpr int LEVELS = 100'000;
  deep::DeepValue d = deep::make(LEVELS);
  EXPECT_EQ(kv_json::to_compact(d.value), d.text);
  EXPECT_EQ(kv_json::compact_size(d.value), d.text.size());

  kv_json::JsonSizeCounter counter;
  kv_json::write_value(counter, d.value);  // member by member through the sink
  EXPECT_EQ(counter.count(), d.text.size());
  std::string compact;
  kv_json::CompactWriter writer(compact);
  writer.begin_array();
  writer.value(d.value);
  writer.value(d.value);
  writer.end_array();
  EXPECT_EQ(compact, "[" + d.text + "," + d.text + "]");

  Value copy = d.value;
  EXPECT_TRUE(copy == d.value);
  *deep::bottom(copy) = Value(3.0);
  EXPECT_FALSE(copy == d.value);
  kv_json::ValueBuilder builder;
  kv_json::write_value(builder, d.value);
  EXPECT_TRUE(builder.take() == d.value);

  Value canonical = kv_json::canonical_json(d.value);
  EXPECT_TRUE(deep::bottom(canonical)->is_u64());
  EXPECT_EQ(kv_json::compact_size(canonical), d.text.size() - 2);  // "2.0" became "2"

  // Pretty text grows with the square of the depth; a few thousand levels show
  // the same walk.
  deep::DeepValue shallower = deep::make(3'000);
  std::string pretty = kv_json::to_pretty(shallower.value);
  std::erase_if(pretty, [](char c) { return c == ' ' || c == '\n'; });
  EXPECT_EQ(pretty, shallower.text);
}

// Copies of deep values into containers that then move, and teardown of one
// while another is copied, keep every element where it belongs.
TEST(Value, DeepCopiesAndTeardownsMixed) {
  deep::DeepValue d = deep::make(5'000);
  std::vector<Value> held;
  for (int i = 0; i < 4; ++i) held.push_back(d.value);  // the vector reallocates
  for (const Value& v : held) EXPECT_EQ(kv_json::to_compact(v), d.text);
  held.erase(held.begin());
  Value assigned;
  assigned = held.back();
  held.clear();
  EXPECT_EQ(kv_json::to_compact(assigned), d.text);
}
