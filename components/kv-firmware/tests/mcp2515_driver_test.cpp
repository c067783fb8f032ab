// The stored MCP2515 driver, compiled here as C++, against a register-level
// model of the chip behind its three board functions.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "mcp2515.c"  // the stored driver, from data/

namespace {

// The chip as its SPI instructions see it: 128 registers, the transmit
// requests it got and the receive flags; loopback copies a sent frame into
// the free receive buffer.
struct Mcp2515Model {
  std::array<std::uint8_t, 128> regs{};
  std::vector<std::uint8_t> bytes;  // of the transaction in progress
  bool selected = false;
  int stuck = -1;  // MISO held at this value: no chip
  int resets = 0;
  std::vector<std::array<std::uint8_t, 13>> sent;  // SIDH..D7 of each request to send
  bool cnf_written = false;

  void reset() {
    regs.fill(0);
    regs[0x0E] = 0x80;
    regs[0x0F] = 0x87;
    ++resets;
  }
  std::uint8_t mode() const { return regs[0x0E] & 0xE0; }

  std::uint8_t transfer(std::uint8_t in) {
    bytes.push_back(in);
    const std::uint8_t out = respond();
    return stuck >= 0 ? static_cast<std::uint8_t>(stuck) : out;
  }

  std::uint8_t respond() {
    const std::size_t n = bytes.size();
    const std::uint8_t op = bytes[0];
    if (op == 0x03 && n >= 3) return regs[(bytes[1] + n - 3) & 0x7F];
    if (op == 0x02 && n >= 3) write((bytes[1] + n - 3) & 0x7F, in());
    if (op == 0x05 && n == 4) {
      const std::uint8_t a = bytes[1];
      write(a, static_cast<std::uint8_t>((regs[a] & ~bytes[2]) | (bytes[3] & bytes[2])));
    }
    if ((op & 0xF8) == 0x40 && n >= 2) {
      const std::uint8_t base = (op & 0x07) == 0 ? 0x31 : (op & 0x07) == 2 ? 0x41 : 0x51;
      regs[(base + n - 2) & 0x7F] = in();
    }
    if (op == 0xB0 && n >= 2) {
      return static_cast<std::uint8_t>((regs[0x2C] & 1 ? 0x40 : 0) | (regs[0x2C] & 2 ? 0x80 : 0));
    }
    if ((op & 0xF9) == 0x90 && n >= 2) {
      const std::uint8_t base = (op & 0x04) ? 0x71 : 0x61;
      return regs[(base + n - 2) & 0x7F];
    }
    return 0;
  }
  std::uint8_t in() const { return bytes.back(); }

  void write(std::size_t a, std::uint8_t v) {
    if (a >= 0x28 && a <= 0x2A) {
      if (mode() != 0x80) return;  // CNF only in configuration mode
      cnf_written = true;
    }
    regs[a] = v;
    if (a == 0x0F) regs[0x0E] = static_cast<std::uint8_t>((regs[0x0E] & 0x1F) | (v & 0xE0));
  }

  void end() {
    if (bytes.empty()) return;
    const std::uint8_t op = bytes[0];
    if (op == 0xC0) reset();
    if ((op & 0xF8) == 0x80 && op != 0x80) {
      for (int b = 0; b < 3; ++b) {
        if (!(op & (1 << b))) continue;
        const std::size_t base = 0x31 + 0x10 * b;
        std::array<std::uint8_t, 13> frame{};
        for (std::size_t i = 0; i < 13; ++i) frame[i] = regs[base + i];
        sent.push_back(frame);
        if (mode() == 0x40) deliver(frame);
      }
    }
    if ((op & 0xF9) == 0x90) regs[0x2C] &= (op & 0x04) ? ~0x02 : ~0x01;
    bytes.clear();
  }

  // A received standard remote frame has SRR set and no RTR in its DLC.
  void deliver(std::array<std::uint8_t, 13> frame) {
    if (!(frame[1] & 0x08) && (frame[4] & 0x40)) {
      frame[1] |= 0x10;
      frame[4] &= 0x0F;
    }
    const bool rx0_full = regs[0x2C] & 1;
    const std::size_t base = rx0_full ? 0x71 : 0x61;
    for (std::size_t i = 0; i < 13; ++i) regs[base + i] = frame[i];
    regs[0x2C] |= rx0_full ? 2 : 1;
  }
};

Mcp2515Model chip;

}  // namespace

extern "C" void mcp2515_select(bool selected) {
  if (!selected) chip.end();
  chip.selected = selected;
}
extern "C" std::uint8_t mcp2515_transfer(std::uint8_t byte) {
  return chip.transfer(byte);
}
extern "C" void mcp2515_delay_us(std::uint32_t) {}

namespace {

const mcp2515_timing_t RATE_500K{500000, 0x00, 0xB5, 0x01};
constexpr const char* STORED_DRIVERS[] = {"mcp2515", "mcp2518fd"};

void fresh() {
  chip = Mcp2515Model{};
  chip.regs[0x0E] = 0x00;  // running from before: not in configuration mode
}

TEST(Mcp2515Driver, BeginSetsTimingAndNormalMode) {
  fresh();
  ASSERT_TRUE(mcp2515_begin(&RATE_500K));
  EXPECT_EQ(chip.resets, 1);
  EXPECT_EQ(chip.regs[0x2A], 0x00);
  EXPECT_EQ(chip.regs[0x29], 0xB5);
  EXPECT_EQ(chip.regs[0x28], 0x01);
  EXPECT_EQ(chip.regs[0x60], 0x64);
  EXPECT_EQ(chip.regs[0x70], 0x60);
  EXPECT_EQ(chip.regs[0x2B], 0x03);
  EXPECT_EQ(chip.mode(), 0x00);
  // No chip: MISO at 0x00 or 0xFF fails before any timing is written.
  for (int level : {0x00, 0xFF}) {
    fresh();
    chip.stuck = level;
    EXPECT_FALSE(mcp2515_begin(&RATE_500K));
    EXPECT_FALSE(chip.cnf_written);
  }
  fresh();
  ASSERT_TRUE(mcp2515_begin(&RATE_500K));
  EXPECT_TRUE(mcp2515_set_mode(0x47));
  EXPECT_EQ(chip.mode(), 0x40);
}

TEST(Mcp2515Driver, SendsIdentifiersLengthsAndRemoteFrames) {
  fresh();
  ASSERT_TRUE(mcp2515_begin(&RATE_500K));
  can_frame_t f{};
  f.id = 0x123;
  f.length = 12;
  for (int i = 0; i < 8; ++i) f.data[i] = static_cast<std::uint8_t>(0xA0 + i);
  ASSERT_TRUE(mcp2515_send(&f));
  ASSERT_EQ(chip.sent.size(), 1u);
  EXPECT_EQ(chip.sent[0][0], 0x24);
  EXPECT_EQ(chip.sent[0][1], 0x60);
  EXPECT_EQ(chip.sent[0][4], 8);  // DLC cut to 8
  EXPECT_EQ(chip.sent[0][12], 0xA7);
  EXPECT_EQ(chip.bytes.size(), 0u);

  f.id = 0xFFFFFFFF;  // bits above 29 dropped
  f.extended = true;
  f.remote = true;
  f.length = 3;
  chip.regs[0x30] = 0x08;  // buffer 0 still pending: buffer 1 takes it
  ASSERT_TRUE(mcp2515_send(&f));
  const auto& x = chip.sent.back();
  EXPECT_EQ((std::array<std::uint8_t, 5>{x[0], x[1], x[2], x[3], x[4]}),
            (std::array<std::uint8_t, 5>{0xFF, 0xEB, 0xFF, 0xFF, 0x43}));
  chip.regs[0x30] = chip.regs[0x40] = chip.regs[0x50] = 0x08;
  EXPECT_FALSE(mcp2515_send(&f));
  EXPECT_EQ(chip.sent.size(), 2u);
}

TEST(Mcp2515Driver, ReceivesInLoopbackOldestFirst) {
  fresh();
  ASSERT_TRUE(mcp2515_begin(&RATE_500K));
  ASSERT_TRUE(mcp2515_set_mode(MCP2515_MODE_LOOPBACK));
  can_frame_t a{};
  a.id = 0x1ABCDEF;
  a.extended = true;
  a.length = 2;
  a.data[0] = 1;
  a.data[1] = 2;
  can_frame_t b{};
  b.id = 0x7FF;
  b.remote = true;
  b.length = 4;
  ASSERT_TRUE(mcp2515_send(&a));
  ASSERT_TRUE(mcp2515_send(&b));
  can_frame_t got{};
  ASSERT_TRUE(mcp2515_receive(&got));
  EXPECT_TRUE(got.extended);
  EXPECT_EQ(got.id, 0x1ABCDEFu);
  EXPECT_EQ(got.length, 2);
  EXPECT_EQ(got.data[1], 2);
  EXPECT_EQ(got.data[2], 0);
  ASSERT_TRUE(mcp2515_receive(&got));
  EXPECT_FALSE(got.extended);
  EXPECT_EQ(got.id, 0x7FFu);
  EXPECT_TRUE(got.remote);
  EXPECT_EQ(got.length, 4);
  EXPECT_EQ(got.data[0], 0);
  EXPECT_FALSE(mcp2515_receive(&got));
  // A DLC of 15 gives 8 bytes.
  chip.regs[0x61] = 0x24;
  chip.regs[0x62] = 0x60;
  chip.regs[0x65] = 0x0F;
  chip.regs[0x66] = 0x55;
  chip.regs[0x2C] |= 1;
  ASSERT_TRUE(mcp2515_receive(&got));
  EXPECT_EQ(got.id, 0x123u);
  EXPECT_FALSE(got.remote);
  EXPECT_EQ(got.length, 8);
  EXPECT_EQ(got.data[0], 0x55);
}

// The stored sources compile as plain C and as C++ with every warning an error.
TEST(Mcp2515Driver, CompilesAsCAndCxx) {
  if (std::system("command -v gcc >/dev/null 2>&1 && command -v g++ >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "gcc or g++ isn't installed";
  }
  const std::string data = KV_FIRMWARE_DATA_DIR;
  for (const char* driver : STORED_DRIVERS) {
    const std::string c = data + "/" + driver + ".c";
    EXPECT_EQ(
        std::system(
            ("gcc -std=c11 -Wall -Wextra -Werror -pedantic -c -o /dev/null '" + c + "'").c_str()),
        0);
    EXPECT_EQ(
        std::system(
            ("g++ -std=c++17 -Wall -Wextra -Werror -x c++ -c -o /dev/null '" + c + "'").c_str()),
        0);
  }
}

// Cross compilers for the starters' targets, each where it is installed.
TEST(StoredDrivers, CrossCompile) {
  const std::pair<const char*, const char*> targets[] = {
      {"arm-none-eabi-gcc", "-mthumb -mcpu=cortex-m0plus"},
      {"arm-none-eabi-gcc", "-mthumb -mcpu=cortex-m3"},
      {"arm-none-eabi-gcc", "-mthumb -mcpu=cortex-m4"},
      {"avr-gcc", "-mmcu=atmega328p"},
      // picolibc's headers, for the 32-bit core's stdint.h.
      {"riscv64-unknown-elf-gcc", "--specs=picolibc.specs -march=rv32ec_zicsr -mabi=ilp32e"},
  };
  int ran = 0;
  for (const auto& [compiler, flags] : targets) {
    if (std::system(("command -v " + std::string(compiler) + " >/dev/null 2>&1").c_str()) != 0) {
      continue;
    }
    ++ran;
    for (const char* driver : STORED_DRIVERS) {
      const std::string c = std::string(KV_FIRMWARE_DATA_DIR) + "/" + driver + ".c";
      EXPECT_EQ(std::system((std::string(compiler) + " " + flags +
                             " -std=c11 -Os -Wall -Wextra -Werror -c -o /dev/null '" + c + "'")
                                .c_str()),
                0)
          << compiler << " " << flags << " " << driver;
    }
  }
  if (ran == 0) {
    GTEST_SKIP() << "no cross compiler is installed (gcc-arm-none-eabi, gcc-avr, "
                    "gcc-riscv64-unknown-elf)";
  }
}

}  // namespace
