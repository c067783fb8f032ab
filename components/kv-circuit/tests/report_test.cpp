#include "kv-circuit/report.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/design.hpp"
#include "kv-model/schematic.hpp"

namespace {

using namespace kv_circuit;

TEST(Finding, MessageEndsAsASentence) {
  const std::pair<std::string, std::string> cases[] = {{"ends in a letter", "ends in a letter."},
                                                       {"digit 7", "digit 7."},
                                                       {"a `tick`", "a `tick`."},
                                                       {"really!", "really!"},
                                                       {"sure?", "sure?"},
                                                       {"done.", "done."},
                                                       {"", "."},
                                                       {"ends in \xC2\xB5", "ends in \xC2\xB5."}};
  Findings written;
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(Finding::make("erc.x", "", Severity::info, in).message, want);
    // A message written in place ends as one handed over does.
    const Finding* f = written.add_written("erc.x", in, Severity::info, in.size(),
                                           [&](char* out) { in.copy(out, in.size()); });
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->message, want);
  }
  // A repeated id adds nothing, and its message is never written.
  EXPECT_EQ(written.add_written("erc.x", "done.", Severity::error, 4,
                                [](char*) { ADD_FAILURE() << "written for a repeated id"; }),
            nullptr);
  EXPECT_EQ(written.list().size(), std::size(cases));
  EXPECT_EQ(Finding::make("erc.x", "", Severity::info, "m").id, "erc.x");
  EXPECT_EQ(Finding::make("erc.x", "a.b", Severity::info, "m").id, "erc.x.a.b");
}

TEST(Finding, JsonForm) {
  EXPECT_EQ(
      kv_json::to_compact(finding_to_value(Finding::make("erc.r", "s", Severity::warning, "m"))),
      R"({"id":"erc.r.s","rule":"erc.r","severity":"warning","message":"m."})");
  kv_json::Object changes;
  changes.insert("parts", kv_json::Value(kv_json::Array{}));
  Finding f = Finding::make("erc.r", "", Severity::error, "m")
                  .with_net("GND")
                  .with_pin("u1", "u1.VCC", std::string_view("3V3"))
                  .with_part("u2")
                  .with_changes_str("first", kv_json::Object{})
                  .with_prompt("Do it.")
                  .with_alternative_str("Other", changes);
  f.places.push_back(Place{});
  f.waived = "ok";
  EXPECT_EQ(
      kv_json::to_compact(finding_to_value(f)),
      R"({"id":"erc.r","rule":"erc.r","severity":"error","message":"m.","places":[{"net":"GND"},)"
      R"({"part":"u1","pin":"u1.VCC","net":"3V3"},{"part":"u2"},{}],"fix":{"kind":"prompt",)"
      R"("prompt":"Do it."},"alternatives":[{"kind":"changes","label":"Other","changes":)"
      R"({"parts":[]}}],"waived":"ok"})");
}

TEST(Findings, FirstOfAnIdStays) {
  Findings fs;
  fs.push(Finding::make("erc.a", "x", Severity::error, "first").with_part("p"));
  fs.push(Finding::make("erc.a", "x", Severity::info, "second"));
  ASSERT_EQ(fs.list().size(), 1u);
  EXPECT_EQ(fs.list()[0].message, "first.");
  EXPECT_EQ(fs.list()[0].places.size(), 1u);
}

// A rule and subject of every length around the short-text room: each
// finding keeps exactly the texts it was handed.
TEST(Findings, AddKeepsTheRuleAndIdAsHanded) {
  Findings fs;
  for (std::size_t n = 1; n <= 40; ++n) {
    const std::string rule = "erc." + std::string(n, 'r');
    const std::string subject(n, 's');
    const Finding* f = fs.add(rule, subject, Severity::info, "m");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->rule, rule);
    EXPECT_EQ(f->id, rule + "." + subject);
  }
}

// Random pushes whose ids repeat often, copies and moves between them: the
// list is the first finding of each id in push order, as a plain walk keeps it.
TEST(Findings, FirstOfEachIdAgainstAWalk) {
  std::mt19937_64 rng(69);
  for (int round = 0; round < 200; ++round) {
    Findings fs;
    std::vector<Finding> plain;
    const std::size_t n = rng() % 300;
    for (std::size_t i = 0; i < n; ++i) {
      const std::string subject = "p" + std::to_string(rng() % 60);
      Finding f = Finding::make(rng() % 2 ? "erc.a" : "erc.b", rng() % 7 ? subject : "",
                                Severity::info, std::to_string(i));
      if (std::none_of(plain.begin(), plain.end(),
                       [&](const Finding& p) { return p.id == f.id; })) {
        plain.push_back(f);
      }
      fs.push(std::move(f));
      if (i == n / 2) {
        Findings copy = fs;
        fs = std::move(copy);
      }
    }
    ASSERT_EQ(fs.list().size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
      ASSERT_EQ(fs.list()[i].id, plain[i].id);
      ASSERT_EQ(fs.list()[i].message, plain[i].message);
    }
  }
}

// Random findings shared out between a first list and two more, and put
// after it: the first of each id in push order, as one list filled in order
// keeps it.
TEST(Findings, ListsFilledApartComeOutAsOne) {
  std::mt19937_64 rng(6969);
  for (int round = 0; round < 200; ++round) {
    Findings one, first, second, third;
    const std::size_t n = rng() % 200;
    for (std::size_t i = 0; i < n; ++i) {
      // Each list takes its own run of the pushes, as each bus rule does.
      Findings& into = i < n / 3 ? first : i < 2 * n / 3 ? second : third;
      const std::string subject = "p" + std::to_string(rng() % 40);
      Finding f = Finding::make("erc.a", subject, Severity::info, std::to_string(i));
      const bool repeat = into.contains(f.id);
      const bool first_of_id = !one.contains(f.id);
      one.push(Finding(f));
      if (rng() % 2) {
        into.push(std::move(f));
      } else if (Finding* added = into.add("erc.a", subject, Severity::info, std::to_string(i))) {
        ASSERT_FALSE(repeat) << subject;
        added->places.emplace_back().part.emplace(subject);
        if (first_of_id) one.list().back().places = added->places;
      } else {
        ASSERT_TRUE(repeat) << subject;
      }
    }
    first.append(std::move(second));
    first.append(std::move(third));
    ASSERT_EQ(first.list().size(), one.list().size());
    for (std::size_t i = 0; i < one.list().size(); ++i) {
      ASSERT_EQ(finding_to_value(first.list()[i]), finding_to_value(one.list()[i])) << i;
    }
  }
}

std::vector<std::string> ids_of(const std::vector<Finding>& list) {
  std::vector<std::string> out;
  for (const Finding& f : list) out.push_back(f.id + (f.waived ? "=" + *f.waived : ""));
  return out;
}

TEST(ApplyWaivers, Table) {
  struct Case {
    std::vector<std::pair<std::string, Severity>> findings;
    std::vector<kv_model::Waiver> waivers;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      // Sort by severity, then id bytes.
      {{{"a", Severity::info},
        {"z", Severity::error},
        {"m", Severity::warning},
        {"b", Severity::error}},
       {},
       {"b", "z", "m", "a"}},
      // Exact id; a waived error keeps its severity and its place; a waiver
      // differing in case matches nothing (and is no "erc." waiver).
      {{{"erc.x", Severity::error}, {"erc.y", Severity::warning}},
       {{"erc.x", "fine"}, {"ERC.Y", "case"}},
       {"erc.x=fine", "erc.y"}},
      // Unused erc. waiver reported; drc. ignored; the later note wins.
      {{{"erc.x", Severity::error}},
       {{"erc.gone", "n"}, {"drc.gone", "n"}, {"erc.x", "one"}, {"erc.x", "two"}},
       {"erc.x=two", "erc.waiver.unused.erc.gone"}},
      // An unused-waiver finding can itself be waived; repeats report once.
      {{},
       {{"erc.gone", "n"}, {"erc.gone", "m"}, {"erc.waiver.unused.erc.gone", "known"}},
       {"erc.waiver.unused.erc.gone=known"}},
      // A shorter id that begins a longer one sorts first.
      {{{"erc.ab", Severity::error}, {"erc.a", Severity::error}}, {}, {"erc.a", "erc.ab"}},
  };
  for (const Case& c : cases) {
    Findings fs;
    for (const auto& [id, sev] : c.findings) fs.push(Finding::make(id, "", sev, "m"));
    EXPECT_EQ(ids_of(apply_waivers(std::move(fs), c.waivers)), c.want);
  }
}

TEST(ApplyWaivers, UnusedWaiverFindingForm) {
  const auto list = apply_waivers(Findings{}, {{"erc.gone", "n"}});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(kv_json::to_compact(finding_to_value(list[0])),
            R"({"id":"erc.waiver.unused.erc.gone","rule":"erc.waiver.unused","severity":"info",)"
            R"("message":"The waiver for `erc.gone` matches no finding any more; remove it from )"
            R"(`checks.waived`.","fix":{"kind":"changes","label":"Remove the waiver","changes":)"
            R"({"checks":{"removeWaived":["erc.gone"]}}}})");
}

TEST(OrderFindings, LongListsStayStable) {
  std::vector<Finding> list;
  for (int i = 0; i < 50; ++i) {
    Finding f = Finding::make(i % 2 ? "erc.b" : "erc.a", "", Severity::warning, std::to_string(i));
    list.push_back(std::move(f));
  }
  order_findings(list);
  for (std::size_t i = 0; i < 25; ++i) {
    EXPECT_EQ(list[i].id, "erc.a");
    EXPECT_EQ(list[i].message, std::to_string(2 * i) + ".");
  }
}

}  // namespace

namespace {

TEST(JsonMapInsertCircuit, KeepsTheFirstPlace) {
  kv_json::Object o;
  kv_circuit::json_map_insert_circuit(o, "parts", kv_json::Value(1u));
  kv_circuit::json_map_insert_circuit(o, "nets", kv_json::Value(2u));
  kv_circuit::json_map_insert_circuit(o, "parts", kv_json::Value(3u));
  EXPECT_EQ(kv_json::to_compact(kv_json::Value(o)), R"({"parts":3,"nets":2})");
}

// A fix goes only when the design holds a name no change can reach and the
// change reader refuses the fix, whether the findings offer a few changes
// (read first) or many (the design's names looked at first).
TEST(DropUnreadableFixes, OnlyRefusedFixesOfADesignWithUnreadableNames) {
  auto changes = [](bool readable) {
    auto value = kv_json::parse_json_value(readable ? R"({"title":"CCC"})" : R"({"parts":5})");
    return kv_json::Object(value->object());
  };
  for (const bool unreadable_design : {false, true}) {
    for (const bool refused : {false, true}) {
      for (const std::size_t count :
           {std::size_t{1}, std::size_t{8}, std::size_t{9}, std::size_t{12}}) {
        SCOPED_TRACE(::testing::Message() << unreadable_design << refused << count);
        kv_model::Design design;
        design.blocks.push_back({});
        design.blocks.back().id = unreadable_design ? "!" : "usb";
        std::vector<Finding> findings(count);
        for (std::size_t i = 0; i < count; ++i) {
          findings[i].id = "erc.x." + std::to_string(i);
          // The last finding alone carries the refused change, as an alternative.
          findings[i].fix = ChangesFix{"fix", changes(true)};
          if (i + 1 == count) findings[i].alternatives.push_back({"alt", changes(!refused)});
        }
        drop_unreadable_fixes(design, findings);
        const bool dropped = unreadable_design && refused;
        for (const Finding& f : findings) EXPECT_TRUE(f.fix.has_value());
        EXPECT_EQ(findings.back().alternatives.size(), dropped ? 0u : 1u);
      }
    }
  }
}

}  // namespace
