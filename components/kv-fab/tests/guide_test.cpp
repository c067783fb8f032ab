// The order form guide on a hand-written form: which fields apply, the value
// each figure gives, the house's wording, panels, and the JSON the interface
// reads.
#include "kv-fab/guide.hpp"

#include <gtest/gtest.h>

#include "kv-fab/tests/plan_board.hpp"
#include "kv-json/codec.hpp"

namespace kv_fab {
namespace {

using kv_fabs::FormField;
using kv_fabs::FormFrom;
using kv_fabs::FormSection;
using kv_fabs::Side;
using testing::MM;
using testing::PlanBoard;

FormField field(std::string label, std::optional<FormFrom> from,
                FormSection section = FormSection::Board) {
  FormField f;
  f.id = label;
  f.label = std::move(label);
  f.from = from;
  f.section = section;
  return f;
}

struct Fixture {
  kv_fabs::Profile profile = *kv_fabs::find_profile("jlcpcb");
  PlanBoard board;
  OrderForm order;

  explicit Fixture(std::vector<FormField> fields, double w = 20, double h = 10) {
    profile.upload_form->fields = std::move(fields);
    profile.upload_form->note = std::nullopt;
    kv_geom::Polygon outline;
    outline.outer.points = {{0, 0}, {testing::nm(w), 0}, {testing::nm(w), testing::nm(h)},
                            {0, testing::nm(h)}};
    board.board.area = kv_geom::PolygonSet::from_polygon(outline);
    order.process = "jlcpcb/2-layer";
    order.quantity = 5;
    order.options = {1.6, 1, 0.5, "green", "white", "hasl", false};
  }
  kv_fabs::ProcessRef process() const { return {&profile, &profile.processes[1]}; }
  std::vector<std::pair<std::string, std::string>> steps() const {
    std::vector<std::pair<std::string, std::string>> out;
    const auto guide = order_form_guide(board.input(), order, process());
    EXPECT_TRUE(guide);
    if (guide)
      for (const auto& s : guide->steps) out.emplace_back(s.label, s.value);
    return out;
  }
};

using Steps = std::vector<std::pair<std::string, std::string>>;

TEST(FormGuide, FixedValuesAndTheHousesWords) {
  FormField fixed = field("Material", FormFrom::Thickness);
  fixed.value = "1";
  fixed.values = {{"1", "One"}};
  FormField thick = field("Thickness", FormFrom::Thickness);
  thick.values = {{"1.2", "1.2 mm"}};
  FormField copper = field("Copper", FormFrom::OuterCopper);
  FormField mask = field("Colour", FormFrom::Mask);
  mask.values = {{"green", "Green"}};
  Fixture f({fixed, thick, copper, mask, field("Nothing", std::nullopt),
             field("Size", FormFrom::Size), field("Layers", FormFrom::Layers),
             field("Process", FormFrom::Process), field("Stencil", FormFrom::Stencil),
             field("Castellated", FormFrom::Castellated)},
            49.999, 30.004);
  f.order.options.thickness = 1.0;
  f.order.options.outer_copper = 2;
  EXPECT_EQ(f.steps(), (Steps{{"Material", "1"},
                              {"Thickness", "1"},
                              {"Copper", "2"},
                              {"Colour", "Green"},
                              {"Size", "50 x 30"},
                              {"Layers", "2"},
                              {"Process", "jlcpcb/2-layer"},
                              {"Stencil", "no"},
                              {"Castellated", "no"}}));
  f.order.options.thickness = 1.2;
  EXPECT_EQ(f.steps()[1].second, "1.2 mm");
}

TEST(FormGuide, Panels) {
  FormField only_panel = field("Panel note", std::nullopt);
  only_panel.value = "yes";
  only_panel.panel = true;
  FormField only_single = field("Single note", std::nullopt);
  only_single.value = "yes";
  only_single.panel = false;
  Fixture f({field("Size", FormFrom::Size), field("Quantity", FormFrom::Quantity),
             field("Boards", FormFrom::Boards), field("Delivery", FormFrom::Delivery),
             field("Columns", FormFrom::PanelColumns), field("Rows", FormFrom::PanelRows),
             only_panel, only_single});
  EXPECT_EQ(f.steps(), (Steps{{"Size", "20 x 10"},
                              {"Quantity", "5"},
                              {"Boards", "5"},
                              {"Delivery", "single"},
                              {"Single note", "yes"}}));
  PanelSpec panel;
  panel.columns = 2;
  panel.rows = 3;
  panel.spacing = 2;
  panel.rails = {5, RailSides::TopBottom};
  panel.separation = MouseBites{};
  f.order.panel = panel;
  EXPECT_EQ(f.steps(), (Steps{{"Size", "42 x 48"},
                              {"Quantity", "5"},
                              {"Boards", "30"},
                              {"Delivery", "panel"},
                              {"Columns", "2"},
                              {"Rows", "3"},
                              {"Panel note", "yes"}}));
  f.order.panel->separation = VScore{};
  EXPECT_EQ(f.steps()[0].second, "40 x 40");
}

TEST(FormGuide, SectionsLayersAndConditions) {
  FormField inner = field("Inner copper", FormFrom::InnerCopper);
  inner.min_layers = 4;
  FormField thin = field("Thin", std::nullopt);
  thin.value = "thin board";
  thin.when = kv_fabs::When{};
  thin.when->thickness = kv_fabs::Range{0, 1.0};
  FormField sides = field("Sides", FormFrom::Sides, FormSection::Assembly);
  sides.values = {{"both", "Both Sides"}};
  Fixture f({inner, thin, field("Service", FormFrom::Service, FormSection::Assembly), sides,
             field("Unique", FormFrom::UniqueParts, FormSection::Assembly),
             field("SMD", FormFrom::SmdParts, FormSection::Assembly),
             field("THT", FormFrom::ThtParts, FormSection::Assembly),
             field("Remark", FormFrom::Remark, FormSection::Assembly),
             field("Stencil", FormFrom::Stencil, FormSection::Stencil)});
  EXPECT_TRUE(f.steps().empty());
  f.order.stencil = true;
  EXPECT_EQ(f.steps(), (Steps{{"Stencil", "yes"}}));

  const auto r = f.board.part("r1", "R1", "R_0402", {5, 5});
  f.board.pad(r, "1", {-0.5, 0}, {0.6, 0.5});
  const auto j = f.board.part("j1", "J1", "Header", {19.5, 5});  // over the right edge
  f.board.pad(j, "1", {0, 0}, {1.7, 1.7}, true);
  f.order.assembly = AssemblyForm{{Side::Top, Side::Bottom}, std::string("standard")};
  EXPECT_EQ(f.steps(), (Steps{{"Service", "standard"},
                              {"Sides", "Both Sides"},
                              {"Unique", "2"},
                              {"SMD", "1"},
                              {"THT", "1"},
                              {"Remark", "J1 overhangs the board edge by design."}}));
  f.order.options.thickness = 0.8;
  EXPECT_EQ(f.steps().front(), (std::pair<std::string, std::string>{"Thin", "thin board"}));
}

TEST(FormGuide, SourceNoteAndJson) {
  FormField layers = field("Layers", FormFrom::Layers);
  layers.note = "From the files.";
  Fixture f({layers});
  const auto guide = order_form_guide(f.board.input(), f.order, f.process());
  ASSERT_TRUE(guide);
  EXPECT_EQ(guide->fab, f.profile.name);
  ASSERT_TRUE(f.profile.source(f.profile.upload_form->source));
  EXPECT_EQ(guide->source, f.profile.source(f.profile.upload_form->source)->url);
  EXPECT_EQ(kv_json::to_json_text(guide->steps[0]),
            R"({"section":"board","label":"Layers","value":"2","note":"From the files."})");

  f.profile.upload_form->source = "nowhere";
  const auto unsourced = order_form_guide(f.board.input(), f.order, f.process());
  ASSERT_TRUE(unsourced);
  EXPECT_EQ(unsourced->source, std::nullopt);
  EXPECT_EQ(kv_json::to_json_text(*unsourced),
            R"({"fab":")" + f.profile.name + R"(","checked":")" +
                f.profile.upload_form->checked +
                R"(","steps":[{"section":"board","label":"Layers","value":"2","note":"From the files."}]})");

  f.profile.upload_form.reset();
  EXPECT_EQ(order_form_guide(f.board.input(), f.order, f.process()), std::nullopt);
}

}  // namespace
}  // namespace kv_fab
