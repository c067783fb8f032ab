#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "brannox-ai/account/sign_in.hpp"
#include "brannox-ai/github/pump.hpp"
#include "brannox-ai/github/sign_in.hpp"
#include "brannox-ai/text/text.hpp"
#include "fake_agent.hpp"
#include "kv-model/text.hpp"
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


// Output delivered in reads: each row's reads give the page and code once, or never.
TEST(SignInOutput, ReadsOfTheLoginOutput) {
  using Reads = std::vector<std::string>;
  struct Row {
    Reads reads;
    std::optional<std::string> payload;
  } rows[] = {
      {{"Open https://github.com/login/device. Then enter ABCD-1234.\n"},
       R"({"url":"https://github.com/login/device","code":"ABCD-1234"})"},
      {{"Enter ABCD-1234 at ", "(open https://github.com/login/device)"},
       R"({"url":"https://github.com/login/device","code":"ABCD-1234"})"},
      {{"https://github.com/login/device ", "AB", "CD-", "12", "34"},
       R"({"url":"https://github.com/login/device","code":"ABCD-1234"})"},
      {{"\x1b[1mhttps://github.com/login/device\x1b[0m \x1b[32mABCD-1234\x1b[0m"},
       R"({"url":"https://github.com/login/device","code":"ABCD-1234"})"},
      // The output is searched after every read: what ends a read counts as a word.
      {{"https://github.com/login/device ABCD-1234", "5 EFGH-6789\n"},
       R"({"url":"https://github.com/login/device","code":"ABCD-1234"})"},
      {{"https://github.com/login/device ABCD-123", "4 EFGH-6789\n"},
       R"({"url":"https://github.com/login/device","code":"ABCD-1234"})"},
      {{"https://github.com/login/device abcd-1234\n", "ABCDE-1234\n", "ABC-1234\n"}, std::nullopt},
      {{"EFGH-5678 only a code\n"}, std::nullopt},
  };
  for (const Row& row : rows) {
    github::LoginCodeWatch watch;
    std::vector<std::string> found;
    for (const std::string& chunk : row.reads) {
      if (auto code = watch.feed(chunk)) found.push_back(github::login_code_payload(*code));
    }
    // Printed twice: still one.
    for (const std::string& chunk : row.reads) EXPECT_FALSE(watch.feed(chunk));
    EXPECT_EQ(found.size(), row.payload ? 1u : 0u) << row.reads.front();
    if (row.payload && !found.empty()) {
      EXPECT_EQ(found.front(), *row.payload);
    }
  }
}

// Every cut of a text into three reads finds what a search of the whole output so far,
// after each read, finds; each read is decoded by itself, as the readers do.
TEST(SignInOutput, AnyCutAgreesWithTheSearchOfTheWholeOutput) {
  const std::string texts[] = {
      "Enter (ABCD-1234). Open https://github.com/login/device.\n",
      "x https://github.com/a y https://github.com/login/device QQQQ-0000 ZZZZ-9999",
      "code\xE3\x80\x80WXYZ-0042\xC2\xA0https://example.com/login/device;",
      "abcd-1234 ABCD-12345 https://github.com ABCD-1234",
      "\x1b[1mABCD-\x1b[0m1234 https://github.com/login/device",
  };
  for (const std::string& text : texts) {
    for (std::size_t i = 0; i <= text.size(); ++i) {
      for (std::size_t j = i; j <= text.size(); ++j) {
        github::LoginCodeWatch watch;
        std::string whole;
        std::optional<github::LoginCode> got;
        std::optional<DevicePrompt> want;
        for (std::string_view raw : {std::string_view(text).substr(0, i), std::string_view(text).substr(i, j - i),
                                     std::string_view(text).substr(j)}) {
          const std::string chunk = kv_model::lossy_utf8(raw);
          if (auto c = watch.feed(chunk); c && !got) got = c;
          whole += strip_ansi(chunk);
          if (!want) want = parse_device_prompt(whole);
        }
        ASSERT_EQ(got.has_value(), want.has_value()) << text << " cut at " << i << ", " << j;
        if (got) {
          EXPECT_EQ(got->url, want->url) << text << " cut at " << i << ", " << j;
          EXPECT_EQ(got->code, want->code) << text << " cut at " << i << ", " << j;
        }
      }
    }
  }
}

TEST(SignInOutput, EndlessOutputKeepsOnlyItsTail) {
  github::LoginCodeWatch watch;
  const std::string read(github::PUMP_READ, 'y');
  std::string line = read;
  line.back() = '\n';
  std::size_t most = 0;
  for (std::size_t sent = 0; sent < (std::size_t{100} << 20); sent += line.size()) {
    EXPECT_FALSE(watch.feed(line));
    most = std::max(most, watch.output().size());
  }
  EXPECT_LE(most, github::SIGN_IN_OUTPUT_KEPT);
  auto code = watch.feed("https://github.com/login/device ABCD-1234\n");
  ASSERT_TRUE(code);
  EXPECT_EQ(code->code, "ABCD-1234");
  EXPECT_TRUE(watch.output().ends_with("y\nhttps://github.com/login/device ABCD-1234\n"));
  // A word longer than anything findable is passed over, and the next one is read.
  github::LoginCodeWatch long_word;
  for (int i = 0; i < 600; ++i) EXPECT_FALSE(long_word.feed(read));
  EXPECT_TRUE(long_word.feed(" ABCD-1234 https://github.com/login/device\n"));
}

TEST(SignInOutput, UnfinishedSignInSentences) {
  using kv_process::ExitStatus;
  const ExitStatus one{1, std::nullopt, 0};
  struct Row {
    std::string output;
    ExitStatus status;
    std::string sentence;
  } rows[] = {
      {"first\n\n  b  \nc\r\nd\n", one, "GitHub sign-in did not finish: b c d"},
      {"only\n", one, "GitHub sign-in did not finish: only"},
      {"\n \r\n\t\n", one, "GitHub sign-in did not finish (exit code: 1)."},
      {"", ExitStatus{-1073741819, std::nullopt, 0}, "GitHub sign-in did not finish (exit code: 0xc0000005)."},
      {"", ExitStatus{std::nullopt, 9, 0}, "GitHub sign-in did not finish (signal: 9)."},
  };
  for (const Row& row : rows) EXPECT_EQ(github::unfinished_sign_in(row.output, row.status), row.sentence) << row.output;
}

}  // namespace
}  // namespace brannox_ai::text
