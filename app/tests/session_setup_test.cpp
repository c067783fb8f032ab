// The assistant session's set-up and the turn's model: what the snapshot copies from the
// settings and when, and the model each back end gives, with the own-key connection's
// address checked again before its key is read.
#include <gtest/gtest.h>

#include <atomic>

#include "ai/account_commands.hpp"
#include "brannox-ai/account/key_store.hpp"
#include "brannox-ai/account/records.hpp"
#include "copilot/session_setup.hpp"
#include "desktop/desktop.hpp"
#include "settings/byok.hpp"
#include "settings/rules.hpp"
#include "shell_fixture.hpp"
#include "temp_dir.hpp"

namespace korvane {
namespace {

namespace account = brannox_ai::account;

// A key store that counts its reads.
class CountingKeys final : public account::KeyStore {
 public:
  std::atomic<int> reads{0};
  account::MemoryKeyStore inner;
  std::expected<std::optional<std::string>, std::string> read(std::string_view target) override {
    ++reads;
    return inner.read(target);
  }
  std::expected<void, std::string> write(std::string_view target, std::string_view user,
                                         std::string_view secret) override {
    return inner.write(target, user, secret);
  }
  std::expected<void, std::string> remove(std::string_view target) override {
    return inner.remove(target);
  }
  std::expected<std::optional<std::string>, std::string> user_name(
      std::string_view target) override {
    return inner.user_name(target);
  }
};

class SessionSetupNoService final : public account::Transport {
 public:
  std::expected<account::HttpAnswer, std::string> send(const account::HttpRequest&) override {
    return std::unexpected(std::string("Couldn't connect to server"));
  }
};

struct SetupFixture {
  testing::TempDir dir;
  testing::ShellFixture shell;
  std::shared_ptr<Desktop> desktop =
      std::make_shared<Desktop>(shell.app, dir.path(), Settings{}, UniqueFd());
  std::shared_ptr<CountingKeys> keys = std::make_shared<CountingKeys>();
  std::shared_ptr<ai::BrannoxAccount> hosted;

  SetupFixture() {
    desktop->credentials = keys;
    auto client = std::make_shared<account::AccountClient>(
        account::AccountConfig{"http://127.0.0.1:9", "http://127.0.0.1:9", std::string("k"), {}},
        std::make_shared<account::CredentialStore>(keys), std::make_shared<SessionSetupNoService>(),
        [] { return std::int64_t{0}; });
    hosted = std::make_shared<ai::BrannoxAccount>(client);
  }
  void set(AiProvider provider, std::optional<std::string> model = std::nullopt,
           std::optional<std::string> effort = std::nullopt) {
    auto settings = desktop->settings.lock();
    settings->ai = std::move(provider);
    settings->model = std::move(model);
    settings->effort = std::move(effort);
  }
  SessionSetup setup() { return setup_assistant_session(*desktop, hosted); }
};

ByokConnection own_key(std::string base_url) {
  ByokConnection c;
  c.name = "work";
  c.base_url = std::move(base_url);
  c.model = "gpt-test";
  return c;
}

TEST(SessionSetup, CopiesTheProviderOnce) {
  SetupFixture f;
  // The coding agent's model and effort come from the settings keys, never the entry's own.
  f.set(CopilotProvider{.model = "stale", .effort = "high"});
  auto copilot = std::get<CopilotProvider>(f.setup().provider);
  EXPECT_EQ(copilot.model, std::nullopt);
  EXPECT_EQ(copilot.effort, std::nullopt);
  f.set(CopilotProvider{.model = "stale", .effort = std::nullopt}, "chosen", "low");
  const SessionSetup taken = f.setup();
  copilot = std::get<CopilotProvider>(taken.provider);
  EXPECT_EQ(copilot.model, "chosen");
  EXPECT_EQ(copilot.effort, "low");
  // No engine to list models: the set-up still succeeds, with no models.
  EXPECT_TRUE(taken.models.empty());
  EXPECT_EQ(provider_kind(taken.provider), TurnBackEnd::Copilot);

  // Other providers are copied as they are; a later settings change doesn't reach the copy.
  f.set(BrannoxProvider{.tier = "pro"}, "ignored");
  const SessionSetup hosted = f.setup();
  f.set(BrannoxProvider{.tier = "other"});
  EXPECT_EQ(std::get<BrannoxProvider>(hosted.provider).tier, "pro");
  EXPECT_EQ(provider_kind(hosted.provider), TurnBackEnd::Brannox);
  EXPECT_EQ(hosted.credentials, f.keys);
  EXPECT_EQ(hosted.account, f.hosted);
  f.set(own_key("https://api.example.com/v1"));
  EXPECT_EQ(provider_kind(f.setup().provider), TurnBackEnd::Byok);
  f.set(LocalConnection{});
  EXPECT_EQ(provider_kind(f.setup().provider), TurnBackEnd::Local);
}

TEST(TurnModel, ByBackEnd) {
  SetupFixture f;
  ASSERT_TRUE(write_byok_api_key(CredentialStore(f.keys), "work", "sk-test"));
  const auto builtin = account::builtin_tiers();
  ASSERT_FALSE(builtin.tiers.empty());
  const account::Tier& first = builtin.tiers.front();

  struct Case {
    std::string name;
    AiProvider provider;
    std::optional<std::string> model;  // the settings' "model"
    std::string expected;              // the record's name, or the failure's sentence
    bool ok;
    bool pictures;
    std::optional<std::string> key;
  };
  ByokConnection seeing = own_key("https://api.example.com/v1");
  seeing.vision = true;
  LocalConnection local;
  local.base_url = "http://127.0.0.1:11434";
  local.model = "llama-local";
  LocalConnection local_seeing = local;
  local_seeing.vision = true;
  const Case cases[] = {
      {"hosted tier", BrannoxProvider{.tier = first.id}, std::nullopt, first.name, true,
       first.vision, std::nullopt},
      {"own key over https", own_key("https://api.example.com/v1"), std::nullopt, "gpt-test", true,
       false, "sk-test"},
      {"own key with vision", seeing, std::nullopt, "gpt-test", true, true, "sk-test"},
      {"own key over http to this computer", own_key("http://127.0.0.1:8080/v1"), std::nullopt,
       "gpt-test", true, false, "sk-test"},
      {"local, vision unset", local, std::nullopt, "llama-local", true, false, std::nullopt},
      {"local with vision", local_seeing, std::nullopt, "llama-local", true, true, std::nullopt},
  };
  for (const Case& c : cases) {
    f.set(c.provider, c.model);
    const auto model = prepare_turn_model(f.setup());
    ASSERT_EQ(model.has_value(), c.ok) << c.name;
    EXPECT_EQ(model->name, c.expected) << c.name;
    EXPECT_EQ(model->reads_pictures, c.pictures) << c.name;
    EXPECT_EQ(model->api_key, c.key) << c.name;
  }
}

// The engine's form of each back end: its kind, the model it names, the own key read for
// the turn in its provider entry, and the hosted service's token for the agent to ask.
TEST(TurnProviderSetup, ByBackEnd) {
  SetupFixture f;
  ASSERT_TRUE(write_byok_api_key(CredentialStore(f.keys), "work", "sk-test"));
  const auto builtin = account::builtin_tiers();
  const account::Tier& first = builtin.tiers.front();
  LocalConnection local;
  local.base_url = "http://127.0.0.1:11434";
  local.model = "llama-local";
  struct Case {
    std::string name;
    AiProvider provider;
    TurnBackEnd kind;
    std::optional<std::string> model;  // the selector, when the case pins it
    std::optional<std::string> key;    // the first provider entry's
    bool token;
  };
  const Case cases[] = {
      {"hosted", BrannoxProvider{.tier = first.id}, TurnBackEnd::Brannox, "brannox/" + first.id,
       std::nullopt, true},
      {"own key", own_key("https://api.example.com/v1"), TurnBackEnd::Byok, std::nullopt, "sk-test",
       false},
      {"local", local, TurnBackEnd::Local, std::nullopt, std::nullopt, false},
      {"coding agent", CopilotProvider{}, TurnBackEnd::Copilot, std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    f.set(c.provider);
    const SessionSetup setup = f.setup();
    const auto model = prepare_turn_model(setup);
    ASSERT_TRUE(model) << c.name;
    const auto engine_setup = turn_provider_setup(setup, *model);
    EXPECT_EQ(engine_setup.kind, c.kind) << c.name;
    if (c.model) {
      EXPECT_EQ(engine_setup.model, *c.model) << c.name;
    }
    const std::optional<std::string> key =
        engine_setup.providers.empty() ? std::nullopt : engine_setup.providers.front().api_key;
    EXPECT_EQ(key, c.key) << c.name;
    EXPECT_EQ(static_cast<bool>(engine_setup.token), c.token) << c.name;
  }
}

TEST(TurnModel, OwnKeyOverPlainHttpIsNeitherReadNorSent) {
  SetupFixture f;
  ASSERT_TRUE(write_byok_api_key(CredentialStore(f.keys), "work", "sk-test"));
  // Written into settings.json by hand, past the check the settings commands make.
  for (const char* address : {"http://api.example.com/v1", "http://192.168.1.20/v1"}) {
    f.set(own_key(address));
    const int before = f.keys->reads;
    const auto model = prepare_turn_model(f.setup());
    ASSERT_FALSE(model.has_value()) << address;
    EXPECT_EQ(model.error().message, check_connection(own_key(address)).error()) << address;
    EXPECT_EQ(f.keys->reads, before) << address << ": the key was read";
  }
}

TEST(TurnModel, PicturesRefused) {
  EXPECT_EQ(pictures_refused(TurnBackEnd::Copilot, "gpt-x").message,
            "The model `gpt-x` doesn't read pictures. Choose a model that does, or send the "
            "message without them.");
  EXPECT_EQ(pictures_refused(TurnBackEnd::Brannox, "Standard").message,
            "Brannox AI's Standard tier doesn't read pictures. Choose a tier that does, or send "
            "the message without them.");
  EXPECT_EQ(pictures_refused(TurnBackEnd::Local, "m").reason,
            brannox_ai::failure::FailureReason::Model);
}

}  // namespace
}  // namespace korvane
