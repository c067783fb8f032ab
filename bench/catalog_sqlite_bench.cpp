// The SQLite reader beside libsqlite3 on generated lists like the published one (an FTS5
// table, 4 KiB pages, some rows overflowing), and the JLCPCB answer reader beside the
// JSON parse of the same answer.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kv-catalog/net.hpp"
#include "kv-catalog/providers/jlcpcb.hpp"
#include "kv-catalog/sqlite.hpp"
#include "kv-json/parse.hpp"

namespace {

std::vector<unsigned char> make_list(int rows) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "PRAGMA page_size=4096; VACUUM;", nullptr, nullptr, nullptr);
  sqlite3_exec(db,
               "CREATE VIRTUAL TABLE parts USING fts5(\"LCSC Part\", \"First Category\", "
               "\"Second Category\", \"MFR.Part\", Package, \"Solder Joint\", Manufacturer, "
               "\"Library Type\", Description, Datasheet, Price, Stock, tokenize='trigram')",
               nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO parts VALUES (?,?,?,?,?,?,?,?,?,?,?,?)", -1, &st, nullptr);
  std::mt19937 rng(1);
  for (int i = 0; i < rows; ++i) {
    const std::string desc(rng() % 50 == 0 ? 5000 : 40 + rng() % 120, 'd');
    const std::string fields[] = {"C" + std::to_string(i + 1), "Resistors", "Chip Resistor - Surface Mount",
                                  "RC0402FR-07" + std::to_string(i) + "L", "0402", "2", "YAGEO",
                                  i % 3 ? "Extended" : "Basic", desc,
                                  "https://www.lcsc.com/datasheet/C" + std::to_string(i) + ".pdf",
                                  "1-9:0.0012,10-99:0.0010,100-:0.0008", std::to_string(rng() % 100000)};
    for (int c = 0; c < 12; ++c) {
      sqlite3_bind_text(st, c + 1, fields[c].c_str(), static_cast<int>(fields[c].size()), SQLITE_TRANSIENT);
    }
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_int64 size = 0;
  unsigned char* bytes = sqlite3_serialize(db, "main", &size, 0);
  std::vector<unsigned char> out(bytes, bytes + size);
  sqlite3_free(bytes);
  sqlite3_close(db);
  return out;
}

const std::vector<unsigned char>& list(int rows) {
  static std::vector<unsigned char> small = make_list(10'000);
  static std::vector<unsigned char> large = make_list(100'000);
  return rows == 10'000 ? small : large;
}

void BM_ReaderTable(benchmark::State& state) {
  const auto& bytes = list(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto file = kv_catalog::sqlite_open_header(bytes);
    auto schema = kv_catalog::sqlite_read_schema(*file);
    auto rows = kv_catalog::sqlite_read_table(*file, "parts_content");
    if (!rows) state.SkipWithError(rows.error().c_str());
    benchmark::DoNotOptimize(rows);
  }
}

void BM_Sqlite3Table(benchmark::State& state) {
  const auto& bytes = list(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size()));
    std::memcpy(copy, bytes.data(), bytes.size());
    sqlite3_deserialize(db, "main", copy, static_cast<sqlite3_int64>(bytes.size()),
                        static_cast<sqlite3_int64>(bytes.size()),
                        SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM parts_content", -1, &st, nullptr);
    std::size_t total = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      const int n = sqlite3_column_count(st);
      for (int c = 0; c < n; ++c) {
        const unsigned char* t = sqlite3_column_text(st, c);
        total += t ? static_cast<std::size_t>(sqlite3_column_bytes(st, c)) : 0;
      }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    benchmark::DoNotOptimize(total);
  }
}

// A 1,000-component answer like a board's lookup: resistors and capacitors of many
// values, tolerances, ratings and packages, so words and attribute texts recur only as
// much as they do across a real parts list.
std::string answer_text() {
  static constexpr const char* DIGITS[] = {"1",   "1.1", "1.2", "1.5", "1.8", "2.2", "2.7", "3.3",
                                           "3.9", "4.7", "5.1", "5.6", "6.8", "8.2", "9.1", "7.5"};
  static constexpr const char* OHMS[] = {"Ω", "0Ω", "00Ω", "kΩ", "0kΩ", "00kΩ", "MΩ"};
  static constexpr const char* FARADS[] = {"pF", "0pF", "00pF", "nF", "0nF", "00nF", "uF", "0uF"};
  static constexpr const char* PACKAGES[] = {"0402", "0603", "0805", "1206"};
  static constexpr const char* POWERS[] = {"62.5mW", "100mW", "125mW", "250mW"};
  static constexpr const char* TOLERANCES[] = {"±1%", "±5%", "±10%", "±20%"};
  static constexpr const char* VOLTS[] = {"10V", "16V", "25V", "50V", "100V"};
  static constexpr const char* DIELECTRICS[] = {"X7R", "X5R", "C0G"};
  std::string body = "{\"code\":200,\"success\":true,\"data\":[";
  for (int i = 0; i < 1000; ++i) {
    if (i) body += ',';
    const std::string package = PACKAGES[(i / 3) % 4];
    const std::string digits = DIGITS[(i * 7) % 16];
    const bool resistor = i % 5 < 3;
    std::string value, description, category, parameters;
    if (resistor) {
      value = digits + OHMS[(i / 16) % 7];
      const std::string tolerance = TOLERANCES[(i / 2) % 2];
      description = value + " " + tolerance + " " + POWERS[(i / 3) % 4] + " " + package +
                    " Chip Resistor - Surface Mount";
      category = "Resistors";
      parameters = "{\"parameterName\":\"Resistance\",\"parameterValue\":\"" + value +
                   "\"},{\"parameterName\":\"Tolerance\",\"parameterValue\":\"" + tolerance + "\"}";
    } else {
      value = digits + FARADS[(i / 16) % 8];
      const std::string volts = VOLTS[(i / 4) % 5];
      description = value + " " + volts + " " + DIELECTRICS[i % 3] + " " + TOLERANCES[(i / 5) % 4] +
                    " " + package + " Multilayer Ceramic Capacitors MLCC - SMD/SMT";
      category = "Capacitors";
      parameters = "{\"parameterName\":\"Capacitance\",\"parameterValue\":\"" + value +
                   "\"},{\"parameterName\":\"Voltage Rated\",\"parameterValue\":\"" + volts + "\"}";
    }
    body += "{\"componentCode\":\"C" + std::to_string(1000 + i * 37) +
            "\",\"componentModel\":\"RC" + package + "-" + std::to_string(i) +
            "\",\"manufacturer\":\"YAGEO\",\"description\":\"" + description +
            "\",\"componentSpecification\":\"" + package + "\",\"firstTypeName\":\"" +
            category + "\",\"secondTypeName\":\"Chip - Surface Mount\","
            "\"libraryType\":\"base\",\"stockCount\":" + std::to_string(123456 + i) +
            ",\"solderJointCount\":2,\"datasheetUrl\":\"https://example.com/ds" +
            std::to_string(i) + ".pdf\",\"priceRanges\":["
            "{\"startQuantity\":1,\"unitPrice\":0.0012},{\"startQuantity\":100,\"unitPrice\":0.0008}],"
            "\"parameters\":[" + parameters + "]}";
  }
  return body + "]}";
}

class NoClock final : public kv_catalog::Clock {
 public:
  kv_catalog::TimeMs now_ms() const override { return 0; }
  bool sleep(std::int64_t, const kv_catalog::Cancel&) const override { return true; }
};

void BM_JlcpcbAnswerRead(benchmark::State& state) {
  const kv_catalog::HttpResponse answer{200, {}, answer_text()};
  NoClock clock;
  kv_catalog::FailingTransport transport("x");
  kv_catalog::HostPacer pacer(1000);
  const kv_catalog::WebClient client{transport, clock, pacer, kv_catalog::never_cancelled()};
  for (auto _ : state) {
    auto parts = kv_catalog::read_jlcpcb_answer(client, "https://h/x", answer);
    benchmark::DoNotOptimize(parts);
  }
}

void BM_JlcpcbAnswerParseOnly(benchmark::State& state) {
  const std::string text = answer_text();
  for (auto _ : state) {
    auto value = kv_json::parse_json_value(text);
    benchmark::DoNotOptimize(value);
  }
}

}  // namespace

BENCHMARK(BM_ReaderTable)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite3Table)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JlcpcbAnswerRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JlcpcbAnswerParseOnly)->Unit(benchmark::kMillisecond);
