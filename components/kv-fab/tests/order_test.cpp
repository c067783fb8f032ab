// The package's shared records: findings in their JSON form and their order.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "kv-fab/order.hpp"
#include "kv-json/record_io.hpp"

namespace kv_fab {
namespace {

TEST(Order, FindingJson) {
  const struct {
    PackageFinding finding;
    const char* json;
  } cases[] = {
      {{std::nullopt, "Two files are named a.gbr.", std::nullopt, Severity::Error,
        PackageCheck::Archive},
       R"({"severity":"error","check":"archive","file":null,"message":"Two files are named a.gbr.","at":null})"},
      {{std::array<double, 2>{12.5, -3.0}, "Pad off copper", "b.GTL", Severity::Warning,
        PackageCheck::Netlist},
       R"({"severity":"warning","check":"netlist","file":"b.GTL","message":"Pad off copper","at":[12.5,-3.0]})"},
      {{std::nullopt, "", "x", Severity::Info, PackageCheck::Panel},
       R"({"severity":"info","check":"panel","file":"x","message":"","at":null})"},
  };
  for (const auto& c : cases) {
    const std::string text = kv_json::to_json_text(c.finding);
    EXPECT_EQ(text, c.json);
    const auto back = kv_json::from_text<PackageFinding>(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(*back, c.finding);
  }
  // Every word of the two enumerations reads back to its value.
  for (std::uint8_t v = 0; v <= static_cast<std::uint8_t>(PackageCheck::Panel); ++v) {
    PackageFinding f;
    f.check = static_cast<PackageCheck>(v);
    const auto back = kv_json::from_text<PackageFinding>(kv_json::to_json_text(f));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->check, f.check) << word(f.check);
  }
  EXPECT_EQ(word(PackageCheck::Cpl), "cpl");
  EXPECT_FALSE(kv_json::from_text<PackageFinding>(
                   R"({"severity":"fatal","check":"order","file":null,"message":"","at":null})")
                   .has_value());
  EXPECT_FALSE(kv_json::from_text<PackageFinding>(
                   R"({"severity":"error","check":"order","file":null,"message":"","at":[1]})")
                   .has_value());
}

TEST(Order, WithFileAndSort) {
  const PackageFinding base{std::nullopt, "m", std::nullopt, Severity::Info, PackageCheck::Bom};
  EXPECT_EQ(base.with_file("a.csv").file, "a.csv");
  EXPECT_EQ(base.file, std::nullopt);

  const auto f = [](Severity s, PackageCheck c, const char* m) {
    return PackageFinding{std::nullopt, m, std::nullopt, s, c};
  };
  std::vector<PackageFinding> findings = {
      f(Severity::Info, PackageCheck::Order, "i1"),
      f(Severity::Error, PackageCheck::Panel, "e1"),
      f(Severity::Warning, PackageCheck::Nets, "w1"),
      f(Severity::Error, PackageCheck::Order, "e2"),
      f(Severity::Error, PackageCheck::Panel, "e3"),
      f(Severity::Warning, PackageCheck::Board, "w2"),
  };
  sort_package_findings(findings);
  std::vector<std::string> messages;
  for (const auto& x : findings) messages.push_back(x.message);
  EXPECT_EQ(messages, (std::vector<std::string>{"e2", "e1", "e3", "w2", "w1", "i1"}));
}

}  // namespace
}  // namespace kv_fab

namespace kv_fab {
namespace {

TEST(Order, CheckLength) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double mm;
    std::int64_t nm;  // -1: refused
    const char* shown;
  } cases[] = {
      {0, 0, ""},
      {-0.0, 0, ""},
      {10000, 10'000'000'000, ""},
      {1.5, 1'500'000, ""},
      {0.0000005, 1, ""},  // half a nanometre rounds away from zero
      {0.0000004, 0, ""},
      {0.1, 100'000, ""},
      {-1, -1, "-1"},
      {10000.000001, -1, "10000.000001"},
      {1e4 + 0.5, -1, "10000.5"},
      {nan, -1, "NaN"},
      {std::numeric_limits<double>::infinity(), -1, "inf"},
      {-1e-7, -1, "-0.0000001"},
  };
  for (const auto& c : cases) {
    const auto got = check_length(c.mm, "spacing");
    if (c.nm >= 0) {
      ASSERT_TRUE(got.has_value()) << c.mm;
      EXPECT_EQ(*got, c.nm) << c.mm;
    } else {
      ASSERT_FALSE(got.has_value()) << c.mm;
      EXPECT_EQ(got.error().kind, FabError::Kind::Design);
      EXPECT_EQ(got.error().message, "The panel's spacing must be a length from 0 to 10 m, not " +
                                         std::string(c.shown) + " mm.");
    }
  }
}

TEST(Order, MouseBiteLayout) {
  const auto layout = mouse_bite_layout({0.5, 0.8, 5});
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(*layout, (MouseBiteLayout{500'000, 800'000, 2'500'000, 6, 83'333}));
  const std::string sentence =
      "Mouse bites need holes, a pitch at least their diameter and tabs at least as wide as a "
      "hole: ";
  const struct {
    MouseBites bites;
    std::string message;
  } refused[] = {
      {{0.5, 0.4, 5}, sentence + "0.5 mm holes at 0.4 mm in 5 mm tabs won't do."},
      {{0, 0.4, 5}, sentence + "0 mm holes at 0.4 mm in 5 mm tabs won't do."},
      {{0.5, 0.8, 0.25}, sentence + "0.5 mm holes at 0.8 mm in 0.25 mm tabs won't do."},
      // The lengths are checked first, in order.
      {{-1, -2, -3}, "The panel's mouse-bite holes must be a length from 0 to 10 m, not -1 mm."},
      {{1, -2, -3}, "The panel's mouse-bite pitch must be a length from 0 to 10 m, not -2 mm."},
      {{1, 2, 20000}, "The panel's tab width must be a length from 0 to 10 m, not 20000 mm."},
  };
  for (const auto& c : refused) {
    const auto got = mouse_bite_layout(c.bites);
    ASSERT_FALSE(got.has_value()) << c.message;
    EXPECT_EQ(got.error().message, c.message);
  }
  // A tab exactly one hole wide holds one hole.
  EXPECT_EQ(mouse_bite_layout({0.5, 0.5, 0.5})->holes_per_tab, 1);
}

TEST(Order, LengthRangesAndIntervals) {
  EXPECT_EQ(format_length_range(0.5, 0.8), "0.5 to 0.8 mm");
  EXPECT_EQ(format_length_range(std::nullopt, 3.0), "up to 3 mm");
  EXPECT_EQ(format_length_range(1.255, std::nullopt), "at least 1.25 mm");
  EXPECT_EQ(format_length_range(std::nullopt, std::nullopt), "at least 0 mm");
  using I = std::vector<std::pair<std::int64_t, std::int64_t>>;
  EXPECT_EQ(merge_intervals({{5, 7}, {0, 2}, {2, 3}, {6, 9}, {10, 11}, {1, 1}}),
            (I{{0, 3}, {5, 9}, {10, 11}}));
  EXPECT_EQ(merge_intervals({{0, 10}, {2, 3}}), (I{{0, 10}}));
  EXPECT_EQ(merge_intervals({}), I{});
}

}  // namespace
}  // namespace kv_fab

namespace kv_fab {
namespace {

constexpr const char* OPTIONS_JSON =
    R"({"thickness":1.6,"outerCopper":1.0,"innerCopper":0.5,"mask":"green","silk":"white","finish":"hasl","castellated":false})";

TEST(Order, OrderFormJson) {
  OrderForm bare;
  bare.process = "jlcpcb/2-layer";
  bare.options = {1.6, 1, 0.5, "green", "white", "hasl", false};
  bare.quantity = 5;
  const std::string bare_json = std::string(R"({"process":"jlcpcb/2-layer","options":)") +
                                OPTIONS_JSON +
                                R"(,"quantity":5,"assembly":null,"stencil":false,"panel":null,)"
                                R"("stackup":null,"leaveThroughHole":false})";
  EXPECT_EQ(kv_json::to_json_text(bare), bare_json);

  OrderForm full = bare;
  full.assembly = AssemblyForm{{kv_fabs::Side::Top, kv_fabs::Side::Bottom}, "standard"};
  full.stencil = true;
  full.stackup = "jlc-7628";
  full.leave_through_hole = true;
  PanelSpec panel;
  panel.columns = 2;
  panel.rows = 3;
  panel.spacing = 2;
  panel.rails = {5, RailSides::TopBottom};
  panel.fiducials = Fiducials{1, 2, 3, 4};
  panel.separation = MouseBites{0.5, 0.8, 5};
  full.panel = panel;
  const std::string full_json = kv_json::to_json_text(full);
  EXPECT_NE(
      full_json.find(R"("assembly":{"service":"standard","sides":["top","bottom"]},"stencil":true,)"
                     R"("panel":{"columns":2,"rows":3,"spacing":2.0,"rails":{"sides":)"
                     R"("topBottom","width":5.0},"fiducials":{"diameter":1.0,"opening":2.0,"inset":3.0,)"
                     R"("fromCorner":4.0},"toolingHoles":null,"separation":{"kind":"mouseBites",)"
                     R"("hole":0.5,"pitch":0.8,"tabWidth":5.0}},"stackup":"jlc-7628",)"
                     R"("leaveThroughHole":true})"),
      std::string::npos)
      << full_json;

  for (const OrderForm& form : {bare, full}) {
    const auto back = kv_json::from_text<OrderForm>(kv_json::to_json_text(form));
    ASSERT_TRUE(back.has_value()) << back.error().text();
    EXPECT_EQ(*back, form);
  }

  // Only the three required keys: no assembly, stencil, panel or stack-up.
  const auto minimal = kv_json::from_text<OrderForm>(
      std::string(R"({"quantity":5,"process":"jlcpcb/2-layer","options":)") + OPTIONS_JSON + "}");
  ASSERT_TRUE(minimal.has_value()) << minimal.error().text();
  EXPECT_EQ(*minimal, bare);

  // V-scores carry nothing but their kind; the tag may come last.
  const auto vscore = kv_json::from_text<PanelSpec>(
      R"({"separation":{"kind":"vScore"},"columns":1,"rows":1,"spacing":0,)"
      R"("rails":{"width":0,"sides":"none"}})");
  ASSERT_TRUE(vscore.has_value()) << vscore.error().text();
  EXPECT_TRUE(std::holds_alternative<VScore>(vscore->separation));
  EXPECT_EQ(kv_json::to_json_text(*vscore),
            R"({"columns":1,"rows":1,"spacing":0.0,"rails":{"sides":"none","width":0.0},)"
            R"("fiducials":null,"toolingHoles":null,"separation":{"kind":"vScore"}})");
  // Anything beside the kind of a V-score is ignored; mouse bites take only their own keys.
  const auto vscore_extra = kv_json::from_text<Separation>(R"({"kind":"vScore","hole":1,"x":[1]})");
  ASSERT_TRUE(vscore_extra.has_value()) << vscore_extra.error().text();
  EXPECT_TRUE(std::holds_alternative<VScore>(*vscore_extra));
  EXPECT_FALSE(kv_json::from_text<Separation>(
                   R"({"kind":"mouseBites","hole":0.5,"pitch":0.8,"tabWidth":5,"x":1})")
                   .has_value());
  EXPECT_FALSE(kv_json::from_text<Separation>(R"(["vScore",1])").has_value());
  EXPECT_TRUE(kv_json::from_text<Separation>(R"(["vScore"])").has_value());
  const auto bites_last = kv_json::from_text<Separation>(
      R"({"hole":0.5,"pitch":0.8,"tabWidth":5,"kind":"mouseBites"})");
  ASSERT_TRUE(bites_last.has_value()) << bites_last.error().text();
  EXPECT_EQ(*bites_last, (Separation{MouseBites{0.5, 0.8, 5}}));

  // Refusals name what is wrong.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"process":"p","options":{}})", "thickness"},
      {R"({"rows":1,"spacing":0,"rails":{"width":0,"sides":"none"},"separation":{"kind":"vScore"}})",
       "columns"},
      {R"({"kind":"mouseBites","hole":0.5,"pitch":0.8})", "tabWidth"},
      {R"({"kind":"sawn"})", "sawn"},
  };
  for (const auto& [json, named] : refused) {
    const std::string text = json;
    std::string message;
    if (text.find("\"kind\"") == 1) {
      const auto r = kv_json::from_text<Separation>(text);
      ASSERT_FALSE(r.has_value()) << text;
      message = r.error().text();
    } else if (text.find("\"process\"") == 1) {
      const auto r = kv_json::from_text<OrderForm>(text);
      ASSERT_FALSE(r.has_value()) << text;
      message = r.error().text();
    } else {
      const auto r = kv_json::from_text<PanelSpec>(text);
      ASSERT_FALSE(r.has_value()) << text;
      message = r.error().text();
    }
    EXPECT_NE(message.find(named), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace kv_fab

namespace kv_fab {
namespace {

TEST(Order, PanelCopyNames) {
  const std::vector<PanelCopy> two_by_two = {{0, 0, 1, 1, 1},
                                             {20'000'000, 0, 2, 2, 1},
                                             {0, -15'000'000, 3, 1, 2},
                                             {20'000'000, -15'000'000, 4, 2, 2}};
  EXPECT_EQ(copy_name("R1", two_by_two[2], 4), "R1_3");
  EXPECT_EQ(copy_name("R1", two_by_two[0], 1), "R1");
  EXPECT_EQ(copy_name("R1", two_by_two[0], 0), "R1");
  EXPECT_EQ(copy_name("", two_by_two[0], 2), "_1");
  EXPECT_EQ(
      designators_per_copy(two_by_two, {"R1", "C1"}),
      (std::vector<std::string>{"R1_1", "C1_1", "R1_2", "C1_2", "R1_3", "C1_3", "R1_4", "C1_4"}));
  EXPECT_EQ(designators_per_copy({two_by_two[0]}, {"R1"}), (std::vector<std::string>{"R1"}));
  EXPECT_TRUE(designators_per_copy({}, {"R1"}).empty());
}

}  // namespace
}  // namespace kv_fab
