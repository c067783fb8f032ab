// The stored MCP2518FD driver, compiled here as C++, against a register-level
// model of the controller behind its three board functions.
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <vector>

#include "mcp2518fd.c"  // the stored driver, from data/

namespace {

constexpr std::size_t OBJECT = 72;           // 8 header bytes and 64 data bytes
constexpr std::size_t RX_BASE = 4 * OBJECT;  // the receive FIFO follows the 4 transmit objects

struct Object {
  std::uint32_t id = 0;
  std::uint32_t flags = 0;
  std::array<std::uint8_t, 64> data{};
};

// The controller as its SPI instructions see it: 4 KB of address space, the
// mode with its rules (loopback only from configuration), the oscillator and
// PLL, one transmit FIFO and one receive FIFO.
struct Mcp2518fdModel {
  std::array<std::uint8_t, 0x1000> mem{};
  std::vector<std::uint8_t> bytes;
  bool no_chip = false;
  bool pll_locks = true;
  std::vector<std::uint8_t> modes;  // every mode entered
  std::vector<Object> sent;
  std::deque<Object> received;
  std::size_t tx_head = 0;
  std::size_t rx_tail = 0;
  std::vector<std::size_t> writes_at;  // address of every data write

  Mcp2518fdModel() { reset(); }
  void reset() {
    mem.fill(0);
    mem[0x003] = 0x04;
    mem[0x002] = 0x80;
    mem[0xE01] = 0x04;  // OSCRDY
    tx_head = rx_tail = 0;
    refresh();
  }
  std::uint8_t mode() const { return mem[0x002] >> 5; }
  std::uint32_t word(std::size_t a) const {
    return mem[a] | mem[a + 1] << 8 | mem[a + 2] << 16 |
           static_cast<std::uint32_t>(mem[a + 3]) << 24;
  }
  void put_word(std::size_t a, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) mem[a + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void refresh() {
    put_word(0x058 + 12, static_cast<std::uint32_t>(tx_head * OBJECT));
    put_word(0x058 + 24, static_cast<std::uint32_t>(RX_BASE + rx_tail * OBJECT));
    mem[0x054 + 12] = 0x01;
    mem[0x054 + 24] = received.empty() ? 0 : 1;
    if (!received.empty()) {
      const auto& o = received.front();
      const std::size_t a = 0x400 + RX_BASE + rx_tail * OBJECT;
      put_word(a, o.id);
      put_word(a + 4, o.flags);
      for (std::size_t i = 0; i < 64; ++i) mem[a + 8 + i] = o.data[i];
    }
  }
  std::size_t address() const { return (bytes[0] & 0x0F) << 8 | bytes[1]; }

  std::uint8_t transfer(std::uint8_t in) {
    bytes.push_back(in);
    if (no_chip) return 0xFF;
    if (bytes.size() <= 2) return 0;
    const std::size_t a = (address() + bytes.size() - 3) & 0xFFF;
    const int op = bytes[0] >> 4;
    if (op == 0x3) return mem[a];
    if (op == 0x2) write(a, in);
    return 0;
  }

  void write(std::size_t a, std::uint8_t v) {
    writes_at.push_back(a);
    if (a == 0x003) {
      const std::uint8_t wanted = v & 0x07;
      const bool loop = wanted == 2 || wanted == 5 || mode() == 2 || mode() == 5;
      mem[a] = v & 0x07;
      if (!loop || mode() == 4 || wanted == 4) {
        mem[0x002] = static_cast<std::uint8_t>((mem[0x002] & 0x1F) | wanted << 5);
        modes.push_back(wanted);
      }
      return;
    }
    mem[a] = v;
    if (a == 0xE00 && (v & 0x01) && pll_locks) mem[0xE01] |= 0x01;
    if (a == 0x050 + 12 + 1 && (v & 0x03) == 0x03) transmit();
    if (a == 0x050 + 24 + 1 && (v & 0x01)) {
      received.pop_front();
      rx_tail = (rx_tail + 1) % 16;
      refresh();
    }
  }

  void transmit() {
    const std::size_t a = 0x400 + tx_head * OBJECT;
    Object o;
    o.id = word(a);
    o.flags = word(a + 4);
    for (std::size_t i = 0; i < 64; ++i) o.data[i] = mem[a + 8 + i];
    sent.push_back(o);
    if (mode() == 2) received.push_back(o);
    tx_head = (tx_head + 1) % 4;
    refresh();
  }

  void end() {
    if (!no_chip && bytes.size() >= 2 && (bytes[0] >> 4) == 0x0 && mode() == 4) reset();
    bytes.clear();
  }
};

Mcp2518fdModel mcp2518fd_driver_chip;

}  // namespace

extern "C" void mcp2518fd_select(bool selected) {
  if (!selected) mcp2518fd_driver_chip.end();
}
extern "C" std::uint8_t mcp2518fd_transfer(std::uint8_t byte) {
  return mcp2518fd_driver_chip.transfer(byte);
}
extern "C" void mcp2518fd_delay_us(std::uint32_t) {}

namespace {

const mcp2518fd_nominal_t NOMINAL{500000, 0x003E0F0F};
const mcp2518fd_data_t MCP2518FD_DRIVER_DATA{2000000, 0x000E0303, 0x00021000};

TEST(Mcp2518fdDriver, BeginModesAndClock) {
  mcp2518fd_driver_chip = Mcp2518fdModel{};
  ASSERT_TRUE(mcp2518fd_begin(false, &NOMINAL, &MCP2518FD_DRIVER_DATA));
  EXPECT_EQ(mcp2518fd_driver_chip.mode(), MCP2518FD_MODE_CANFD);
  EXPECT_EQ(mcp2518fd_driver_chip.word(0x004), NOMINAL.nbtcfg);
  EXPECT_EQ(mcp2518fd_driver_chip.word(0x008), MCP2518FD_DRIVER_DATA.dbtcfg);
  EXPECT_EQ(mcp2518fd_driver_chip.word(0x00C), MCP2518FD_DRIVER_DATA.tdc);
  EXPECT_EQ(mcp2518fd_driver_chip.word(0x050 + 12), 0xE3600480u);  // 64-byte objects, 4 deep, unlimited retries
  EXPECT_EQ(mcp2518fd_driver_chip.word(0x050 + 24), 0xEF000401u);
  EXPECT_EQ(mcp2518fd_driver_chip.mem[0x1D0], 0x82);
  EXPECT_EQ(mcp2518fd_driver_chip.word(0x01C), 0x00020000u);

  // Without a data phase: CAN 2.0, the data registers left as after reset.
  mcp2518fd_driver_chip = Mcp2518fdModel{};
  ASSERT_TRUE(mcp2518fd_begin(false, &NOMINAL, nullptr));
  EXPECT_EQ(mcp2518fd_driver_chip.mode(), MCP2518FD_MODE_CAN20);
  EXPECT_EQ(mcp2518fd_driver_chip.word(0x008), 0u);

  // The PLL that never locks, and no chip at all, fail.
  mcp2518fd_driver_chip = Mcp2518fdModel{};
  mcp2518fd_driver_chip.pll_locks = false;
  EXPECT_FALSE(mcp2518fd_begin(true, &NOMINAL, &MCP2518FD_DRIVER_DATA));
  mcp2518fd_driver_chip = Mcp2518fdModel{};
  ASSERT_TRUE(mcp2518fd_begin(true, &NOMINAL, &MCP2518FD_DRIVER_DATA));
  EXPECT_EQ(mcp2518fd_driver_chip.mem[0xE00], 0x61);
  mcp2518fd_driver_chip = Mcp2518fdModel{};
  mcp2518fd_driver_chip.no_chip = true;
  EXPECT_FALSE(mcp2518fd_begin(false, &NOMINAL, &MCP2518FD_DRIVER_DATA));

  // Into loopback through configuration; from configuration directly; the same mode writes nothing.
  mcp2518fd_driver_chip = Mcp2518fdModel{};
  ASSERT_TRUE(mcp2518fd_begin(false, &NOMINAL, &MCP2518FD_DRIVER_DATA));
  mcp2518fd_driver_chip.modes.clear();
  ASSERT_TRUE(mcp2518fd_set_mode(MCP2518FD_MODE_INTERNAL_LOOPBACK));
  EXPECT_EQ(mcp2518fd_driver_chip.modes, (std::vector<std::uint8_t>{4, 2}));
  mcp2518fd_driver_chip.writes_at.clear();
  EXPECT_TRUE(mcp2518fd_set_mode(MCP2518FD_MODE_INTERNAL_LOOPBACK));
  EXPECT_TRUE(mcp2518fd_driver_chip.writes_at.empty());
  ASSERT_TRUE(mcp2518fd_set_mode(MCP2518FD_MODE_CONFIGURATION));
  mcp2518fd_driver_chip.modes.clear();
  ASSERT_TRUE(mcp2518fd_set_mode(MCP2518FD_MODE_INTERNAL_LOOPBACK));
  EXPECT_EQ(mcp2518fd_driver_chip.modes, (std::vector<std::uint8_t>{2}));
}

TEST(Mcp2518fdDriver, FrameCodesAndFifoObjects) {
  mcp2518fd_driver_chip = Mcp2518fdModel{};
  ASSERT_TRUE(mcp2518fd_begin(false, &NOMINAL, &MCP2518FD_DRIVER_DATA));
  canfd_frame_t f{};
  f.fd = true;
  f.brs = true;
  f.remote = true;  // ignored on a CAN FD frame
  f.length = 13;
  for (int i = 0; i < 64; ++i) f.data[i] = static_cast<std::uint8_t>(i + 1);
  ASSERT_TRUE(mcp2518fd_send(&f));
  ASSERT_EQ(mcp2518fd_driver_chip.sent.size(), 1u);
  EXPECT_EQ(mcp2518fd_driver_chip.sent[0].flags, 0x80u | 0x40u | 10u);  // FDF, BRS, DLC 10: 16 bytes
  EXPECT_EQ(mcp2518fd_driver_chip.sent[0].data[12], 13);
  EXPECT_EQ(mcp2518fd_driver_chip.sent[0].data[13], 0);
  EXPECT_EQ(mcp2518fd_driver_chip.sent[0].data[15], 0);

  f.length = 100;
  ASSERT_TRUE(mcp2518fd_send(&f));
  EXPECT_EQ(mcp2518fd_driver_chip.sent[1].flags & 0x0F, 15u);
  EXPECT_EQ(mcp2518fd_driver_chip.sent[1].data[63], 64);
  // The second object sits one object further into the message RAM.
  EXPECT_NE(std::find(mcp2518fd_driver_chip.writes_at.begin(), mcp2518fd_driver_chip.writes_at.end(), 0x400 + OBJECT),
            mcp2518fd_driver_chip.writes_at.end());

  canfd_frame_t c{};
  c.length = 10;
  c.brs = true;  // ignored on a classic frame
  c.extended = true;
  c.id = 0xFFFFFFFF;
  ASSERT_TRUE(mcp2518fd_send(&c));
  EXPECT_EQ(mcp2518fd_driver_chip.sent[2].flags, 0x10u | 8u);
  EXPECT_EQ(mcp2518fd_driver_chip.sent[2].id, 0x1FFFFFFFu);
  c.id = 0x1ABCDEF;
  ASSERT_TRUE(mcp2518fd_send(&c));
  EXPECT_EQ(mcp2518fd_driver_chip.sent[3].id & 0x7FF, 0x1ABCDEFu >> 18);
  EXPECT_EQ(mcp2518fd_driver_chip.sent[3].id >> 11, 0x1ABCDEFu & 0x3FFFF);
  mcp2518fd_driver_chip.mem[0x054 + 12] = 0;  // full
  EXPECT_FALSE(mcp2518fd_send(&c));
}

TEST(Mcp2518fdDriver, ReceivesInLoopback) {
  mcp2518fd_driver_chip = Mcp2518fdModel{};
  ASSERT_TRUE(mcp2518fd_begin(false, &NOMINAL, &MCP2518FD_DRIVER_DATA));
  ASSERT_TRUE(mcp2518fd_set_mode(MCP2518FD_MODE_INTERNAL_LOOPBACK));
  canfd_frame_t out{};
  out.extended = true;
  out.id = 0x1ABCDEF;
  out.length = 5;
  for (int i = 0; i < 8; ++i) out.data[i] = static_cast<std::uint8_t>(0x10 + i);
  ASSERT_TRUE(mcp2518fd_send(&out));
  canfd_frame_t remote{};
  remote.id = 0x123;
  remote.remote = true;
  remote.length = 3;
  ASSERT_TRUE(mcp2518fd_send(&remote));
  // What the RAM holds past the sent bytes of the first frame shows in bytes 5 to 7.
  mcp2518fd_driver_chip.received.front().data[6] = 0xAA;
  mcp2518fd_driver_chip.refresh();

  canfd_frame_t in{};
  in.data[20] = 0x77;
  ASSERT_TRUE(mcp2518fd_receive(&in));
  EXPECT_TRUE(in.extended);
  EXPECT_EQ(in.id, 0x1ABCDEFu);
  EXPECT_EQ(in.length, 5);
  EXPECT_EQ(in.data[4], 0x14);
  EXPECT_EQ(in.data[6], 0xAA);
  EXPECT_EQ(in.data[20], 0);
  ASSERT_TRUE(mcp2518fd_receive(&in));
  EXPECT_TRUE(in.remote);
  EXPECT_EQ(in.length, 3);
  EXPECT_EQ(in.data[0], 0);
  EXPECT_FALSE(mcp2518fd_receive(&in));
  // The second frame came from the next object of the receive FIFO.
  EXPECT_EQ(mcp2518fd_driver_chip.rx_tail, 2u);
}

}  // namespace
