// The account commands in process, over a client whose wire never reaches a
// service: what they answer without one, and the sign-in slot's rules.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ai/account_commands.hpp"
#include "desktop/desktop.hpp"
#include "shell_fixture.hpp"
#include "temp_dir.hpp"

namespace korvane {
namespace {

namespace account = brannox_ai::account;

class NoService final : public account::Transport {
 public:
  std::atomic<int> sent{0};
  std::expected<account::HttpAnswer, std::string> send(const account::HttpRequest&) override {
    ++sent;
    return std::unexpected(std::string("Couldn't connect to server"));
  }
};

struct AccountCommands : ::testing::Test {
  testing::ShellFixture shell;
  testing::TempDir dir;
  std::shared_ptr<NoService> wire = std::make_shared<NoService>();
  std::shared_ptr<account::MemoryKeyStore> keys = std::make_shared<account::MemoryKeyStore>();
  std::shared_ptr<ai::BrannoxAccount> state;

  void SetUp() override {
    ai::register_account_commands(shell.dispatcher);
    auto client = std::make_shared<account::AccountClient>(
        account::AccountConfig{"http://127.0.0.1:9", "http://127.0.0.1:9", std::string("k"), {}},
        std::make_shared<account::CredentialStore>(keys), wire, [] { return std::int64_t{0}; });
    state = std::make_shared<ai::BrannoxAccount>(client);
    shell.app->states().manage(state);
    shell.app->states().manage(
        std::make_shared<Desktop>(shell.app, dir.path(), Settings::defaults(), UniqueFd()));
  }
  Answer run(std::string command, std::string body) {
    const std::size_t before = shell.answers->count();
    auto inv = shell.call(std::move(command), std::move(body));
    EXPECT_TRUE(shell.dispatcher.dispatch(inv));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (shell.answers->count() == before && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return shell.answers->at(before);
  }
};

constexpr std::string_view BRANNOX_ACCOUNT_COMMANDS_SIGNED_OUT =
    R"({"configured":true,"signedIn":false,"email":null,"name":null,"balanceMicros":null,"suspended":false,"offline":false,"error":null})";

TEST_F(AccountCommands, StatusLocalAndOffline) {
  EXPECT_EQ(run("brannox_status", "{}").body, BRANNOX_ACCOUNT_COMMANDS_SIGNED_OUT);
  ASSERT_TRUE((account::StoredAccount{"r", "u", "d"}.write_to(state->client->store(),
                                                               account::ACCOUNT_TARGET, "u")));
  auto local = run("brannox_status", R"({"local":true})");
  EXPECT_EQ(local.body,
            R"({"configured":true,"signedIn":true,"email":null,"name":null,"balanceMicros":null,"suspended":false,"offline":false,"error":null})");
  EXPECT_EQ(wire->sent, 0);
  auto offline = run("brannox_status", R"({"local":null})");
  EXPECT_NE(offline.body.find(R"("signedIn":true)"), std::string::npos) << offline.body;
  EXPECT_NE(offline.body.find(R"("offline":true)"), std::string::npos) << offline.body;
  EXPECT_NE(offline.body.find("Brannox couldn't be reached: "), std::string::npos);
}

TEST_F(AccountCommands, SecondSignInIsRefusedAndLeavesTheFirst) {
  auto first = state->sign_in_slot->begin();
  ASSERT_TRUE(first);
  state->pending_sign_in = account::SignInCode{"A", "v", "vc", 5};
  auto second = run("brannox_sign_in", "{}");
  EXPECT_EQ(second.kind, Answer::Kind::error);
  EXPECT_NE(second.body.find("A sign-in is already in progress."), std::string::npos) << second.body;
  EXPECT_FALSE(first->cancelled());
  EXPECT_TRUE(state->pending_sign_in);
  EXPECT_EQ(run("brannox_cancel_sign_in", "{}").body, "null");
  EXPECT_TRUE(first->cancelled());
}

TEST_F(AccountCommands, SignInClearsTheCodeWhateverTheOutcome) {
  state->pending_sign_in = account::SignInCode{"old", "v", "vc", 5};
  auto failed = run("brannox_sign_in", "{}");
  EXPECT_EQ(failed.kind, Answer::Kind::error);
  EXPECT_NE(failed.body.find("Brannox couldn't be reached: "), std::string::npos) << failed.body;
  EXPECT_FALSE(state->pending_sign_in);
  EXPECT_TRUE(state->sign_in_slot->begin());  // the slot was emptied
}

TEST_F(AccountCommands, TiersSignOutAndPages) {
  auto tiers = run("brannox_tiers", "{}");
  EXPECT_EQ(tiers.body, account::write_tier_choices(account::tier_choices(account::builtin_tiers())));
  ASSERT_TRUE((account::StoredAccount{"r", "u", "d"}.write_to(state->client->store(),
                                                               account::ACCOUNT_TARGET, "u")));
  EXPECT_EQ(run("brannox_sign_out", "{}").body, BRANNOX_ACCOUNT_COMMANDS_SIGNED_OUT);
  EXPECT_FALSE(*keys->read(account::ACCOUNT_TARGET));
  auto nothing = run("open_brannox_sign_in", "{}");
  EXPECT_NE(nothing.body.find("No Brannox sign-in is waiting for approval."), std::string::npos);
  auto unknown = run("open_brannox_page", R"({"page":"Usage"})");
  EXPECT_NE(unknown.body.find("`Usage` isn't a Brannox page Korvane opens."), std::string::npos)
      << unknown.body;
}

}  // namespace
}  // namespace korvane
