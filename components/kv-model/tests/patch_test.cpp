#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "kv-json/sink.hpp"
#include "kv-json/value.hpp"
#include "kv-model/changes.hpp"
#include "kv-model/migrate.hpp"
#include "kv-model/names.hpp"
#include "kv-model/patch.hpp"
#include "kv-model/patch_merge.hpp"
#include "kv-model/write_design.hpp"
#include "test_data.hpp"

namespace kv_model {
namespace {

using testing::load;
using testing::parse_text;
using testing::read_file;

// A fixture as read, before trimming: by its file name under designs/, or given whole
// (the version may be left out).
Design untrimmed(const kv_json::Value* given) {
  kv_json::Value doc = given == nullptr     ? load("designs/can_sensor.json")
                       : given->is_string() ? load("designs/" + given->string())
                                            : *given;
  if (!doc.find("version")) doc.object().insert("version", kv_json::Value(1));
  auto design = read_design_tracked(doc);
  EXPECT_TRUE(design.has_value()) << (design ? "" : design.error().message);
  return design ? std::move(*design) : Design{};
}

// The value at a dotted path: object keys, list positions, and "*" for every element
// of a list. Missing steps give null, which stands for "left out" when compared.
kv_json::Value select(const kv_json::Value& value, std::string_view path) {
  if (path.empty()) return value;
  const std::size_t dot = path.find('.');
  const std::string_view step = path.substr(0, dot);
  const std::string_view rest = dot == std::string_view::npos ? "" : path.substr(dot + 1);
  if (const auto* items = value.if_array()) {
    if (step == "*") {
      kv_json::Array out;
      for (const auto& item : *items) out.push_back(select(item, rest));
      return kv_json::Value(std::move(out));
    }
    const std::size_t at = std::stoul(std::string(step));
    return at < items->size() ? select((*items)[at], rest) : kv_json::Value();
  }
  const kv_json::Value* member = value.find(step);
  return member ? select(*member, rest) : kv_json::Value();
}

std::string canonical_text(const kv_json::Value& value) {
  return kv_json::to_compact(canonical_json(value));
}

// Each row: a fixture, a change record, and either the exact errors in order, or the
// members of the result's canonical JSON that the change decides ("unchanged" for
// the fixture itself, trimmed). Every row also checks that the fixture is left as it was.
TEST(ApplyChanges, GoldenTable) {
  const kv_json::Value cases = load("patch_cases.json");
  for (const auto& c : cases.array()) {
    SCOPED_TRACE(c.find("case")->string());
    const Design design = untrimmed(c.find("design"));
    const Design before = design;
    auto changes = parse_changes(*c.find("changes"));
    ASSERT_TRUE(changes.has_value()) << to_string(changes.error());
    auto result = apply_changes(design, std::move(*changes));
    EXPECT_EQ(design, before);

    if (const auto* errors = c.find("errors")) {
      ASSERT_FALSE(result.has_value());
      kv_json::Array found;
      for (const auto& e : result.error().errors) {
        found.push_back(
            kv_json::Value(kv_json::Array{kv_json::Value(e.path), kv_json::Value(e.message)}));
      }
      EXPECT_EQ(kv_json::to_pretty(kv_json::Value(std::move(found))), kv_json::to_pretty(*errors));
      continue;
    }
    ASSERT_TRUE(result.has_value()) << to_string(result.error());
    if (c.find("unchanged")) {
      Design trimmed = before;
      trimmed.trim_text();
      EXPECT_EQ(*result, trimmed);
      continue;
    }
    const kv_json::Value written = write_design(*result).value();
    for (const auto& member : c.find("result")->object()) {
      EXPECT_EQ(canonical_text(select(written, member.key)), canonical_text(member.value))
          << member.key;
    }
  }
}

// An empty record gives each fixture back trimmed, as the reader would have given it,
// and leaves the design it was given as it was.
TEST(ApplyChanges, EmptyRecordGivesTheTrimmedFixture) {
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(KV_TEST_DATA_DIR) / "designs")) {
    SCOPED_TRACE(entry.path().filename().string());
    const kv_json::Value doc = parse_text(read_file(entry.path()));
    const Design design = *read_design_tracked(doc);
    const Design before = design;
    auto result = apply_changes(design, Changes{});
    ASSERT_TRUE(result.has_value()) << to_string(result.error());
    EXPECT_EQ(*result, *parse_design(doc));
    EXPECT_EQ(design, before);
  }
}

// A change that passes the patch can still make the document too large: the size is
// measured last, on the trimmed and validated result, so a design that is both too
// large and invalid hears about what validation found.
TEST(ApplyChanges, ResultOverTheLimitIsRefusedLast) {
  const Design design = untrimmed(nullptr);
  Changes changes;
  changes.brief.push_back(BriefItem{"big", std::string(JSON_SIZE_LIMIT / 2, 'x')});
  changes.brief.push_back(BriefItem{"bigger", std::string(JSON_SIZE_LIMIT / 2, 'y')});
  auto result = apply_changes(design, std::move(changes));
  ASSERT_FALSE(result.has_value());
  ASSERT_EQ(result.error().errors.size(), 2u);
  EXPECT_EQ(result.error().errors[0].path, "brief[big].text");
  EXPECT_EQ(result.error().errors[1].path, "brief[bigger].text");

  // Blanks around a text are trimmed before the size is measured.
  Changes padded;
  padded.title = std::string(JSON_SIZE_LIMIT, ' ') + "t";
  EXPECT_TRUE(apply_changes(design, std::move(padded)).has_value());
}

std::vector<std::pair<std::string, std::string>> pairs_of(const ModelErrors& errors) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : errors.errors) out.emplace_back(e.path, e.message);
  return out;
}

// A section patched at the root names its members by their bare keys, the router's
// output included.
TEST(ApplyChanges, LayoutAtTheRootUsesBareKeys) {
  Design design = untrimmed(nullptr);
  LayoutChanges changes;
  changes.remove_place.push_back(*parse_part_path("x"));
  changes.auto_routes.emplace();
  changes.auto_routes->nets = {"GND"};
  changes.auto_routes->tracks.emplace_back().id = "a9";
  changes.auto_routes->tracks.back().net = "VCC";
  changes.auto_routes->vias.emplace_back().id = "t3";
  changes.auto_routes->vias.back().net = "GND";
  changes.remove_tracks = {"zz"};
  ModelErrors errors;
  patch_layout(errors, design, std::move(changes), "");
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(pairs_of(errors),
            (std::vector<P>{
                {"removePlace[0]", "there's no placement for `x` to remove."},
                {"autoRoutes.tracks[a9].net",
                 "`VCC` isn't one of the nets being rerouted (`autoRoutes.nets`)."},
                {"removeTracks[0]", "there's no track `zz` to remove."},
            }));
}

// Removals with hints give what a walk of the name rule over the list as it stands
// gives, whatever mix of repeated, found and missing keys comes in, and whether few
// or many different keys miss.
TEST(ApplyChanges, RemovalHintsFollowTheListAsItStands) {
  const std::vector<std::string> letters{"a", "A", "b", "1", "\xCE\xA9"};
  std::mt19937 random(16);
  const auto key = [&] {
    std::string out;
    for (auto n = random() % 5; n > 0; --n) out += letters[random() % letters.size()];
    return out;
  };
  for (int round = 0; round < 1000; ++round) {
    std::vector<BriefItem> list;
    for (auto n = random() % 12; n > 0; --n) list.push_back(BriefItem{key(), "t"});
    std::vector<std::string> removals;
    for (auto n = random() % 60; n > 0; --n) {
      removals.push_back(random() % 3 == 0 && !list.empty() ? list[random() % list.size()].id
                                                            : key());
    }

    std::vector<BriefItem> merged = list;
    std::vector<BriefItem> none;
    ModelErrors errors;
    patch_keyed_list(errors, merged, none, removals, nullptr, ListPaths{"brief", "removeBrief", ""},
                     "brief item", BY_ID);

    std::vector<BriefItem> walked = list;
    ModelErrors expected;
    for (std::size_t r = 0; r < removals.size(); ++r) {
      auto hit = std::find_if(walked.begin(), walked.end(),
                              [&](const BriefItem& b) { return b.id == removals[r]; });
      if (hit != walked.end()) {
        walked.erase(hit);
        continue;
      }
      const auto hint = closest_name(removals[r], walked, BY_ID);
      add_error(expected, index_path("removeBrief", r),
                no_item_to_remove("brief item", removals[r], did_you_mean(hint)));
    }
    ASSERT_EQ(merged, walked);
    ASSERT_EQ(errors, expected);
  }
}

// A design at the document's limits: 20,000 tracks on 2,000 named nets of ten pins
// each, the pins on 1,000 parts.
Design limit_nets_design() {
  Design design;
  for (int p = 0; p < 1000; ++p) design.parts.emplace_back().id = "p" + std::to_string(p);
  for (int n = 0; n < 2000; ++n) {
    NamedNet net;
    net.name = "n" + std::to_string(n);
    for (int k = 0; k < 10; ++k) {
      const int at = n * 10 + k;
      net.pins.push_back(
          *parse_pin_ref("p" + std::to_string(at % 1000) + "." + std::to_string(at / 1000)));
    }
    design.nets.push_back(std::move(net));
  }
  for (int t = 0; t < 20000; ++t) {
    Track& track = design.layout.tracks.emplace_back();
    track.id = "t" + std::to_string(t);
    track.net = "n" + std::to_string(t % 2000);
  }
  return design;
}

// Records that meet every item of a list once per entry would take minutes here;
// each must come back at once with the same result as the plain walks.
TEST(ApplyChanges, ChangesAtTheLimitsStayLinear) {
  const Design design = limit_nets_design();

  // 40,000 removals of one unknown id, a hit in the middle that moves the hint, and
  // one id of a megabyte.
  {
    Design copy = design;
    Changes changes;
    changes.layout.emplace();
    auto& removals = changes.layout->remove_tracks;
    removals.assign(20000, "t1x");
    removals.push_back("t1");
    removals.insert(removals.end(), 20000, "t1x");
    const std::string long_id(1 << 20, 't');
    removals.push_back(long_id);
    ModelErrors errors;
    patch_design(errors, copy, std::move(changes));
    ASSERT_EQ(errors.errors.size(), 40001u);
    EXPECT_EQ(errors.errors[0].message, "there's no track `t1x` to remove (did you mean `t1`?).");
    EXPECT_EQ(errors.errors[20000].path, "layout.removeTracks[20001]");
    EXPECT_EQ(errors.errors[20000].message,
              "there's no track `t1x` to remove (did you mean `t10`?).");
    EXPECT_EQ(errors.errors.back().message, "there's no track `" + long_id + "` to remove.");
    EXPECT_EQ(copy.layout.tracks.size(), 19999u);
  }

  // 5,000 different unknown ids, each hinted from the tracks.
  {
    Design copy = design;
    Changes changes;
    changes.layout.emplace();
    for (int k = 0; k < 5000; ++k) {
      changes.layout->remove_tracks.push_back("u" + std::to_string(100000 + k));
    }
    ModelErrors errors;
    patch_design(errors, copy, std::move(changes));
    ASSERT_EQ(errors.errors.size(), 5000u);
    EXPECT_EQ(errors.errors[0].message,
              "there's no track `u100000` to remove (did you mean `t10000`?).");
    EXPECT_EQ(errors.errors[2005].message,
              "there's no track `u102005` to remove (did you mean `t10005`?).");
    EXPECT_EQ(errors.errors[4999].message,
              "there's no track `u104999` to remove (did you mean `t10499`?).");
  }

  // Every part taken off the nets, then 20,000 targets that find nothing more.
  {
    Design copy = design;
    Changes changes;
    for (const auto& part : design.parts) changes.disconnect.push_back(*parse_pin_or_part(part.id));
    changes.disconnect.insert(changes.disconnect.end(), 20000, *parse_pin_or_part("p7.3"));
    ModelErrors errors;
    patch_design(errors, copy, std::move(changes));
    ASSERT_EQ(errors.errors.size(), 20000u);
    EXPECT_EQ(errors.errors[0].path, "disconnect[1000]");
    EXPECT_EQ(errors.errors[0].message, "`p7.3` isn't on any net.");
    EXPECT_TRUE(copy.nets.empty());
  }

  // 50,000 renames in a chain, each pair taking the name the one before gave: the
  // net and its ten tracks end under the last name.
  {
    Design copy = design;
    Changes changes;
    const auto name = [](int k) {
      std::string digits = std::to_string(k);
      return "r" + std::string(6 - digits.size(), '0') + digits;
    };
    std::get<NamedNet>(copy.nets[5]).name = name(0);
    for (auto& track : copy.layout.tracks) {
      if (track.net == "n5") track.net = name(0);
    }
    for (int k = 0; k < 50000; ++k) changes.rename_nets.emplace(name(k), name(k + 1));
    ModelErrors errors;
    patch_design(errors, copy, std::move(changes));
    EXPECT_TRUE(errors.errors.empty());
    EXPECT_EQ(std::get<NamedNet>(copy.nets[5]).name, "r050000");
    std::size_t moved = 0;
    for (const auto& track : copy.layout.tracks) moved += track.net == "r050000";
    EXPECT_EQ(moved, 10u);
  }
}

}  // namespace
}  // namespace kv_model
