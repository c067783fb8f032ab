// The rules by which settings change: texts, tiers, addresses, model names, connections,
// the choice of back end, the view; the Windows description and the web address check.
#include <gtest/gtest.h>

#include "commands/settings.hpp"
#include "graphics/graphics.hpp"
#include "graphics/system_info.hpp"
#include "platform/runtime.hpp"
#include "shell/app.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "settings/rules.hpp"

using namespace korvane;

namespace {

ByokConnection settings_rules_connection(std::string name, std::string type, std::string url,
                          std::string model = "gpt") {
  ByokConnection c;
  c.name = std::move(name);
  c.type = std::move(type);
  c.base_url = std::move(url);
  c.model = std::move(model);
  return c;
}

TEST(SettingsRules, CleanedTexts) {
  struct Case {
    std::optional<std::string> in, out;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"  x  ", "x"},
      {"   ", std::nullopt},
      {std::string(100, 'a'), std::string(100, 'a')},
      {std::string(101, 'a'), std::nullopt},
      {"a\nb", std::nullopt},
      {"a\u0085b", std::nullopt},
      {"caf\u00e9", "caf\u00e9"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_setting_text(c.in), c.out) << c.in.value_or("-");
}

TEST(SettingsRules, ChecksAnswerTheirSentences) {
  struct Case {
    std::function<std::expected<std::string, std::string>()> run;
    std::string expected;  // the value, or the message
  };
  const Case cases[] = {
      {[] { return check_tier("  Fast_Lane "); }, "fast_lane"},
      {[] { return check_tier(std::string(41, 'a')); },
       "`" + std::string(41, 'a') + "` isn't a Brannox AI tier."},
      {[] { return check_tier("a b"); }, "`a b` isn't a Brannox AI tier."},
      {[] { return check_base_url(" http://host:11434/v1/// "); }, "http://host:11434/v1"},
      {[] { return check_base_url("https://api.example.com/v /"); }, "https://api.example.com/v"},
      {[] { return check_base_url("https://h/v1 / \t/ "); }, "https://h/v1"},
      {[] { return check_base_url("ftp://host"); },
       "`ftp://host` isn't a service's address: write it as http(s)://host/path, with the "
       "placeholders filled in."},
      {[] { return check_base_url("https://"); },
       "`https:` isn't a service's address: write it as http(s)://host/path, with the "
       "placeholders filled in."},
      // A port is a number up to 65535; an address with a larger one does not parse.
      {[] { return check_base_url("http://127.0.0.1:65535"); }, "http://127.0.0.1:65535"},
      {[] { return check_base_url("http://127.0.0.1:65536/v1"); },
       "`http://127.0.0.1:65536/v1` isn't a service's address: write it as http(s)://host/path, "
       "with the placeholders filled in."},
      {[] { return check_base_url("https://[::1]:99999999999999999999"); },
       "`https://[::1]:99999999999999999999` isn't a service's address: write it as "
       "http(s)://host/path, with the placeholders filled in."},
      {[] { return check_base_url("http://[::1]:ab"); },
       "`http://[::1]:ab` isn't a service's address: write it as http(s)://host/path, with the "
       "placeholders filled in."},
      {[] { return check_model_name(" llama3 "); }, "llama3"},
      {[] { return check_model_name("<deployment>"); },
       "Name the model (or the deployment) the connection uses."},
      {[] { return check_model_name(std::string(101, 'm')); }, "That model name is too long."},
      {[] { return check_fab("pcbway"); }, "pcbway"},
      {[] { return check_fab("PCBWay"); },
       "`PCBWay` isn't a fab Korvane knows; choose jlcpcb, pcbway, oshpark or generic."},
  };
  for (const Case& c : cases) {
    auto r = c.run();
    EXPECT_EQ(r ? *r : r.error(), c.expected);
  }
  EXPECT_EQ(check_wire_api(std::string("  ")).value(), std::nullopt);
  EXPECT_EQ(check_wire_api(std::string("grpc")).error(),
            "`grpc` isn't an API Korvane can use; choose completions or responses.");
}

TEST(SettingsRules, ConnectionsAreCheckedInOrder) {
  struct Case {
    ByokConnection in;
    std::string error;  // empty: accepted
  };
  auto with = [](ByokConnection c, auto f) {
    f(c);
    return c;
  };
  const Case cases[] = {
      {settings_rules_connection(" work-1 ", "OpenAI", "https://api.example.com//"), ""},
      {settings_rules_connection(std::string(65, 'n'), "openai", "https://a"),
       "Name the connection with letters, digits, - and _ only (up to 64), such as openai or "
       "work-azure."},
      {settings_rules_connection("a.b", "openai", "https://a"),
       "Name the connection with letters, digits, - and _ only (up to 64), such as openai or "
       "work-azure."},
      {settings_rules_connection("a", "Gemini", "https://a"),
       "`gemini` isn't a kind of service Korvane can use; choose openai, azure or anthropic."},
      {with(settings_rules_connection("a", "openai", "https://a"), [](auto& c) { c.wire_api = "grpc"; }),
       "`grpc` isn't an API Korvane can use; choose completions or responses."},
      {with(settings_rules_connection("a", "anthropic", "https://a"), [](auto& c) { c.wire_api = "grpc"; }), ""},
      {settings_rules_connection("a", "openai", "http://api.example.com"),
       "`http://api.example.com` must use https, or http on this computer (127.0.0.1, localhost "
       "or [::1])."},
      {settings_rules_connection("a", "openai", "http://127.3.2.1:8080/v1"), ""},
      {settings_rules_connection("a", "openai", "http://localhost/v1"), ""},
      {settings_rules_connection("a", "openai", "http://[::1]:9/v1"), ""},
      {settings_rules_connection("a", "openai", "http://127.0.0.1.evil.example/v1"),
       "`http://127.0.0.1.evil.example/v1` must use https, or http on this computer (127.0.0.1, "
       "localhost or [::1])."},
      // Web address parsers read "\\" as "/" in http(s) addresses: the host here is
      // evil.example, and what follows the "@" is its path, not the host.
      {settings_rules_connection("a", "openai", "http://evil.example\\@127.0.0.1/v1"),
       "`http://evil.example\\@127.0.0.1/v1` must use https, or http on this computer "
       "(127.0.0.1, localhost or [::1])."},
      {settings_rules_connection("a", "openai", "http://127.0.0.1@evil.example/v1"),
       "`http://127.0.0.1@evil.example/v1` must use https, or http on this computer (127.0.0.1, "
       "localhost or [::1])."},
      {settings_rules_connection("a", "openai", "http://evil.example#@127.0.0.1"),
       "`http://evil.example#@127.0.0.1` must use https, or http on this computer (127.0.0.1, "
       "localhost or [::1])."},
      {settings_rules_connection("a", "openai", "http://user:pw@127.0.0.1:8/v1"), ""},
      // libcurl reads "0127" as octal 87: the key would go in clear to 87.0.0.1.
      {settings_rules_connection("a", "openai", "http://0127.0.0.1:8/v1"),
       "`http://0127.0.0.1:8/v1` must use https, or http on this computer (127.0.0.1, "
       "localhost or [::1])."},
      {settings_rules_connection("a", "openai", "http://00127.0.0.1:8/v1"),
       "`http://00127.0.0.1:8/v1` must use https, or http on this computer (127.0.0.1, "
       "localhost or [::1])."},
      {settings_rules_connection("a", "openai", "http://127.1/v1"),
       "`http://127.1/v1` must use https, or http on this computer (127.0.0.1, localhost or "
       "[::1])."},
      {settings_rules_connection("a", "openai", "http://[::ffff:127.0.0.1]/v1"),
       "`http://[::ffff:127.0.0.1]/v1` must use https, or http on this computer (127.0.0.1, "
       "localhost or [::1])."},
      // A line break in the address would reach the request line.
      {settings_rules_connection("a", "openai", "https://a.example/v1\r\nX-Injected: 1"),
       "`https://a.example/v1\r\nX-Injected: 1` isn't a service's address: write it as "
       "http(s)://host/path, with the placeholders filled in."},
      {settings_rules_connection("a", "openai", "https://a", "<deployment>"),
       "Name the model (or the deployment) the connection uses."},
  };
  for (const Case& c : cases) {
    auto r = check_connection(c.in);
    EXPECT_EQ(r ? std::string() : r.error(), c.error) << c.in.name << " " << c.in.base_url;
  }
  ByokConnection full = settings_rules_connection(" w ", "OpenAI", "https://x.example///");
  full.wire_api = "  ";
  full.azure_api_version = "2024-01-01";
  full.max_prompt_tokens = 0;
  full.max_output_tokens = 5;
  auto cleaned = check_connection(full).value();
  EXPECT_EQ(cleaned.name, "w");
  EXPECT_EQ(cleaned.type, "openai");
  EXPECT_EQ(cleaned.base_url, "https://x.example");
  EXPECT_FALSE(cleaned.wire_api);
  EXPECT_FALSE(cleaned.azure_api_version);  // azure only
  EXPECT_FALSE(cleaned.max_prompt_tokens);
  EXPECT_EQ(cleaned.max_output_tokens, 5u);
}

TEST(SettingsRules, ModelProviderAndConnections) {
  Settings s;
  struct ModelCase {
    std::optional<std::string> model, effort, stored_model, stored_effort;
  };
  const ModelCase models[] = {
      {" auto ", "high", std::nullopt, "high"},
      {"Auto", std::nullopt, "Auto", std::nullopt},
      {"   ", std::nullopt, std::nullopt, std::nullopt},
      {std::string(101, 'x'), std::nullopt, std::nullopt, std::nullopt},
  };
  for (const ModelCase& c : models) {
    set_model(s, c.model, c.effort);
    EXPECT_EQ(s.model, c.stored_model);
    EXPECT_EQ(s.effort, c.stored_effort);
  }
  set_model(s, "gpt-5", "low");
  ASSERT_TRUE(choose_provider(s, CopilotProvider{std::nullopt, "high"}));
  EXPECT_EQ(s.model, std::nullopt);  // only an effort given: the model is cleared
  EXPECT_EQ(std::get<CopilotProvider>(s.ai).effort, "high");

  EXPECT_EQ(choose_provider(s, settings_rules_connection(" none ", "openai", "https://a")).error(),
            "There's no connection named `none`: save it first.");
  EXPECT_TRUE(std::holds_alternative<CopilotProvider>(s.ai));
  ASSERT_TRUE(save_connection(s, settings_rules_connection("work", "openai", "https://a.example")));
  ASSERT_TRUE(choose_provider(s, settings_rules_connection(" work ", "openai", "https://ignored")));
  EXPECT_EQ(std::get<ByokConnection>(s.ai).base_url, "https://a.example");
  ASSERT_TRUE(save_connection(s, settings_rules_connection("work", "openai", "https://b.example")));
  EXPECT_EQ(std::get<ByokConnection>(s.ai).base_url, "https://b.example");  // refreshed
  EXPECT_EQ(s.byok.size(), 1u);
  for (int i = 1; i < 20; ++i) {
    ASSERT_TRUE(save_connection(s, settings_rules_connection("c" + std::to_string(i), "openai", "https://a")));
  }
  EXPECT_EQ(save_connection(s, settings_rules_connection("c20", "openai", "https://a")).error(),
            "Keep at most 20 connections: remove one first.");
  EXPECT_TRUE(save_connection(s, settings_rules_connection("c3", "openai", "https://z")));
  s.tier = "pro";
  remove_connection(s, "work");
  EXPECT_EQ(std::get<BrannoxProvider>(s.ai).tier, "pro");
  EXPECT_EQ(s.byok.size(), 19u);

  LocalConnection local;
  local.base_url = "http://192.168.1.5:11434/v1///";
  local.model = " llama3 ";
  local.max_prompt_tokens = 0;
  ASSERT_TRUE(choose_provider(s, local));  // local servers keep plain http anywhere
  EXPECT_EQ(s.local->base_url, "http://192.168.1.5:11434/v1");
  EXPECT_FALSE(s.local->max_prompt_tokens);
  EXPECT_EQ(std::get<LocalConnection>(s.ai), *s.local);
  ASSERT_TRUE(choose_provider(s, BrannoxProvider{" Fast_1 "}));
  EXPECT_EQ(s.tier, "fast_1");
}

TEST(SettingsRules, ViewOrderAndKeys) {
  Settings s;
  s.ai = CopilotProvider{"old", std::nullopt};
  s.model = "m";
  s.byok.push_back(settings_rules_connection("k", "openai", "https://a"));
  s.byok.push_back(settings_rules_connection("n", "openai", "https://b"));
  EXPECT_EQ(settings_view_json(s, [](std::string_view name) { return name == "k"; }),
            R"({"engine":"native","model":"m","effort":null,"units":"mm","fab":"jlcpcb",)"
            R"("appearance":"light","onlineLookups":true,"checkForUpdates":true,"ai":{)"
            R"("provider":{"kind":"copilot","model":"m"},"tier":"balanced","byok":[)"
            R"({"name":"k","type":"openai","baseUrl":"https://a","model":"gpt","hasKey":true},)"
            R"({"name":"n","type":"openai","baseUrl":"https://b","model":"gpt","hasKey":false}],)"
            R"("local":null}})");
}

TEST(SystemInfo, WindowsDescription) {
  struct Case {
    WindowsVersion version;
    std::string expected;
  };
  const Case cases[] = {
      {{"22631", 4317, "Professional", "23H2"}, "Windows 11 Pro 23H2 (build 22631.4317)"},
      {{"22631", std::nullopt, "Professional", "23H2"}, "Windows 11 Pro 23H2 (build 22631)"},
      {{"19045", 3803, "Core", std::nullopt}, "Windows 10 Home (build 19045.3803)"},
      {{" +22000", std::nullopt, "Enterprise", ""}, "Windows 11 Enterprise (build 22000)"},
      {{"abc", 1, "Core", "x"}, "Windows (version unknown)"},
      {{}, "Windows (version unknown)"},
      {{"21999", 1, std::nullopt, std::nullopt}, "Windows 10 (build 21999.1)"},
      {{"22000", 1, std::nullopt, std::nullopt}, "Windows 11 (build 22000.1)"},
      {{"22631 ", std::nullopt, "Education", "24H2"}, "Windows 11 Education 24H2 (build 22631)"},
      {{"22631x", 1, "Core", "x"}, "Windows (version unknown)"},
      {{"4294967296", 1, "Core", "x"}, "Windows (version unknown)"},
      {{"", 1, "Core", "x"}, "Windows (version unknown)"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe_windows(c.version), c.expected);
  // This platform has no registry: the description is always the unknown one.
  korvane::Runtime runtime(korvane::RuntimeOptions{.worker_threads = 1, .blocking = {}});
  korvane::App app(build_app_config(), runtime);
  EXPECT_EQ(system_info_json(app),
            R"j({"windows":"Windows (version unknown)","webview2":"unknown","version":"1.1.0"})j");
}

TEST(SystemInfo, GraphicsRecord) {
  GpuSnapshot one{{GpuAdapter{"GPU", "NVIDIA", 8192, 0x10de, 1}}, std::nullopt, false};
  EXPECT_EQ(
      graphics_info_json(one, GpuPreference::system),
      R"({"adapters":[{"name":"GPU","vendor":"NVIDIA","memory":8192,"highPerformance":false}],)"
      R"("preference":"system","hybrid":false,"highPerformance":null,"applied":false})");
  GpuSnapshot hybrid = one;
  hybrid.minimum_power = GpuAdapter{"iGPU", "Intel", 128, 0x8086, 2};
  hybrid.applied = true;
  EXPECT_EQ(
      graphics_info_json(hybrid, GpuPreference::high_performance),
      R"({"adapters":[{"name":"GPU","vendor":"NVIDIA","memory":8192,"highPerformance":true}],)"
      R"("preference":"highPerformance","hybrid":true,"highPerformance":"GPU","applied":true})");
}

TEST(Links, OnlyHttpsAddressesWithAHost) {
  struct Case {
    std::string in, out;  // out empty: refused
  };
  const Case cases[] = {
      {" https://Example.COM ", "https://example.com/"},
      {"https://example.com:443/a?b=1", "https://example.com/a?b=1"},
      {"HTTPS://example.com:8443/x", "https://example.com:8443/x"},
      {"http://example.com", ""},
      {"mailto:someone@example.com", ""},
      {"/relative/path", ""},
      {"https:///nohost", ""},
      {"https://exa mple.com", ""},
  };
  for (const Case& c : cases) {
    auto r = check_web_address(c.in);
    EXPECT_EQ(r ? *r : std::string(), c.out) << c.in;
    if (!r) {
      EXPECT_EQ(r.error(), "Only https web addresses can be opened from here.");
    }
  }
}

}  // namespace
