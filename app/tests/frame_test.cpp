#include "commands/frame.hpp"

#include <gtest/gtest.h>

#include <string>

#include "desktop/desktop.hpp"
#include "shell_fixture.hpp"

using korvane::Answer;
using korvane::Call;
using korvane::Payload;

namespace {

enum class Reader { text, u64, i32, flag, source, optional_source };

struct ArgCase {
  const char* command;
  Payload::Kind kind;
  const char* body;
  Reader reader;
  const char* key;
  const char* expected;  // "ok <value>" or the whole error sentence
};

constexpr auto J = Payload::Kind::json;
constexpr auto B = Payload::Kind::bytes;

const ArgCase ARG_CASES[] = {
    {"open_project", J, "{}", Reader::text, "id",
     "invalid args `id` for command `open_project`: command open_project missing required key id"},
    {"open_project", J, "", Reader::text, "id",
     "invalid args `id` for command `open_project`: command open_project missing required key id"},
    {"open_project", J, R"({"id":null})", Reader::text, "id",
     "invalid args `id` for command `open_project`: invalid type: null, expected a string"},
    {"open_project", J, R"({"id":"p","extra":[1]})", Reader::text, "id", "ok p"},
    {"history", J, R"({"epoch":-1})", Reader::u64, "epoch",
     "invalid args `epoch` for command `history`: invalid value: integer `-1`, expected u64"},
    {"history", J, R"({"epoch":1.5})", Reader::u64, "epoch",
     "invalid args `epoch` for command `history`: invalid type: floating point `1.5`, expected "
     "u64"},
    {"history", J, R"({"epoch":18446744073709551615})", Reader::u64, "epoch",
     "ok 18446744073709551615"},
    {"history", J, R"({"delta":2147483648})", Reader::i32, "delta",
     "invalid args `delta` for command `history`: invalid value: integer `2147483648`, expected "
     "i32"},
    {"history", J, R"({"delta":-2147483648})", Reader::i32, "delta", "ok -2147483648"},
    {"history", J, R"({"delta":"1"})", Reader::i32, "delta",
     "invalid args `delta` for command `history`: invalid type: string \"1\", expected i32"},
    {"autoroute", J, "{}", Reader::flag, "keep", "ok false"},
    {"autoroute", J, R"({"keep":null})", Reader::flag, "keep", "ok false"},
    {"autoroute", J, R"({"keep":true})", Reader::flag, "keep", "ok true"},
    {"autoroute", J, R"({"keep":"yes"})", Reader::flag, "keep",
     "invalid args `keep` for command `autoroute`: invalid type: string \"yes\", expected a "
     "boolean"},
    {"read_board", J, R"({"source":{"kind":"preview"}})", Reader::source, "source",
     "invalid args `source` for command `read_board`: missing field `generation`"},
    {"read_board", J, R"({"source":{"generation":4,"kind":"preview"}})", Reader::source, "source",
     "ok preview 4"},
    {"read_board", J, R"({"source":{"kind":"draft","turn":"t1"}})", Reader::source, "source",
     "ok draft t1"},
    {"read_board", J, R"({"source":{"kind":"revision","extra":1}})", Reader::source, "source",
     "ok revision"},
    {"read_board", J, R"({"source":{"kind":"Revision"}})", Reader::source, "source",
     "invalid args `source` for command `read_board`: unknown variant `Revision`, expected one of "
     "`revision`, `preview`, `draft`"},
    {"read_board", J, R"({"source":null})", Reader::source, "source",
     "invalid args `source` for command `read_board`: invalid type: null, expected internally "
     "tagged enum BuildSource"},
    {"read_board", J, R"({"source":null})", Reader::optional_source, "source", "ok none"},
    {"read_board", J, "{}", Reader::optional_source, "source", "ok none"},
    {"save_thumbnail", B, "\x89PNG", Reader::text, "project",
     "invalid args `project` for command `save_thumbnail`: command save_thumbnail expected a value "
     "for key project but the IPC call used a bytes payload"},
    {"save_thumbnail", B, "", Reader::flag, "keep",
     "invalid args `keep` for command `save_thumbnail`: command save_thumbnail expected a value "
     "for "
     "key keep but the IPC call used a bytes payload"},
    // The payload itself, checked before any argument is read.
    {"open_project", J, "{\"id\":", Reader::text, "id",
     "invalid args for command `open_project`: EOF while parsing a value at line 1 column 6"},
    {"open_project", J, "[\"id\"]", Reader::text, "id",
     "invalid args for command `open_project`: invalid type: sequence, expected a map"},
    {"open_project", J, "7", Reader::text, "id",
     "invalid args for command `open_project`: invalid type: integer `7`, expected a map"},
};

std::string source_text(const korvane::BuildSource& source) {
  if (std::holds_alternative<korvane::CurrentRevisionSource>(source)) return "revision";
  if (auto* p = std::get_if<korvane::PreviewSource>(&source)) {
    return "preview " + std::to_string(p->generation);
  }
  return "draft " + std::get<korvane::DraftSource>(source).turn;
}

template <class T, class F>
std::string frame_shown(const std::expected<T, std::string>& r, F&& text) {
  return r ? "ok " + text(*r) : r.error();
}

std::string read_case(korvane::testing::ShellFixture& shell, const ArgCase& c) {
  auto inv = shell.call(c.command, c.body, c.kind);
  auto call = Call::open(inv);
  inv.reply.release();
  if (!call) return call.error();
  switch (c.reader) {
    case Reader::text:
      return frame_shown(call->text(c.key), [](const std::string& s) { return s; });
    case Reader::u64:
      return frame_shown(call->u64(c.key), [](std::uint64_t v) { return std::to_string(v); });
    case Reader::i32:
      return frame_shown(call->i32(c.key), [](std::int32_t v) { return std::to_string(v); });
    case Reader::flag:
      return frame_shown(call->flag(c.key), [](bool v) { return std::string(v ? "true" : "false"); });
    case Reader::source:
      return frame_shown(call->build_source(c.key), source_text);
    case Reader::optional_source:
      return frame_shown(call->optional_build_source(c.key),
                   [](const auto& s) { return s ? source_text(*s) : std::string("none"); });
  }
  return {};
}

TEST(CommandFrame, ArgumentReaders) {
  korvane::testing::ShellFixture shell;
  for (const ArgCase& c : ARG_CASES) {
    EXPECT_EQ(read_case(shell, c), c.expected) << c.command << " " << c.body;
  }
}

TEST(CommandFrame, UnregisteredStateNamesKeyCommandAndType) {
  korvane::testing::ShellFixture shell;
  auto inv = shell.call("cancel_catalog", "{}");
  auto call = Call::open(inv);
  ASSERT_TRUE(call);
  auto desktop = call->state<korvane::Desktop>("state");
  ASSERT_FALSE(desktop);
  EXPECT_EQ(desktop.error(),
            "state not managed for field `state` on command `cancel_catalog`: korvane::Desktop "
            "isn't registered");
  // The eight objects registered before the loop runs are there from the first call.
  EXPECT_TRUE(call->state<korvane::exports::Outputs>("outputs"));
  EXPECT_TRUE(call->state<korvane::order::Orders>("orders"));
  EXPECT_TRUE(call->state<korvane::sim::Simulations>("simulations"));
  EXPECT_TRUE(call->state<korvane::routing::Routes>("routes"));
  EXPECT_TRUE(call->state<korvane::jobs::Jobs>("jobs"));
  EXPECT_TRUE(call->state<korvane::datasheets::viewer::Viewer>("viewer"));
  EXPECT_TRUE(call->state<korvane::copilot::part::Proposals>("proposals"));
  EXPECT_TRUE(call->state<korvane::updates::Updates>("updates"));
}

korvane::Task<korvane::Outcome> throwing_body(Call&) {
  throw std::runtime_error("boom");
  co_return korvane::answer_null();
}

korvane::Task<korvane::Outcome> silent_throwing_body(Call&) {
  throw 7;
  co_return korvane::answer_null();
}

TEST(CommandFrame, FailuresAreAnsweredOnce) {
  korvane::testing::ShellFixture shell;
  auto first = shell.call("chat", "{}");
  const auto first_id = first.id;
  shell.runtime.block_on(korvane::run_task(std::move(first), &throwing_body));
  auto second = shell.call("chat", "{}");
  const auto second_id = second.id;
  shell.runtime.block_on(korvane::run_task(std::move(second), &silent_throwing_body));
  {
    // A reply let go unanswered answers for itself.
    auto third = shell.call("list_models", "{}");
  }
  ASSERT_EQ(shell.answers->count(), 3u);
  const std::string expected[] = {
      "The command `chat` stopped unexpectedly (task " + std::to_string(first_id) +
          " panicked with message \"boom\").",
      "The command `chat` stopped unexpectedly (task " + std::to_string(second_id) + " panicked).",
      "The command `list_models` stopped unexpectedly (task " + std::to_string(second_id + 1) +
          " was cancelled).",
  };
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(shell.answers->at(i).kind, Answer::Kind::error);
    EXPECT_EQ(shell.answers->at(i).body, expected[i]);
  }
}

}  // namespace
