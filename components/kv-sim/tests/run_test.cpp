#include "kv-sim/run.hpp"

#include <gtest/gtest.h>

namespace {

using kv_sim::Message;
using kv_sim::MessageLevel;
using kv_sim::sim_error_text;
using kv_sim::SimError;
using kv_sim::SimErrorKind;

std::string too_large(std::uint64_t estimate, std::uint64_t limit) {
  return "This simulation would write about " + std::to_string(estimate) +
         " MB of results, more than its " + std::to_string(limit) +
         " MB limit: record fewer nets, simulate less time or take longer steps.";
}

TEST(SimErrorText, Sentences) {
  struct Case {
    SimError error;
    std::string text;
  };
  SimError not_found;
  not_found.kind = SimErrorKind::notFound;
  not_found.message = "No ngspice here.";
  SimError cancelled;
  cancelled.kind = SimErrorKind::cancelled;
  const Case cases[] = {
      {SimError::setup("Choose at least one analysis: op, tran, ac or dc."),
       "Choose at least one analysis: op, tran, ac or dc."},
      {not_found, "No ngspice here."},
      {SimError::too_large(1, 67108864), too_large(1, 64)},
      {SimError::too_large(67108865, 67108864), too_large(65, 64)},
      {SimError::too_large(68157440, 1572864), too_large(65, 1)},
      {SimError::too_much_output("log", 4194304),
       "ngspice's log grew past 4 MB and the simulation was stopped: record fewer nets, "
       "simulate less time or take longer steps."},
      {SimError::too_much_output("results", 1572864),
       "ngspice's results grew past 1 MB and the simulation was stopped: record fewer nets, "
       "simulate less time or take longer steps."},
      {SimError::timed_out(10),
       "The simulation ran longer than its 10 s limit and was stopped: simulate less time, take "
       "longer steps, or simulate a smaller part of the circuit."},
      {SimError::timed_out(1.5),
       "The simulation ran longer than its 1.5 s limit and was stopped: simulate less time, take "
       "longer steps, or simulate a smaller part of the circuit."},
      {cancelled, "The simulation was stopped."},
      {SimError::failed({}), "The simulation failed."},
      {SimError::failed({{MessageLevel::warning, "First."}, {MessageLevel::error, "Second."}}),
       "The simulation failed: First. Second."},
  };
  for (const auto& c : cases) EXPECT_EQ(sim_error_text(c.error), c.text);
}

TEST(SimErrorText, KindNamesInOrder) {
  const char* names[] = {"setup",         "notFound", "io",     "timedOut", "cancelled",
                         "tooMuchOutput", "tooLarge", "failed", "raw"};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(kv_sim::sim_error_kind_name(static_cast<SimErrorKind>(i)), names[i]);
  }
  EXPECT_EQ(kv_sim::message_level_name(MessageLevel::info), "info");
}

}  // namespace
