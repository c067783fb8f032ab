// The chat turn's pieces outside its session: the running-chats count given back on every
// way out, the status lines and sentences by back end, the hosted finish status and the
// assistant's line of a turn that changed the design.
#include <gtest/gtest.h>

#include <stdexcept>

#include "copilot/chat_turn.hpp"
#include "updates/updates.hpp"

namespace korvane {
namespace {

TEST(ChatTurn, RunningCountIsGivenBackOnEveryWayOut) {
  updates::Updates state;
  {
    RunningChat one(state);
    RunningChat two(state);
    EXPECT_EQ(state.chat_turns.load(), 2u);
  }
  EXPECT_EQ(state.chat_turns.load(), 0u);
  try {
    RunningChat running(state);
    EXPECT_EQ(state.chat_turns.load(), 1u);
    throw std::runtime_error("a step failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(state.chat_turns.load(), 0u);
}

TEST(ChatTurn, SentencesByBackEnd) {
  struct Case {
    TurnBackEnd back_end;
    std::string connecting, starting, slow;
  } cases[] = {
      {TurnBackEnd::Copilot, "Connecting to Copilot…", "Starting Copilot…",
       "Copilot took longer than 60 minutes; the saved design was kept."},
      {TurnBackEnd::Brannox, "Connecting to Brannox AI…", "Starting Brannox AI…",
       "Brannox AI took longer than 60 minutes; the saved design was kept."},
      {TurnBackEnd::Byok, "Connecting to your AI provider…", "Starting your AI provider…",
       "Your AI provider took longer than 60 minutes; the saved design was kept."},
      {TurnBackEnd::Local, "Connecting to the local model…", "Starting the local model…",
       "The local model took longer than 60 minutes; the saved design was kept."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(connecting_line(c.back_end), c.connecting);
    EXPECT_EQ(starting_line(c.back_end), c.starting);
    const TurnFailure slow = chat_too_slow(c.back_end);
    EXPECT_EQ(slow.message, c.slow);
    EXPECT_EQ(slow.reason, brannox_ai::failure::FailureReason::Slow);
  }
  EXPECT_EQ(chat_cancelled().message, "Change cancelled.");
  EXPECT_EQ(chat_cancelled().reason, brannox_ai::failure::FailureReason::Other);
}

TEST(ChatTurn, HostedFinishAndAssistantLine) {
  EXPECT_EQ(hosted_finish_status(true, false), 0);
  EXPECT_EQ(hosted_finish_status(true, true), 0);
  EXPECT_EQ(hosted_finish_status(false, false), 1);
  EXPECT_EQ(hosted_finish_status(false, true), 2);
  struct Case {
    std::string reply;
    bool changed;
    std::string line;
  } cases[] = {
      {"Added R2.", true, "Added R2."},
      {"  Added R2.\n", true, "Added R2."},
      {"", true, "Design updated."},
      {" \n\t", true, "Design updated."},
      {"", false, ""},
      {" As it was. ", false, " As it was. "},
  };
  for (const Case& c : cases) EXPECT_EQ(assistant_line(c.reply, c.changed), c.line) << c.reply;
}

}  // namespace
}  // namespace korvane
