// The JLCPCB Parts API: keys, signing (against Python's hmac), the component reader and
// the answer envelope over a scripted transport.
#include <gtest/gtest.h>

#include <deque>

#include "kv-catalog/providers/jlcpcb.hpp"
#include "kv-json/parse.hpp"
#include "scripted_transport.hpp"

namespace kv_catalog {
namespace {

constexpr TimeMs JLCPCB_T0 = 1'700'000'000'000;

class JlcpcbVirtualClock final : public Clock {
 public:
  mutable TimeMs now = JLCPCB_T0;
  TimeMs now_ms() const override { return now; }
  bool sleep(std::int64_t ms, const Cancel&) const override {
    now += ms;
    return true;
  }
};

using testing::ScriptedTransport;

struct JlcpcbFixture {
  JlcpcbVirtualClock clock;
  ScriptedTransport transport;
  HostPacer pacer{1'000};
  WebClient client{transport, clock, pacer, never_cancelled()};
  JlcpcbProvider provider{"https://api.example//", {"app", "access", "secret"}};
  PartsResult lookup(std::vector<HttpResponse> answers, std::vector<std::string> codes = {"C2040"}) {
    for (auto& a : answers) transport.answers.push_back(std::move(a));
    return provider.lookup(client, codes);
  }
};

HttpResponse ok(std::string body, std::uint16_t status = 200) { return {status, {}, std::move(body)}; }

TEST(Jlcpcb, SignatureAgainstPython) {
  const JlcpcbKeys keys{"app", "access", "secret"};
  const std::string body = R"({"componentCodes":["C2040"]})";
  EXPECT_EQ(body.size(), 28u);
  EXPECT_EQ(jlcpcb_authorization(keys, "POST", JLCPCB_LOOKUP_PATH, 1'700'000'000,
                                 "0123456789abcdef0123456789abcdef", body),
            "JOP appid=\"app\",accesskey=\"access\",nonce=\"0123456789abcdef0123456789abcdef\","
            "timestamp=\"1700000000\",signature=\"a4jrFIB6jWHHhdGD5Qcja09uR4ugseP7lAmG97vw67s=\"");
  // A 64-byte key is used as it is, a 65-byte one hashed first; an empty body keeps its line.
  const auto signature = [](const std::string& secret) {
    const std::string v = jlcpcb_authorization({"a", "b", secret}, "POST", "/p", -1, "n", "");
    return v.substr(v.find("signature=\"") + 11, 44);
  };
  EXPECT_EQ(signature(std::string(64, 'k')), "zzJuhQtIiZg33rH/eo7XzNsDvGrBASoJ5XT8aB5cN08=");
  EXPECT_EQ(signature(std::string(65, 'k')), "SSEvWXSVJgGrR48lKqa2IphivXivoPFOyjgCMD/cFPM=");
  EXPECT_NE(jlcpcb_authorization(keys, "POST", "/p", -1, "n", "").find("timestamp=\"-1\""),
            std::string::npos);
}

TEST(Jlcpcb, NonceIsVersionFourUuid) {
  const std::string a = random_nonce();
  ASSERT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(a[12], '4');
  EXPECT_NE(std::string_view("89ab").find(a[16]), std::string_view::npos);
  EXPECT_NE(a, random_nonce());
}

TEST(Jlcpcb, KeyEntryCheck) {
  const std::string first = "The JLCPCB Parts API needs all three of App ID, Access Key and Secret Key.";
  const std::string second =
      "Those don't look like JLCPCB Parts API keys: each is one line of at most 256 characters.";
  struct Case {
    JlcpcbKeys keys;
    std::string refusal;  // empty: accepted
  };
  const Case cases[] = {
      {{" a ", "\u00a0b", "c\u3000"}, ""},
      {{"a", " \t\u2003", "c"}, first},
      {{"", "", ""}, first},
      {{std::string(256, 'x'), "b", "c"}, ""},
      {{std::string(256, 'x') + "y", "b", "c"}, second},
      {{std::string(256, '\xc3') /* not counted */, "b", "c"}, ""},
      {{"a\tb", "b", "c"}, second},
      {{"a", "b\nc", "c"}, second},
      {{"a", "b", "c\u0085d"}, second},
      {{"a", "b", "c\x7f" "d"}, second},
      {{std::string(200, 'x') + std::string(56, '\xe9'), "b", "c"}, ""},
  };
  for (const Case& c : cases) {
    const auto got = check_jlcpcb_keys(c.keys);
    EXPECT_EQ(got ? std::string() : got.error(), c.refusal) << c.keys.app_id.size();
  }
  const auto kept = check_jlcpcb_keys({" a ", "\u00a0b", "c\u3000"});
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->access_key, "b");
  EXPECT_EQ(kept->secret_key, "c");
}

std::optional<CatalogPart> component(std::string_view json) {
  return read_jlcpcb_component(JLCPCB_T0, *kv_json::parse_json_value(json));
}

TEST(Jlcpcb, ComponentFields) {
  EXPECT_EQ(component(R"({"componentCode":" c2040 "})")->lcsc, "C2040");
  for (const char* bad : {R"({"componentCode":2040})", R"({"componentCode":"  "})",
                          R"({"componentCode":"X1"})", R"([])", R"({})"}) {
    EXPECT_FALSE(component(bad)) << bad;
  }
  struct ClassCase {
    const char* word;
    std::optional<JlcClass> cls;
  };
  for (const ClassCase& c : {ClassCase{"Base", JlcClass::basic}, {"BASIC", JlcClass::basic},
                             {"basic ", JlcClass::basic}, {"Expand", JlcClass::extended},
                             {"preferred", JlcClass::preferred}, {"", std::nullopt},
                             {"Extended Part", std::nullopt}}) {
    const std::string json = std::string(R"({"componentCode":"C1","libraryType":")") + c.word + "\"}";
    EXPECT_EQ(component(json)->jlc, c.cls) << c.word;
  }
  const auto part = component(R"({
    "componentCode":"C1", "componentModel":" M1 ", "manufacturer":"  ", "componentBrandEn":"TI",
    "description":" d ", "componentSpecification":"0402", "firstTypeName":"Resistors",
    "secondTypeName":" ", "datasheetUrl":"www.x/ds", "dataManualUrl":"HTTPS://y",
    "dataManualOfficialLink":" https://z/ds.pdf ", "solderJointCount":4294967295,
    "stockCount":100.0,
    "priceRanges":[{"startQuantity":100,"unitPrice":0.02},{"startQuantity":1,"unitPrice":0.05},
                   {"startQuantity":10,"unitPrice":-1}],
    "parameters":[{"parameterName":"R","parameterValue":"10k"},
                  {"parameterName":"R","parameterValue":"9.9k"},
                  {"parameterName":"R","parameterValue":"10k"},
                  {"parameterName":"A","parameterValue":""},
                  {"parameterName":"B","parameterValue":1}]})");
  ASSERT_TRUE(part);
  EXPECT_EQ(part->mpn, "M1");
  EXPECT_EQ(part->manufacturer, "TI");
  EXPECT_EQ(part->description, "d");
  EXPECT_EQ(part->package, "0402");
  EXPECT_EQ(part->subcategory, std::nullopt);
  EXPECT_EQ(part->datasheet, "https://z/ds.pdf");
  EXPECT_EQ(part->joints, 4294967295u);
  EXPECT_EQ(part->stock, std::nullopt);
  EXPECT_EQ(part->source, "jlcpcb");
  EXPECT_EQ(part->checked_at, JLCPCB_T0);
  ASSERT_EQ(part->prices.size(), 2u);
  EXPECT_EQ(part->prices[0].min, 1u);
  EXPECT_EQ(part->prices[1].price, 0.02);
  EXPECT_EQ(part->attributes, (std::map<std::string, std::string>{{"A", ""}, {"R", "10k, 9.9k"}}));
  for (const char* joints : {"0", "4294967296", "-1", "2.5", "\"4\""}) {
    const std::string json = std::string(R"({"componentCode":"C1","solderJointCount":)") + joints + "}";
    EXPECT_EQ(component(json)->joints, std::nullopt) << joints;
  }
  EXPECT_EQ(component(R"({"componentCode":"C1","stockCount":7})")->stock, 7u);
}

TEST(Jlcpcb, RequestAndSignedOnceRetry) {
  JlcpcbFixture f;
  const auto got = f.lookup({ok("", 503), ok(R"({"code":200,"data":[{"componentCode":"C2040"}]})")});
  ASSERT_TRUE(got) << got.error().display();
  ASSERT_EQ(got->size(), 1u);
  ASSERT_EQ(f.transport.sent.size(), 2u);
  const HttpRequest& r = f.transport.sent[0];
  EXPECT_EQ(r.url, "https://api.example/overseas/openapi/component/getComponentDetailByCode");
  EXPECT_TRUE(r.post);
  EXPECT_EQ(r.body, R"({"componentCodes":["C2040"]})");
  ASSERT_EQ(r.headers.size(), 4u);
  EXPECT_EQ(r.headers[0].name + r.headers[1].name + r.headers[2].name + r.headers[3].name,
            "Content-TypeAcceptAuthorizationUser-Agent");
  const std::string& auth = r.headers[2].value;
  EXPECT_NE(auth.find("timestamp=\"1700000000\""), std::string::npos);
  const std::string nonce = auth.substr(auth.find("nonce=\"") + 7, 32);
  EXPECT_EQ(auth, jlcpcb_authorization({"app", "access", "secret"}, "POST", JLCPCB_LOOKUP_PATH,
                                       1'700'000'000, nonce, r.body));
  EXPECT_EQ(f.transport.sent[1].headers[2].value, auth);
}

TEST(Jlcpcb, Envelopes) {
  using K = ProviderError::Kind;
  const std::string rejected =
      "JLCPCB rejected the API keys (401); check the App ID, Access Key and Secret Key in "
      "Settings › Libraries, and that JLCPCB has approved your Parts API access";
  struct Case {
    HttpResponse answer;
    std::optional<K> kind;  // none: parts
    std::string text;       // the display, or the number of parts
  };
  const Case cases[] = {
      {ok("not json", 401), K::Rejected, rejected},
      {ok("not json", 403), K::Rejected, rejected.substr(0, 30) + "403" + rejected.substr(33)},
      {ok("{}", 404), K::Failed, "JLCPCB's Parts API answered HTTP 404"},
      {ok("nope"), K::BadAnswer, ""},
      {ok(R"({"code":"200"})"), K::BadAnswer,
       "its answer couldn't be read (it has no `code`); it may have changed its format, so check "
       "for a Korvane update"},
      {ok(R"({"code":200.5})"), K::BadAnswer, ""},
      {ok(R"({"code":200,"success":false,"msg":"busy"})"), K::Failed, "JLCPCB's Parts API said 200: busy"},
      {ok(R"({"code":200,"successful":false,"message":null,"msg":"x"})"), K::Failed,
       "JLCPCB's Parts API said 200"},
      {ok(R"({"code":200,"success":"no","successful":false,"data":[]})"), std::nullopt, "0"},
      {ok(R"({"code":401})"), K::Rejected, rejected},
      {ok(R"({"code":-7,"message":"m"})"), K::Failed, "JLCPCB's Parts API said -7: m"},
      {ok(R"({"code":200,"data":null})"), std::nullopt, "0"},
      {ok(R"({"code":200,"data":{"componentDetailResponseVOList":[{"componentCode":"C1"},
          {"componentCode":2},{"componentCode":"C3"}]}})"), std::nullopt, "2"},
      {ok(R"({"code":200,"data":{"list":[{"componentCode":"C1"}]}})"), std::nullopt, "0"},
  };
  for (const Case& c : cases) {
    JlcpcbFixture f;
    const auto got = f.lookup({c.answer});
    EXPECT_EQ(got ? std::nullopt : std::optional(got.error().kind), c.kind) << c.answer.body;
    if (got) {
      EXPECT_EQ(std::to_string(got->size()), c.text) << c.answer.body;
    } else if (!c.text.empty()) {
      EXPECT_EQ(got.error().display(), c.text) << c.answer.body;
    }
  }
  // An unreadable body names itself.
  JlcpcbFixture f;
  const auto got = f.lookup({ok("nope")});
  EXPECT_TRUE(got.error().text.starts_with("JLCPCB's answer isn't JSON: ")) << got.error().text;
}

TEST(Jlcpcb, LimitedInTheBodyPausesTheHost) {
  JlcpcbFixture f;
  const auto got = f.lookup({ok(R"({"code":429})")});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, ProviderError::Kind::RateLimited);
  EXPECT_EQ(got.error().until, JLCPCB_T0 + 2'000);
  EXPECT_EQ(f.pacer.is_paused("api.example", JLCPCB_T0), JLCPCB_T0 + 2'000);
  // A fetch failure comes through in provider terms.
  JlcpcbFixture g;
  const auto limited = g.lookup({ok("", 429), ok("", 429), ok("", 429)});
  EXPECT_EQ(limited.error().kind, ProviderError::Kind::RateLimited);
}

}  // namespace
}  // namespace kv_catalog
