// The order form's notes over every built-in process: the stack-up chosen or fallen back
// to, the offered list, the widths table with the board's pairs, and the marking.
#include <gtest/gtest.h>

#include <cmath>

#include "kv-fabs/process.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "order/notes.hpp"

namespace {

using korvane::order::order_notes;

kv_fab::OrderForm form_for(kv_fabs::ProcessRef ref) {
  kv_fab::OrderForm form;
  form.process = ref.process->id;
  form.options = kv_fabs::default_options(ref);
  form.quantity = 5;
  return form;
}

TEST(OrderNotes, StackupChosenOrFallenBack) {
  bool several = false;
  bool single = false;
  for (const kv_fabs::Profile& profile : kv_fabs::loaded_profiles()) {
    for (const kv_fabs::Process& process : profile.processes) {
      const kv_fabs::ProcessRef ref{&profile, &process};
      kv_fab::OrderForm form = form_for(ref);
      auto plain = order_notes(form, nullptr);
      ASSERT_TRUE(plain) << process.id;
      EXPECT_EQ(plain->layers, process.layers);
      EXPECT_EQ(plain->marking.has_value(), profile.marking.has_value()) << process.id;
      const auto offered = kv_fabs::stackups(ref);
      const auto matching = kv_fabs::stackup_for(ref, form.options);
      ASSERT_EQ(plain->stackup.has_value(), matching.has_value()) << process.id;
      if (matching) {
        EXPECT_EQ(plain->stackup->id, matching->id);
      }
      EXPECT_EQ(plain->impedance.has_value(), matching.has_value());
      EXPECT_EQ(plain->stackups.size(), offered.size() >= 2 ? offered.size() : 0u) << process.id;
      several = several || offered.size() >= 2;
      single = single || offered.size() < 2;

      // A stack-up the process lacks falls back to the options' one.
      form.stackup = "no-such-stackup";
      auto fallback = order_notes(form, nullptr);
      ASSERT_TRUE(fallback);
      EXPECT_EQ(kv_json::to_json_text(*fallback), kv_json::to_json_text(*plain)) << process.id;
      for (const kv_fabs::Stackup* named : offered) {
        form.stackup = named->id;
        auto picked = order_notes(form, nullptr);
        ASSERT_TRUE(picked && picked->stackup);
        EXPECT_EQ(picked->stackup->id, named->id);
      }
    }
  }
  EXPECT_TRUE(several);
  EXPECT_TRUE(single);

  kv_fab::OrderForm unknown;
  unknown.process = " nowhere/2-layer";
  EXPECT_EQ(order_notes(unknown, nullptr).error(),
            "Korvane doesn't know the process ` nowhere/2-layer`.");
}

TEST(OrderNotes, WidthsOnOuterLayersAndThePairsOfTheBoard) {
  const auto four = kv_fabs::find_process("jlcpcb/4-layer");
  ASSERT_TRUE(four);
  kv_fab::OrderForm form = form_for(*four);
  form.process = "  jlcpcb/4-layer ";
  std::vector<kv_model::ResolvedNetClass> classes(3);
  classes[0].id = "usb";
  classes[0].pair = kv_model::ResolvedPairSize{0.2, 0.15, 90.0};
  classes[1].id = "power";
  classes[2].id = "lvds";
  classes[2].pair = kv_model::ResolvedPairSize{0.1234, 0.2, std::nullopt};
  auto notes = order_notes(form, &classes);
  ASSERT_TRUE(notes);
  ASSERT_TRUE(notes->impedance);
  const auto& rows = notes->impedance->layers;
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows.front().layer, "F.Cu");
  EXPECT_EQ(rows.back().layer, "B.Cu");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const bool outer = i == 0 || i + 1 == rows.size();
    EXPECT_EQ(rows[i].outer, outer) << rows[i].layer;
    EXPECT_TRUE(rows[i].single50) << rows[i].layer;
    EXPECT_EQ(rows[i].pair90.has_value(), outer) << rows[i].layer;
    EXPECT_EQ(rows[i].pair100.has_value(), outer) << rows[i].layer;
    if (outer) {
      EXPECT_LT(*rows[i].pair100, *rows[i].pair90);  // narrower tracks, higher impedance
    }
    const double w = *rows[i].single50;
    EXPECT_EQ(w, std::round(w * 1000) / 1000);
  }
  ASSERT_EQ(notes->impedance->pairs.size(), 2u);
  EXPECT_EQ(notes->impedance->pairs[0].net_class, "usb");
  EXPECT_EQ(notes->impedance->pairs[1].net_class, "lvds");
  EXPECT_EQ(notes->impedance->pairs[1].width, 0.123);
  EXPECT_GT(notes->impedance->pairs[0].z_diff, 0);
  EXPECT_EQ(notes->impedance->pairs[0].z_diff, std::round(notes->impedance->pairs[0].z_diff * 10) / 10);
  EXPECT_TRUE(order_notes(form, nullptr)->impedance->pairs.empty());

  // Every member written, absent ones as null.
  const auto json = kv_json::parse_json_value(kv_json::to_json_text(*notes)).value();
  for (const char* key : {"layers", "impedanceControl", "stackup", "stackups", "impedance", "marking"})
    EXPECT_TRUE(json.find(key)) << key;
  const auto& stackup = *json.find("stackup");
  for (const char* key : {"id", "name", "thickness", "outerCopper", "innerCopper", "layers", "mask",
                          "trace", "source", "note", "verified"})
    EXPECT_TRUE(stackup.find(key)) << key;
  EXPECT_EQ(json.find("impedance")->find("gap")->number_as_f64(), 0.15);
}

}  // namespace
