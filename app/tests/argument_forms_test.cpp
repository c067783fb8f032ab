// The array forms, enumerations and tags of the command arguments, each read
// from its JSON value.
#include <gtest/gtest.h>

#include "boardsetup/queries.hpp"
#include "commands/route_args.hpp"
#include "jobs/requests.hpp"
#include "kv-fab/order.hpp"
#include "kv-fabs/options.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"
#include "library/search.hpp"
#include "settings/settings.hpp"

namespace korvane {
namespace {

template <class T>
std::string argument_forms_read_text(std::string_view json) {
  auto v = kv_json::parse_json_value(json);
  if (!v) return "unparsed";
  auto r = kv_json::from_value<T>(*v);
  if (!r) return r.error().text();
  return "ok";
}

struct Row {
  std::string_view record;
  std::string_view json;
  std::string_view outcome;
};

std::string read_row(std::string_view record, std::string_view json) {
  if (record == "PanelSpec") return argument_forms_read_text<kv_fab::PanelSpec>(json);
  if (record == "ToolingHoles") return argument_forms_read_text<kv_fab::ToolingHoles>(json);
  if (record == "Options") return argument_forms_read_text<kv_fabs::Options>(json);
  if (record == "AssemblyForm") return argument_forms_read_text<kv_fab::AssemblyForm>(json);
  if (record == "ClassQuery") return argument_forms_read_text<boardsetup::ClassQuery>(json);
  if (record == "PairQuery") return argument_forms_read_text<boardsetup::PairQuery>(json);
  if (record == "Stitch") return argument_forms_read_text<kv_interactive::Stitch>(json);
  if (record == "RouteRequest") return argument_forms_read_text<jobs::RouteRequest>(json);
  if (record == "Tier") return argument_forms_read_text<library::Tier>(json);
  if (record == "Posture") return argument_forms_read_text<kv_interactive::Posture>(json);
  if (record == "Separation") return argument_forms_read_text<kv_fab::Separation>(json);
  return "no such record";
}

constexpr std::string_view RAILS = R"({"width":5,"sides":"topBottom"})";

TEST(ArgumentForms, Table) {
  const std::string panel_head = std::string(R"([2,3,5,)") + std::string(RAILS);
  const std::string full_panel = panel_head + R"(,null,null,{"kind":"vScore"}])";
  const std::string four = panel_head + "]";
  const std::string five = panel_head + ",null]";
  const std::string six = panel_head + ",null,null]";
  const std::string no_rails = R"([2,3,5,null,null,null,{"kind":"vScore"}])";
  const std::string fraction =
      R"([2.5,3,5,)" + std::string(RAILS) + R"(,null,null,{"kind":"vScore"}])";
  const std::string negative =
      R"([-1,3,5,)" + std::string(RAILS) + R"(,null,null,{"kind":"vScore"}])";
  const std::string wide =
      R"([4294967296,3,5,)" + std::string(RAILS) + R"(,null,null,{"kind":"vScore"}])";
  const std::string long_panel = panel_head + R"(,null,[1,2,3],{"kind":"vScore"},1])";
  const std::string holes_array = panel_head + R"(,null,[3,5,2],["mouseBites",0.5,0.8,5]])";
  const Row rows[] = {
      {"PanelSpec", full_panel, "ok"},
      {"PanelSpec", holes_array, "ok"},
      {"PanelSpec", no_rails, "invalid type: null, expected struct Rails"},
      {"PanelSpec", four, "invalid length 6, expected struct PanelSpec with 7 elements"},
      {"PanelSpec", five, "invalid length 6, expected struct PanelSpec with 7 elements"},
      {"PanelSpec", six, "invalid length 6, expected struct PanelSpec with 7 elements"},
      {"PanelSpec", "[2,3]", "invalid length 2, expected struct PanelSpec with 7 elements"},
      {"PanelSpec", fraction, "invalid type: floating point `2.5`, expected u32"},
      {"PanelSpec", negative, "invalid value: integer `-1`, expected u32"},
      {"PanelSpec", wide, "invalid value: integer `4294967296`, expected u32"},
      {"PanelSpec", long_panel, "invalid length 8, expected fewer elements in array"},
      {"ToolingHoles", "[3,5,2]", "ok"},
      {"ToolingHoles", "[3,5]", "invalid length 2, expected struct ToolingHoles with 3 elements"},
      {"Options", R"([1.6,1,0.5,"green","white","enig"])", "ok"},
      {"Options", R"([1.6,1,0.5,"green","white"])",
       "invalid length 5, expected struct Options with 7 elements"},
      {"Options", R"([1.6,1,0.5,"green","white","enig",false,1])",
       "invalid length 8, expected fewer elements in array"},
      {"AssemblyForm", "[]", "invalid length 1, expected struct AssemblyForm with 2 elements"},
      {"AssemblyForm", "[null]", "invalid length 1, expected struct AssemblyForm with 2 elements"},
      {"AssemblyForm", R"(["standard",["top","bottom"]])", "ok"},
      {"AssemblyForm", R"([null,[{"bottom":null}]])", "ok"},
      {"AssemblyForm", "[null,null]", "invalid type: null, expected a sequence"},
      {"ClassQuery", R"(["usb",0.2])", "ok"},
      {"ClassQuery", R"(["usb",0.2,null,90,[0.2,0.15],["D+"]])", "ok"},
      {"ClassQuery", R"(["usb",0.2,null,null,null,null])",
       "invalid type: null, expected a sequence"},
      {"ClassQuery", R"(["usb"])", "invalid length 1, expected struct ClassQuery with 6 elements"},
      {"ClassQuery", R"(["usb",0.2,null,null,[0.2]])",
       "invalid length 1, expected struct PairQuery with 3 elements"},
      {"PairQuery", "[0.2,0.15]", "ok"},
      {"PairQuery", "[0.2,0.15,null]", "ok"},
      {"Stitch", R"(["GND",1.5])", "ok"},
      {"Stitch", R"(["GND",1.5,[[0,0],[10,10]],[0.3,0.6],true])", "ok"},
      {"Stitch", R"(["GND",1.5,null,{"drill":0.3,"diameter":0.6}])", "ok"},
      {"Stitch", R"(["GND",1.5,[[0,0],[10,10],[5,5]]])",
       "invalid length 3, expected fewer elements in array"},
      {"Stitch", R"(["GND",1.5,[[0,0,1],[10,10]]])",
       "invalid length 3, expected fewer elements in array"},
      {"Stitch", R"(["GND",1.5,[[0,0]]])", "invalid length 1, expected an array of length 2"},
      {"Stitch", R"(["GND",1.5,7])", "invalid type: integer `7`, expected an array of length 2"},
      {"Stitch", R"(["GND"])", "invalid length 1, expected struct Stitch with 5 elements"},
      {"Stitch", R"(["GND",1.5,null,[0.3]])",
       "invalid length 1, expected struct ViaSize with 2 elements"},
      {"Stitch", R"(["GND",1.5,null,null,false,0])",
       "invalid length 6, expected fewer elements in array"},
      {"RouteRequest", "[]", "ok"},
      {"RouteRequest", R"([["GND"],true,1,null,"n"])", "ok"},
      {"RouteRequest", "[null]", "invalid type: null, expected a sequence"},
      {"RouteRequest", R"("all")", "invalid type: string \"all\", expected struct RouteRequest"},
      {"Tier", R"("kicad")", "ok"},
      {"Tier", R"({"kicad":null})", "ok"},
      {"Tier", R"("Library")",
       "unknown variant `Library`, expected one of `library`, `kicad`, `catalog`"},
      {"Tier", R"({"kicad":true})", "invalid type: boolean `true`, expected unit"},
      {"Tier", R"({"kicad":null,"catalog":null})",
       "invalid value: map, expected map with a single key"},
      {"Tier", "1", "invalid type: integer `1`, expected string or map"},
      {"Posture", R"("straightFirst")", "ok"},
      {"Posture", R"({"straightFirst":null})", "ok"},
      {"Posture", R"("straight")",
       "unknown variant `straight`, expected `diagonalFirst` or `straightFirst`"},
      {"Separation", R"({"kind":"vScore"})", "ok"},
      {"Separation", R"({"tabWidth":5,"kind":"mouseBites","hole":0.5,"pitch":0.8})", "ok"},
      {"Separation", R"({"kind":"vscore"})",
       "unknown variant `vscore`, expected `mouseBites` or `vScore`"},
      {"Separation", R"({"kind":1})", "invalid type: integer `1`, expected variant identifier"},
      {"Separation", R"({"kind":{"vScore":null}})",
       "invalid type: map, expected variant identifier"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(read_row(r.record, r.json), r.outcome) << r.record << " " << r.json;
}

TEST(ArgumentForms, ValuesRead) {
  auto panel = kv_json::from_value<kv_fab::PanelSpec>(*kv_json::parse_json_value(
      std::string(R"([2,3,5,)") + std::string(RAILS) + R"(,null,null,{"kind":"vScore"}])"));
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->spacing, 5.0);
  EXPECT_FALSE(panel->fiducials);
  EXPECT_FALSE(panel->tooling_holes);
  auto options = kv_json::from_value<kv_fabs::Options>(
      *kv_json::parse_json_value(R"([1.6,1,0.5,"green","white","enig"])"));
  ASSERT_TRUE(options);
  EXPECT_FALSE(options->castellated);
  auto assembly = kv_json::from_value<kv_fab::AssemblyForm>(
      *kv_json::parse_json_value(R"(["standard",["top","bottom"]])"));
  ASSERT_TRUE(assembly);
  EXPECT_EQ(assembly->service, "standard");
  EXPECT_EQ(assembly->sides.size(), 2u);
  auto cls =
      kv_json::from_value<boardsetup::ClassQuery>(*kv_json::parse_json_value(R"(["usb",0.2])"));
  ASSERT_TRUE(cls);
  EXPECT_FALSE(cls->clearance || cls->impedance || cls->pair);
  EXPECT_TRUE(cls->nets.empty());
  auto stitch =
      kv_json::from_value<kv_interactive::Stitch>(*kv_json::parse_json_value(R"(["GND",1.5])"));
  ASSERT_TRUE(stitch);
  EXPECT_FALSE(stitch->area || stitch->via);
  EXPECT_FALSE(stitch->stagger);
  auto route = kv_json::from_value<jobs::RouteRequest>(*kv_json::parse_json_value("[]"));
  ASSERT_TRUE(route);
  EXPECT_EQ(*route, jobs::RouteRequest{});
  EXPECT_EQ(read_posture(*kv_json::parse_json_value(R"({"straightFirst":null})")),
            kv_interactive::Posture::StraightFirst);
  auto separation =
      kv_json::from_value<kv_fab::Separation>(*kv_json::parse_json_value(R"({"kind":"vScore"})"));
  ASSERT_TRUE(separation);
  EXPECT_TRUE(std::holds_alternative<kv_fab::VScore>(*separation));
  // A panel left unset still separates by V-score.
  EXPECT_TRUE(std::holds_alternative<kv_fab::VScore>(kv_fab::PanelSpec{}.separation));
}

TEST(ArgumentForms, VisionWrittenOnlyWhenSet) {
  LocalConnection local;
  local.base_url = "http://127.0.0.1:11434";
  local.model = "llava";
  local.wire_api = "chat";
  local.max_prompt_tokens = 8000;
  EXPECT_EQ(kv_json::to_json_text(local).find("vision"), std::string::npos);
  local.vision = false;
  EXPECT_NE(kv_json::to_json_text(local).find(
                R"("wireApi":"chat","vision":false,"maxPromptTokens":8000)"),
            std::string::npos);
  ByokConnection byok;
  byok.name = "mine";
  byok.base_url = "https://api.example";
  byok.model = "m";
  byok.effort = "low";
  byok.vision = true;
  byok.max_prompt_tokens = 1000;
  EXPECT_NE(
      kv_json::to_json_text(byok).find(R"("effort":"low","vision":true,"maxPromptTokens":1000)"),
      std::string::npos);
}

}  // namespace
}  // namespace korvane
