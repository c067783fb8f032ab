// Test profiles edited as the input says (numbers, texts, ids, removed
// members, repeated list elements), then read and validated: the edits keep
// most documents readable, so inputs reach every validation step. Never a
// crash; a problem names a value of the document (or a member its record
// lacks), ends with a full stop, and comes out the same twice.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fabs_process_calls.hpp"
#include "fabs_test_profiles.hpp"
#include "kv-fabs/profile_json.hpp"
#include "kv-fabs/read.hpp"
#include "kv-fabs/tests/problem_path.hpp"
#include "kv-fabs/validate.hpp"
#include "kv-json/record_io.hpp"

namespace {

// The test profiles read and written back, every record in object form.
const std::vector<kv_json::Value>& bases() {
  static const std::vector<kv_json::Value> all = [] {
    std::vector<kv_json::Value> out;
    for (const char* name : {"full.json", "generic.json", "minimal.json", "brisk.json"}) {
      out.push_back(kv_json::to_json_value(fuzz_fabs::read_test_profile(name)));
    }
    return out;
  }();
  return all;
}

class Input {
 public:
  explicit Input(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool empty() const { return at_ >= bytes_.size(); }
  std::uint8_t byte() { return empty() ? 0 : bytes_[at_++]; }
  std::size_t pick(std::size_t count) {
    const std::size_t raw = static_cast<std::size_t>(byte()) << 8 | byte();
    return count == 0 ? 0 : raw % count;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

enum class Want { Number, Text, Id, Member, Array };

// Every node of one kind, in document order. For `Member`, the objects that
// have members (the member is picked later); for `Id`, the strings under "id".
void collect(kv_json::Value& v, Want want, std::vector<kv_json::Value*>& out, bool under_id) {
  if (v.is_number() && want == Want::Number) out.push_back(&v);
  if (v.is_string() && (want == Want::Text || (want == Want::Id && under_id))) out.push_back(&v);
  if (kv_json::Array* a = v.if_array()) {
    if (want == Want::Array && !a->empty()) out.push_back(&v);
    for (kv_json::Value& e : *a) collect(e, want, out, false);
  } else if (kv_json::Object* o = v.if_object()) {
    if (want == Want::Member && !o->empty()) out.push_back(&v);
    for (std::size_t i = 0; i < o->size(); ++i) {
      const kv_json::Member& m = o->at(i);
      collect(*o->find(m.key), want, out, m.key == "id");
    }
  }
}

constexpr std::array<double, 18> NUMBERS{0,    -0.0,  -1,  0.5, 1,   2,    3,   4,          360,
                                         1e-7, 1e300, 0.1, 1.6, 100, 0.12, 1.3, 4294967296, -360};
constexpr std::array<std::string_view, 20> TEXTS{
    "",      " ",      "{board}",       "{board}.zip",  "https://x",  "2026-02-31",
    "caps",  "prices", "basic",         "full",         "promo",      "F.Cu",
    "green", "pink",   "lumen/2-layer", "lumen-4l-1.6", "README.txt", "{board}.drl",
    "Top",   "a]b.c"};

std::string text_from(Input& in) {
  const std::uint8_t choice = in.byte();
  if (choice < 200) return std::string(TEXTS[choice % TEXTS.size()]);
  std::string out;
  for (std::size_t n = in.byte() % 12; n > 0 && !in.empty(); --n) {
    out += static_cast<char>(in.byte());
  }
  return out;
}

void edit(kv_json::Value& doc, Input& in) {
  const std::uint8_t op = in.byte() % 5;
  std::vector<kv_json::Value*> nodes;
  const Want want = op == 0   ? Want::Number
                    : op == 1 ? Want::Text
                    : op == 2 ? Want::Id
                    : op == 3 ? Want::Member
                              : Want::Array;
  collect(doc, want, nodes, false);
  if (nodes.empty()) return;
  kv_json::Value& node = *nodes[in.pick(nodes.size())];
  switch (want) {
    case Want::Number: {
      const std::uint8_t b = in.byte();
      node = b < 128 ? kv_json::Value(NUMBERS[b % NUMBERS.size()])
                     : kv_json::Value(static_cast<double>(static_cast<std::int8_t>(in.byte())) / 8);
      break;
    }
    case Want::Text:
    case Want::Id:
      node = kv_json::Value(text_from(in));
      break;
    case Want::Member: {
      kv_json::Object& o = node.object();
      const std::string key = o.at(in.pick(o.size())).key;
      o.shift_remove(key);
      break;
    }
    case Want::Array: {
      kv_json::Array& a = node.array();
      if (a.size() >= 64) break;  // keeps documents small
      const std::size_t i = in.pick(a.size());
      kv_json::Value copy = a[i];
      a.insert(a.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(copy));
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(std::span<const std::uint8_t>(data, size));
  const std::vector<kv_json::Value>& all = bases();
  kv_json::Value doc = all[in.byte() % all.size()];
  for (int edits = 0; edits < 32 && !in.empty(); ++edits) edit(doc, in);

  auto profile = kv_fabs::read_profile(doc);
  if (!profile) return 0;
  auto first = kv_fabs::validate_profile(*profile, doc);
  auto second = kv_fabs::validate_profile(*profile, doc);
  if (first.has_value() != second.has_value()) __builtin_trap();
  if (first) {
    kv_fabs::fuzzing::call_process_functions(*profile, std::span<const std::uint8_t>(data, size));
    return 0;
  }
  const kv_fabs::ProfileError& problem = first.error();
  if (!(problem == second.error())) __builtin_trap();
  if (!problem.message.ends_with('.')) __builtin_trap();
  if (!kv_fabs::testing::path_names_value(doc, problem.path)) __builtin_trap();
  return 0;
}
