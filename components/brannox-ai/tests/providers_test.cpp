#include <gtest/gtest.h>

#include <memory>

#include "brannox-ai/account/client.hpp"
#include "brannox-ai/account/credentials.hpp"
#include "brannox-ai/account/key_store.hpp"
#include "brannox-ai/providers/setup.hpp"
#include "kv-json/sink.hpp"

namespace brannox_ai::providers {
namespace {

std::string entries(const ProviderSetup& s) {
  kv_json::Array providers, models;
  for (const auto& p : s.providers) providers.push_back(provider_entry_json(p));
  for (const auto& m : s.models) models.push_back(model_entry_json(m));
  kv_json::Object o;
  o.insert("providers", kv_json::Value(std::move(providers)));
  o.insert("models", kv_json::Value(std::move(models)));
  return kv_json::to_compact(kv_json::Value(std::move(o)));
}

TEST(ProviderNames, SlugsNamesAutoAndEfforts) {
  const std::pair<std::string_view, std::string_view> slugs[] = {
      {"gpt-4.1", "gpt-4.1"}, {"Qwen 3:8b", "Qwen-3-8b"}, {"llama3.2:latest", "llama3.2-latest"},
      {"", "model"},          {"??", "model"},            {"  x?  ", "x-"},
      {"-", "model"},         {"é/ü", "model"},        {"aé b", "a--b"},             {"a_b.c", "a_b.c"},
      {"?x", "-x"},
  };
  for (const auto& [in, out] : slugs) EXPECT_EQ(model_slug(in), out) << in;
  EXPECT_EQ(byok_provider_name(" work-azure "), "work-azure");
  EXPECT_EQ(byok_provider_name("my key"), "byok");
  EXPECT_EQ(byok_provider_name(std::string(65, 'a')), "byok");
  EXPECT_EQ(byok_provider_name(std::string(64, 'a')), std::string(64, 'a'));
  EXPECT_EQ(byok_provider_name(""), "byok");
  for (std::string_view yes : {"auto", "AuTo", "AUTO"}) EXPECT_TRUE(is_auto_model(yes)) << yes;
  for (std::string_view no : {"auto ", " auto", "autos", "aut"}) EXPECT_FALSE(is_auto_model(no)) << no;
  EXPECT_EQ(parse_effort("xhigh"), ReasoningEffort::XHigh);
  EXPECT_EQ(parse_effort("Medium"), std::nullopt);
  EXPECT_EQ(parse_effort(" low"), std::nullopt);
}

TEST(ProviderSetups, OwnKeyConnections) {
  ByokConnection c;
  c.name = "work-azure";
  c.type = "azure";
  c.base_url = " https://r.openai.azure.com ";
  c.model = " gpt-4o ";
  c.azure_api_version = "2024-10-21";
  c.max_output_tokens = 4096;
  c.effort = "high";
  const ProviderSetup s = byok_setup(c, std::string("  sk-secret  "));
  EXPECT_EQ(s.model, "work-azure/gpt-4o");
  EXPECT_EQ(s.effort, "high");
  EXPECT_TRUE(s.vision);
  EXPECT_EQ(s.kind, ProviderKind::Byok);
  EXPECT_EQ(entries(s),
            R"({"providers":[{"name":"work-azure","type":"azure","baseUrl":"https://r.openai.azure.com","apiKey":"sk-secret","azure":{"apiVersion":"2024-10-21"}}],)"
            R"("models":[{"id":"gpt-4o","provider":"work-azure","wireModel":"gpt-4o","maxOutputTokens":4096,"capabilities":{"supports":{"toolCalls":true,"vision":true}}}]})");
  c.name = "my key";
  c.vision = false;
  const ProviderSetup blank = byok_setup(c, std::string("   "));
  EXPECT_EQ(blank.model, "byok/gpt-4o");
  EXPECT_FALSE(blank.providers[0].api_key);
  EXPECT_FALSE(blank.vision);
  EXPECT_FALSE(byok_setup(c, std::nullopt).providers[0].api_key);
}

TEST(ProviderSetups, LocalConnections) {
  struct Row {
    LocalServer server;
    std::optional<std::string> provider;
  };
  const Row rows[] = {{LocalServer::ollama, "ollama"},
                      {LocalServer::lm_studio, "lm_studio"},
                      {LocalServer::foundry_local, "foundry_local"},
                      {LocalServer::llama_cpp, "llama_cpp"},
                      {LocalServer::custom, std::nullopt}};
  for (const Row& row : rows) {
    LocalConnection c{row.server, "http://127.0.0.1:1234", "Qwen 3:8b", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    const ProviderSetup s = local_setup(c);
    EXPECT_EQ(s.providers[0].model_provider, row.provider);
    EXPECT_EQ(s.model, "local/Qwen-3-8b");
    EXPECT_FALSE(s.vision);
    EXPECT_FALSE(s.effort);
  }
  LocalConnection c{LocalServer::lm_studio, " http://127.0.0.1:1234 ", "m", "completions", true, 100, 200};
  EXPECT_EQ(entries(local_setup(c)),
            R"({"providers":[{"name":"local","type":"openai","wireApi":"completions","modelProvider":"lm_studio","baseUrl":"http://127.0.0.1:1234"}],)"
            R"("models":[{"id":"m","provider":"local","wireModel":"m","maxPromptTokens":100,"maxOutputTokens":200,"capabilities":{"supports":{"toolCalls":true,"vision":true}}}]})");
}

TEST(ProviderSetups, HostedServiceAndTurnHeaders) {
  account::AccountConfig config;
  config.api_url = "https://api.brannox.example";
  config.site_url = "https://brannox.example";
  auto store = std::make_shared<account::CredentialStore>(std::make_shared<account::MemoryKeyStore>());
  account::AccountClient client(config, store, nullptr, [] { return std::int64_t{0}; });
  account::Tier tier{"balanced", "Balanced", "d", "gpt-5", "", true, 0, 1000, 200};
  ProviderSetup s = brannox_setup(client, tier, [] { return std::expected<std::string, std::string>("t"); });
  EXPECT_EQ(s.model, "brannox/balanced");
  EXPECT_FALSE(s.effort);
  EXPECT_EQ(s.web_address, "https://api.brannox.example");
  EXPECT_EQ(entries(s),
            R"({"providers":[{"name":"brannox","type":"openai","wireApi":"responses","baseUrl":"https://api.brannox.example/v1","headers":{"X-Brannox-App-Version":"1.1.0","X-Brannox-Product":"korvane"},"bearerTokenRequest":true}],)"
            R"("models":[{"id":"balanced","provider":"brannox","wireModel":"balanced","modelId":"gpt-5","name":"Balanced","maxPromptTokens":1000,"maxOutputTokens":200,"capabilities":{"supports":{"toolCalls":true,"vision":true}}}]})");
  s = add_turn_header(add_turn_header(std::move(s), "t1"), "t2");
  EXPECT_EQ(s.headers.at("X-Brannox-Turn"), "t2");
  EXPECT_EQ(s.providers[0].headers->at("X-Brannox-Turn"), "t2");
  EXPECT_EQ(s.providers[0].headers->size(), 3u);

  ByokConnection c;
  c.name = "n";
  c.model = "m";
  ProviderSetup own = add_turn_header(byok_setup(c, std::nullopt), "t");
  EXPECT_EQ(own.providers[0].headers->size(), 1u);  // a map is made for it first
  ProviderSetup bare = add_turn_header(copilot_setup({}, {}), "t");
  EXPECT_EQ(bare.headers.size(), 1u);
  EXPECT_TRUE(bare.providers.empty());
}

TEST(ProviderSetups, CopilotResolvesAgainstTheList) {
  models::ModelChoice m;
  m.id = "gpt";
  m.efforts = {"low", "high"};
  m.vision = false;
  const std::vector<models::ModelChoice> list = {models::auto_model_entry(), m};
  const ProviderSetup s = copilot_setup(CopilotProvider{"gpt", "medium"}, list);
  EXPECT_EQ(s.model, "gpt");
  EXPECT_EQ(s.effort, "high");
  EXPECT_FALSE(s.vision);
  EXPECT_TRUE(s.providers.empty());
  EXPECT_FALSE(s.web_address);
}

}  // namespace
}  // namespace brannox_ai::providers
