#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "brannox-ai/account/sign_in.hpp"
#include "brannox-ai/github/pump.hpp"
#include "brannox-ai/text/text.hpp"
#include "fake_agent.hpp"
#include "kv-process/process.hpp"

namespace brannox_ai::text {
namespace {

TEST(SignInText, StripAnsi) {
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"\x1b[1;32mCode\x1b[0m", "Code"},
      {"\x1bx", "x"},
      {"a\x1b", "a"},
      {"a\x1b[1;3", "a"},               // cut inside a sequence: the rest goes
      {"\x1b[2K\x1b[1Gdone", "done"},
      {"\x1b]0;t", "]0;t"},             // not a control sequence: only the escape goes
      {"pl\xC3\xA9in", "pl\xC3\xA9in"},
      {"[1m", "[1m"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(strip_ansi(in), out) << in;
}

TEST(SignInText, TrimCodeWord) {
  EXPECT_EQ(trim_code_word("(ABCD-1234)."), "ABCD-1234");
  EXPECT_EQ(trim_code_word("--x--"), "--x--");
  EXPECT_EQ(trim_code_word("\xE2\x80\x9C" "ab\xE2\x80\x9D"), "ab");
  EXPECT_EQ(trim_code_word("..."), "");
}

TEST(SignInText, DevicePrompt) {
  using P = std::optional<DevicePrompt>;
  const std::pair<std::string_view, P> rows[] = {
      {"Open https://github.com/login/device.\nThen enter ABCD-1234.",
       DevicePrompt{"https://github.com/login/device", "ABCD-1234"}},
      {"Enter (ABCD-1234) at https://github.com/login/device);,.", DevicePrompt{"https://github.com/login/device", "ABCD-1234"}},
      {"go to https://github.com/login/device", std::nullopt},
      {"code ABCD-1234", std::nullopt},
      {"https://github.com/login/device abcd-1234", std::nullopt},
      {"https://github.com/login/device ABCD-12345", std::nullopt},
      {"https://github.com/login/device ABC-D1234", std::nullopt},
      // The service's own pages count, and other sites only with the device path.
      {"https://github.com/x ZZ99-0000", DevicePrompt{"https://github.com/x", "ZZ99-0000"}},
      {"https://github.com ZZ99-0000", std::nullopt},
      {"https://github.community/x ZZ99-0000", std::nullopt},
      {"http://example.com/login/device ZZ99-0000", std::nullopt},
      {"https://example.com/a/login/device ZZ99-0000", DevicePrompt{"https://example.com/a/login/device", "ZZ99-0000"}},
      // The first of each; the code is searched from the first word again.
      {"AAAA-1111 https://github.com/a https://github.com/b BBBB-2222", DevicePrompt{"https://github.com/a", "AAAA-1111"}},
      // Unicode white space separates words.
      {"https://github.com/login/device\xE3\x80\x80" "ABCD-1234", DevicePrompt{"https://github.com/login/device", "ABCD-1234"}},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(parse_device_prompt(in), out) << in;
  EXPECT_EQ(parse_device_prompt("https://ghe.example/x ABCD-1234", "https://ghe.example"),
            (DevicePrompt{"https://ghe.example/x", "ABCD-1234"}));
}

TEST(SignInText, MachineName) {
  using account::machine_name_from;
  const std::string hundred(100, 'n');
  EXPECT_EQ(machine_name_from("  desk  ", "other", "host"), "desk");
  EXPECT_EQ(machine_name_from(nullptr, "\tlab\n", "host"), "lab");
  EXPECT_EQ(machine_name_from("   ", "other", "host"), "This computer");
  EXPECT_EQ(machine_name_from(nullptr, nullptr, ""), "This computer");
  EXPECT_EQ(machine_name_from(nullptr, nullptr, "host"), "host");
  EXPECT_EQ(machine_name_from(hundred.c_str(), nullptr, ""), std::string(80, 'n'));
  // Characters, not bytes: 81 two-byte characters keep 80 of them.
  std::string wide;
  for (int i = 0; i < 81; ++i) wide += "\xC3\xA9";
  EXPECT_EQ(machine_name_from(wide.c_str(), nullptr, ""), wide.substr(0, 160));
  // A value that is not UTF-8 counts as unset.
  EXPECT_EQ(machine_name_from("bad\xFF", "lab", ""), "lab");
  EXPECT_EQ(account::describe_device().os, std::optional<std::string>("Windows (x86_64)"));
}

TEST(SignInOutput, TheCodeIsTakenOnceFromPiecesWithColours) {
  github::LoginCodeWatch watch;
  EXPECT_FALSE(watch.feed("\x1b[1mFirst copy your one-time code: \x1b[32mAB"));
  EXPECT_FALSE(watch.feed("CD-12"));
  EXPECT_FALSE(watch.feed("34\x1b[0m\nThen open https://git"));
  auto code = watch.feed("hub.com/login/device\n");
  ASSERT_TRUE(code);
  EXPECT_EQ(code->url, "https://github.com/login/device");
  EXPECT_EQ(code->code, "ABCD-1234");
  EXPECT_FALSE(watch.feed("again EFGH-5678 https://github.com/login/device"));
}

// The agent's sign-in child prints its prompt on both streams; two pumps feed one
// channel and the watch reports the code once.
TEST(SignInOutput, PumpsOfTheSignInChildFindTheCode) {
  testing::FakeAgent fake(R"({"steps":[
    {"stdout":"First copy your one-time code: \u001b[1mWXYZ-"},
    {"sleep_ms":50},
    {"stdout":"0042\u001b[0m\n"},
    {"sleep_ms":50},
    {"stderr":"\u001b[33m! Waiting\u001b[0m\n"},
    {"stderr":"Open https://github.com/login/device.\n"},
    {"sleep_ms":50},
    {"stdout":"Again: QQQQ-1111 https://github.com/login/device\n"},
    {"exit":0}]})");
  static kv_process::ProcessLauncher launcher;
  kv_process::ProcessSpec login;
  login.program = fake.program();
  login.args = {"login", "--device-code", "--host", std::string(AGENT_WEB_ADDRESS)};
  auto child = launcher.spawn(login);
  ASSERT_TRUE(child) << child.error();
  auto channel = github::TextChannel::make();
  std::thread out(github::pump_sign_in_output, std::move(child->stdout_pipe()),
                  std::make_unique<github::TextChannel::Sender>(channel));
  std::thread err(github::pump_sign_in_output, std::move(child->stderr_pipe()),
                  std::make_unique<github::TextChannel::Sender>(channel));
  std::vector<std::string> payloads;
  github::watch_sign_in_output(*channel, [&](const github::LoginCode& c) { payloads.push_back(github::login_code_payload(c)); });
  out.join();
  err.join();
  EXPECT_TRUE(child->wait().success());
  EXPECT_EQ(payloads, std::vector<std::string>{R"({"url":"https://github.com/login/device","code":"WXYZ-0042"})"});
}

}  // namespace
}  // namespace brannox_ai::text
