// The stored self-test engine, compiled here as C++, against a fake board:
// a console that collects what is printed, pins, I2C targets, SPI answers and
// ADC readings the test sets, and a clock that the delays advance.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "selftest.c"  // the stored engine, from data/

namespace {

struct FakeBoard {
  std::string out;
  std::uint64_t now_us = 0;
  std::map<int, bool> level;                      // pins read; unset reads high
  std::function<bool(int, std::uint64_t)> input;  // overrides level when set
  std::map<int, bool> driven;
  std::vector<std::pair<std::uint8_t, std::uint64_t>> led;  // state, at
  std::map<std::uint8_t, std::vector<std::uint8_t>> i2c;    // address -> register answer
  std::uint8_t i2c_probe_code = ST_I2C_OK;                  // for an address that answers
  bool i2c_read_fails = false;
  std::vector<std::vector<std::uint8_t>> spi_sent;
  std::vector<int> spi_selects;
  std::vector<bool> spi_slow;
  std::function<std::uint8_t(std::size_t frame, std::size_t index)> spi_answer;
  std::int32_t millivolts = -1;
  std::vector<std::pair<int, bool>> writes;
};

FakeBoard* selftest_engine_board = nullptr;

}  // namespace

extern "C" {
void st_port_print(const char* text, std::uint16_t length) { selftest_engine_board->out.append(text, length); }
void st_port_delay_ms(std::uint32_t ms) { selftest_engine_board->now_us += std::uint64_t{ms} * 1000; }
void st_port_delay_us(std::uint32_t us) { selftest_engine_board->now_us += us; }
void st_port_led(std::uint8_t state) { selftest_engine_board->led.emplace_back(state, selftest_engine_board->now_us); }
std::uint8_t st_port_i2c(std::uint8_t, std::uint8_t address, const std::uint8_t*,
                         std::uint8_t write_length, std::uint8_t* read,
                         std::uint8_t read_length) {
  const auto found = selftest_engine_board->i2c.find(address);
  if (found == selftest_engine_board->i2c.end()) return ST_I2C_NO_ACK;
  if (write_length == 0 && read_length == 0) return selftest_engine_board->i2c_probe_code;
  if (selftest_engine_board->i2c_read_fails) return ST_I2C_DATA_NACK;
  for (std::uint8_t i = 0; i < read_length; ++i) {
    read[i] = i < found->second.size() ? found->second[i] : 0xFF;
  }
  return ST_I2C_OK;
}
static void selftest_engine_spi(bool slow, std::int16_t select, const std::uint8_t* send, std::uint8_t* received,
                std::uint8_t length) {
  const std::size_t frame = selftest_engine_board->spi_sent.size();
  selftest_engine_board->spi_sent.emplace_back(send, send + length);
  selftest_engine_board->spi_selects.push_back(select);
  selftest_engine_board->spi_slow.push_back(slow);
  for (std::uint8_t i = 0; i < length; ++i) {
    received[i] = selftest_engine_board->spi_answer ? selftest_engine_board->spi_answer(frame, i) : 0xFF;
  }
}
void st_port_spi(std::uint8_t, std::int16_t select, const std::uint8_t* send,
                 std::uint8_t* received, std::uint8_t length) {
  selftest_engine_spi(false, select, send, received, length);
}
void st_port_spi_slow(std::uint8_t, std::int16_t select, const std::uint8_t* send,
                      std::uint8_t* received, std::uint8_t length) {
  selftest_engine_spi(true, select, send, received, length);
}
bool st_port_read_pin(std::int16_t pin) {
  if (selftest_engine_board->input) return selftest_engine_board->input(pin, selftest_engine_board->now_us);
  const auto found = selftest_engine_board->level.find(pin);
  return found == selftest_engine_board->level.end() ? true : found->second;
}
void st_port_write_pin(std::int16_t pin, bool high) {
  selftest_engine_board->writes.emplace_back(pin, high);
  selftest_engine_board->level[pin] = high;
}
std::int32_t st_port_millivolts(std::int16_t) { return selftest_engine_board->millivolts; }
}

namespace {

class SelfTestEngine : public ::testing::Test {
 protected:
  FakeBoard fake;
  void SetUp() override {
    selftest_engine_board = &fake;
    st_begin("Test Board");
    fake.out.clear();
  }
  void TearDown() override { selftest_engine_board = nullptr; }
  // The one row a check printed, without its line end.
  std::string row() {
    EXPECT_EQ(fake.out.substr(fake.out.size() - 2), "\r\n");
    auto r = fake.out.substr(0, fake.out.size() - 2);
    fake.out.clear();
    return r;
  }
};

TEST_F(SelfTestEngine, RunHeadRowsAndSums) {
  fake.out.clear();
  st_begin("Sensor Hub");
  st_check("First");
  st_say("fine");
  st_result(ST_PASS);
  st_check("Second");
  st_result(ST_SEE);
  st_not_checked("Third", "no way to see it");
  st_note("a hint");
  EXPECT_EQ(st_finish(), 0);
  EXPECT_EQ(fake.out,
            "\r\nBring-up self-test: Sensor Hub\r\n\r\n"
            "  #  Result       Check\r\n"
            "  1  PASS         First: fine\r\n"
            "  2  SEE          Second\r\n"
            "  3  NOT CHECKED  Third: no way to see it\r\n"
            "                  a hint\r\n"
            "\r\n1 passed, 0 failed, 1 to look at, 1 not checked.\r\n"
            "No check failed: the LED blinks slowly.\r\n");
  // A new run clears the counters and numbering.
  st_begin("Again");
  fake.out.clear();
  st_check("x");
  st_result(ST_FAIL);
  EXPECT_EQ(row(), "  1  FAIL         x");
}

TEST_F(SelfTestEngine, NumbersAlignAndStopAt255) {
  std::vector<std::string> rows;
  for (int i = 1; i <= 260; ++i) {
    st_check("c");
    st_result(ST_PASS);
    rows.push_back(row());
  }
  EXPECT_EQ(rows[0], "  1  PASS         c");
  EXPECT_EQ(rows[9], " 10  PASS         c");
  EXPECT_EQ(rows[99], "100  PASS         c");
  EXPECT_EQ(rows[254], "255  PASS         c");
  EXPECT_EQ(rows[259], "255  PASS         c");
  // The sums stop at 255 too, rather than wrapping to a small count.
  st_finish();
  EXPECT_EQ(fake.out.substr(0, 22), "\r\n255 passed, 0 failed");
}

TEST_F(SelfTestEngine, FirstFailureAndBlinkCode) {
  for (int i = 1; i <= 8; ++i) {
    st_check("c");
    st_result(i == 3 || i == 7 ? ST_FAIL : ST_PASS);
  }
  fake.out.clear();
  EXPECT_EQ(st_finish(), 3);
  EXPECT_EQ(fake.out,
            "\r\n6 passed, 2 failed, 0 to look at, 0 not checked.\r\n"
            "The LED blinks 3 times, then pauses: check 3 failed first.\r\n");

  fake.led.clear();
  fake.now_us = 0;
  st_blink(3);
  const std::vector<std::pair<std::uint8_t, std::uint64_t>> three = {
      {2, 0}, {0, 150000}, {2, 500000}, {0, 650000}, {2, 1000000}, {0, 1150000}};
  EXPECT_EQ(fake.led, three);
  EXPECT_EQ(fake.now_us, 3000000u);

  fake.led.clear();
  fake.now_us = 0;
  st_blink(0);
  const std::vector<std::pair<std::uint8_t, std::uint64_t>> slow = {{1, 0}, {0, 1000000}};
  EXPECT_EQ(fake.led, slow);
  EXPECT_EQ(fake.now_us, 2000000u);
}

TEST_F(SelfTestEngine, SayFormats) {
  struct Case {
    std::function<void()> say;
    const char* text;
  };
  const std::uint8_t bytes[] = {0x5A, 0x01};
  const Case cases[] = {
      {[] { st_say_hex(0x1234ABCD, 8); }, "0x1234ABCD"},
      {[] { st_say_hex(0x3C, 2); }, "0x3C"},
      {[] { st_say_hex(0x1FF, 2); }, "0xFF"},
      {[&] { st_say_bytes(bytes, 2); }, "5A 01"},
      {[] { st_say_number(-2147483647 - 1); }, "-2147483648"},
      {[] { st_say_number(0); }, "0"},
      {[] { st_say_number(4294); }, "4294"},
      {[] { st_say_millivolts(3300); }, "3.30 V"},
      {[] { st_say_millivolts(4996); }, "5.00 V"},
      {[] { st_say_millivolts(12); }, "0.01 V"},
      {[] { st_say_millivolts(4); }, "0.00 V"},
      {[] { st_say_millivolts(-1234); }, "-1.23 V"},
      {[] { st_say_millivolts(-2147483647 - 1); }, "-2147483.65 V"},
      {[] { st_say(nullptr); }, ""},
  };
  for (const auto& c : cases) {
    st_check("t");
    c.say();
    st_result(ST_SEE);
    const std::string expect = std::string(c.text).empty() ? "" : std::string(": ") + c.text;
    EXPECT_EQ(row().substr(19), expect) << c.text;
  }
}

TEST_F(SelfTestEngine, FindingsStopAt95Characters) {
  st_check("long");
  for (int i = 0; i < 12; ++i) st_say("0123456789");
  st_result(ST_SEE);
  const std::string r = row();
  ASSERT_EQ(r.size(), 18 + 4 + 2 + 95u);
  EXPECT_EQ(r.substr(r.size() - 5), "01234");
}

TEST_F(SelfTestEngine, I2cLines) {
  struct Case {
    bool sda, scl, ok;
    const char* said;
  };
  const Case cases[] = {
      {true, true, true, "PASS         SDA: SDA and SCL idle high"},
      {false, false, false, "FAIL         SDA: SDA and SCL are low: no pull-ups, or a short to ground"},
      {false, true, false, "FAIL         SDA: SDA is low: a short, no pull-up, or a target holding it"},
      {true, false, false, "FAIL         SDA: SCL is low: a short, or no pull-up"},
  };
  for (const auto& c : cases) {
    fake.level[4] = c.sda;
    fake.level[5] = c.scl;
    EXPECT_EQ(st_i2c_lines("SDA", 4, 5), c.ok);
    EXPECT_EQ(row().substr(5), c.said);
  }
}

TEST_F(SelfTestEngine, I2cTarget) {
  const std::uint8_t reg[] = {0xD0};
  const std::uint8_t id[] = {0x60};
  const std::uint8_t two[] = {0x12, 0x34};
  const std::uint8_t mask[] = {0xF0, 0x0F};
  fake.i2c[0x76] = {0x60};
  st_i2c_target("BME", 0, 0x76, reg, 1, id, nullptr, 1);
  EXPECT_EQ(row().substr(5), "PASS         BME: register D0 reads 60");
  st_i2c_target("BME", 0, 0x77, reg, 1, id, nullptr, 1);
  EXPECT_EQ(row().substr(5), "FAIL         BME: no ACK at 0x77");
  st_i2c_target("BME", 0, 0x76, reg, 1, nullptr, nullptr, 1);
  EXPECT_EQ(row().substr(5), "PASS         BME: ACK at 0x76");
  fake.i2c[0x44] = {0x13, 0x3F};
  st_i2c_target("SHT", 0, 0x44, nullptr, 0, two, mask, 2);
  EXPECT_EQ(row().substr(5), "FAIL         SHT: reads 13 3F, expected 12 34 in bits F0 0F");
  fake.i2c[0x44] = {0x1F, 0x34};
  st_i2c_target("SHT", 0, 0x44, nullptr, 0, two, mask, 2);
  EXPECT_EQ(row().substr(5), "PASS         SHT: reads 1F 34");
  fake.i2c_read_fails = true;
  st_i2c_target("SHT", 0, 0x44, nullptr, 0, two, mask, 2);
  EXPECT_EQ(row().substr(5), "FAIL         SHT: ACK at 0x44, but reading its ID fails");
  fake.i2c_probe_code = ST_I2C_ERROR;
  st_i2c_target("SHT", 0, 0x44, nullptr, 0, two, mask, 2);
  EXPECT_EQ(row().substr(5), "FAIL         SHT: bus error at 0x44");
}

TEST_F(SelfTestEngine, I2cScanIsAlwaysSee) {
  st_i2c_scan("I2C0 scan", 0);
  EXPECT_EQ(row().substr(5), "SEE          I2C0 scan: nothing answers");
  fake.i2c[0x68] = {};
  fake.i2c[0x3C] = {};
  fake.i2c[0x48] = {};
  fake.i2c[0x07] = {};  // reserved: not probed
  fake.i2c[0x78] = {};
  st_i2c_scan("I2C0 scan", 0);
  EXPECT_EQ(row().substr(5), "SEE          I2C0 scan: answers at 0x3C 0x48 0x68");
}

TEST_F(SelfTestEngine, SpiTarget) {
  const std::uint8_t reset[] = {0x66, 0x99};
  const std::uint8_t jedec[] = {0x9F};
  const std::uint8_t id[] = {0xEF, 0x40, 0x18};
  fake.spi_answer = [](std::size_t, std::size_t i) {
    const std::uint8_t answer[] = {0x00, 0xEF, 0x40, 0x18};
    return i < 4 ? answer[i] : 0;
  };
  fake.now_us = 0;
  st_spi_target("Flash", 1, 17, reset, 2, 1030, jedec, 1, id, nullptr, 3);
  EXPECT_EQ(row().substr(5), "PASS         Flash: sends 9F, reads EF 40 18");
  ASSERT_EQ(fake.spi_sent.size(), 2u);
  EXPECT_EQ(fake.spi_sent[0], (std::vector<std::uint8_t>{0x66, 0x99}));
  EXPECT_EQ(fake.spi_sent[1], (std::vector<std::uint8_t>{0x9F, 0, 0, 0}));
  EXPECT_EQ(fake.spi_selects, (std::vector<int>{17, 17}));
  EXPECT_EQ(fake.now_us, 1030u);

  fake.spi_answer = nullptr;  // CIPO idles high
  st_spi_target("Flash", 1, 17, nullptr, 0, 0, jedec, 1, id, nullptr, 3);
  EXPECT_EQ(row().substr(5),
            "FAIL         Flash: sends 9F, reads FF FF FF, expected EF 40 18 (CIPO idles high: no "
            "answer)");
  fake.spi_answer = [](std::size_t, std::size_t) { return std::uint8_t{0}; };
  const std::uint8_t mask[] = {0xFF};
  st_spi_target("Chip", 1, 17, nullptr, 0, 0, nullptr, 0, id, mask, 1);
  EXPECT_EQ(row().substr(5), "FAIL         Chip: reads 00, expected EF in bits FF (CIPO stays low)");
  fake.spi_answer = [](std::size_t, std::size_t i) { return std::uint8_t(i == 1 ? 0xEF : 0x12); };
  st_spi_target("Flash", 1, 17, nullptr, 0, 0, jedec, 1, id, nullptr, 3);
  EXPECT_EQ(row().substr(5), "FAIL         Flash: sends 9F, reads EF 12 12, expected EF 40 18");
}

TEST_F(SelfTestEngine, SdCard) {
  struct Case {
    int r1_at;  // index of the answer in the command frame, -1 for none
    std::uint8_t r1;
    const char* said;
  };
  const Case cases[] = {
      {8, 0x01, "PASS         SD: sends CMD0 (40 00 00 00 00 95), reads R1 01 (idle, in SPI mode)"},
      {-1, 0, "FAIL         SD: sends CMD0 (40 00 00 00 00 95), nothing answers (CIPO idles "
              "high): is a card in the slot?"},
      {15, 0x05, "FAIL         SD: sends CMD0 (40 00 00 00 00 95), reads R1 0x05, not 01 (idle)"},
      // A byte other than 0xFF during the command itself isn't the answer.
      {3, 0x01, "FAIL         SD: sends CMD0 (40 00 00 00 00 95), nothing answers (CIPO idles "
                "high): is a card in the slot?"},
  };
  for (const auto& c : cases) {
    fake.spi_sent.clear();
    fake.spi_selects.clear();
    fake.spi_slow.clear();
    fake.spi_answer = [&](std::size_t frame, std::size_t i) {
      return std::uint8_t(frame == 1 && static_cast<int>(i) == c.r1_at ? c.r1 : 0xFF);
    };
    st_sd_card("SD", 0, 9);
    EXPECT_EQ(row().substr(5), c.said);
    ASSERT_EQ(fake.spi_sent.size(), 3u);
    EXPECT_EQ(fake.spi_sent[0], std::vector<std::uint8_t>(10, 0xFF));
    std::vector<std::uint8_t> cmd = {0x40, 0, 0, 0, 0, 0x95};
    cmd.resize(16, 0xFF);
    EXPECT_EQ(fake.spi_sent[1], cmd);
    EXPECT_EQ(fake.spi_sent[2], std::vector<std::uint8_t>(1, 0xFF));
    EXPECT_EQ(fake.spi_selects, (std::vector<int>{-1, 9, -1}));
    EXPECT_EQ(fake.spi_slow, (std::vector<bool>{true, true, true}));
  }
}

TEST_F(SelfTestEngine, LedIsLitHalfASecond) {
  fake.now_us = 0;
  st_led("LED STATUS on GPIO25", 25, false);
  EXPECT_EQ(row().substr(5), "SEE          LED STATUS on GPIO25: lit for half a second: did it light?");
  EXPECT_EQ(fake.writes, (std::vector<std::pair<int, bool>>{{25, false}, {25, true}}));
  EXPECT_EQ(fake.now_us, 500000u);
}

TEST_F(SelfTestEngine, Button) {
  // Held before the prompt and still after 500 ms: fails at once, without a prompt.
  fake.level[3] = false;
  st_button("Button MODE", 3, false, 10);
  EXPECT_EQ(row().substr(5),
            "FAIL         Button MODE: reads pressed before the prompt: stuck, shorted, or no pull");

  // Pressed from 1 s to 1.5 s.
  fake.now_us = 0;
  fake.input = [](int, std::uint64_t t) { return !(t >= 1000000 && t < 1500000); };
  st_button("Button MODE", 3, false, 10);
  EXPECT_EQ(fake.out,
            "                  Press Button MODE now (waiting 10 s)\r\n"
            "  2  PASS         Button MODE: pressed and released\r\n");
  fake.out.clear();
  EXPECT_EQ(fake.led.back().first, 0);

  // A 10 ms glitch isn't a press.
  fake.now_us = 0;
  fake.input = [](int, std::uint64_t t) { return t != 100000; };
  st_button("Button MODE", 3, false, 1);
  const std::string glitch = row();
  EXPECT_EQ(glitch.substr(glitch.find("\r\n") + 2 + 5),
            "FAIL         Button MODE: not pressed within 1 s");
  EXPECT_EQ(fake.now_us, 1000000u + 20000u);  // 50 ticks and the one glitch's second look

  // Pressed and never released.
  fake.input = [](int, std::uint64_t t) { return t >= 600000; };
  fake.now_us = 0;
  st_button("B", 3, true, 10);
  const std::string r = row();
  EXPECT_EQ(r.substr(r.find("\r\n") + 2 + 5), "FAIL         B: pressed, but still pressed 5 s later");
}

TEST_F(SelfTestEngine, Rail) {
  struct Case {
    std::int32_t reading, expected;
    std::uint32_t scale;
    std::uint8_t tolerance;
    const char* said;
  };
  const Case cases[] = {
      {1650, 3300, 2000, 5, "PASS         3V3: reads 3.30 V (1.65 V at the pin), expected 3.30 V +/-5%"},
      {1560, 3300, 2000, 5, "FAIL         3V3: reads 3.12 V (1.56 V at the pin), expected 3.30 V +/-5%"},
      // 165 mV off is still within the limit; 166 mV isn't.
      {3465, 3300, 1000, 5, "PASS         3V3: reads 3.47 V, expected 3.30 V +/-5%"},
      {3466, 3300, 1000, 5, "FAIL         3V3: reads 3.47 V, expected 3.30 V +/-5%"},
      // A divider of 2000:1: the product passes 32 bits.
      {3300, 6600000, 2000000, 10,
       "PASS         3V3: reads 6600.00 V (3.30 V at the pin), expected 6600.00 V +/-10%"},
      {3300, 2305032, 2000000, 10,
       "FAIL         3V3: reads 6600.00 V (3.30 V at the pin), expected 2305.03 V +/-10%"},
      {-1, 3300, 2000, 5, "NOT CHECKED  3V3: no ADC reading from its pin"},
  };
  for (const auto& c : cases) {
    fake.millivolts = c.reading;
    st_rail("3V3", 26, c.expected, c.scale, c.tolerance);
    EXPECT_EQ(row().substr(5), c.said);
  }
}

TEST_F(SelfTestEngine, CanEcho) {
  struct Case {
    bool recessive, dominant;
    const char* said;
  };
  const Case cases[] = {
      {true, false, "PASS         CAN: RXD follows TXD through the transceiver"},
      {false, false,
       "FAIL         CAN: RXD is low while TXD is high: the bus is held dominant, or RXD shorted"},
      {true, true,
       "FAIL         CAN: RXD stays high with TXD low: is the transceiver powered, out of "
       "standby?"},
  };
  for (const auto& c : cases) {
    fake.writes.clear();
    fake.input = [&](int pin, std::uint64_t) {
      EXPECT_EQ(pin, 8);
      return fake.level[7] ? c.recessive : c.dominant;
    };
    st_can_echo("CAN", 7, 8);
    EXPECT_EQ(row().substr(5), c.said);
    EXPECT_EQ(fake.writes, (std::vector<std::pair<int, bool>>{{7, true}, {7, false}, {7, true}}));
  }
}

// The stored engine compiles as plain C and C++ with every warning an error,
// and for the cores its self-tests run on.
TEST(SelfTestEngineBuild, CompilesAsCAndCxxAndCross) {
  if (std::system("command -v gcc >/dev/null 2>&1 && command -v g++ >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "gcc or g++ isn't installed";
  }
  const std::string c = std::string(KV_FIRMWARE_DATA_DIR) + "/selftest.c";
  EXPECT_EQ(std::system(("gcc -std=c99 -Wall -Wextra -Werror -pedantic -c -o /dev/null '" + c +
                         "'").c_str()),
            0);
  EXPECT_EQ(std::system(("g++ -std=c++17 -Wall -Wextra -Werror -x c++ -c -o /dev/null '" + c +
                         "'").c_str()),
            0);
  const std::pair<const char*, const char*> targets[] = {
      {"avr-gcc", "-mmcu=atmega328p"},
      {"avr-gcc", "-mmcu=attiny85"},
      {"arm-none-eabi-gcc", "-mthumb -mcpu=cortex-m3"},
      {"riscv64-unknown-elf-gcc", "--specs=picolibc.specs -march=rv32ec_zicsr -mabi=ilp32e"},
  };
  for (const auto& [compiler, flags] : targets) {
    if (std::system(("command -v " + std::string(compiler) + " >/dev/null 2>&1").c_str()) != 0) {
      std::printf("skipped %s: not installed\n", compiler);
      continue;
    }
    EXPECT_EQ(std::system((std::string(compiler) + " " + flags +
                           " -std=c99 -Os -Wall -Wextra -Werror -c -o /dev/null '" + c + "'")
                              .c_str()),
              0)
        << compiler << " " << flags;
  }
}

// The engine built as plain C with a host program of its own: the rows, sums,
// rail arithmetic and blink steps it prints are those of the golden text.
TEST(SelfTestEngineBuild, PlainCHostRun) {
  if (std::system("command -v gcc >/dev/null 2>&1") != 0) GTEST_SKIP() << "gcc isn't installed";
  const std::string data = KV_FIRMWARE_DATA_DIR;
  const std::string host = std::string(KV_TEST_DATA_DIR) + "/selftest-host";
  const auto dir = std::filesystem::temp_directory_path() /
                   ("kv-selftest-host-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string exe = (dir / "host").string();
  ASSERT_EQ(std::system(("gcc -std=c99 -Wall -Wextra -Werror -pedantic -I'" + data + "' -o '" +
                         exe + "' '" + host + "/driver.c' '" + data + "/selftest.c'")
                            .c_str()),
            0);
  EXPECT_EQ(std::system(("'" + exe + "' > '" + exe + ".out'").c_str()), 0);
  const auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read(exe + ".out"), read(host + "/expected.txt"));
  std::filesystem::remove_all(dir);
}

}  // namespace
