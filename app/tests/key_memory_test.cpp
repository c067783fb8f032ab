// After an own-key connection is saved and tested, no copy of its key is left readable
// anywhere in this process: the request that carried it, the parsed arguments, the
// server's read buffers, the key store's blob and the HTTP client's buffers are wiped.
// The test holds the key only masked, so that its own data never matches the scan.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "commands/settings.hpp"
#include "desktop/desktop.hpp"
#include "settings/byok.hpp"
#include "shell/server.hpp"
#include "shell_fixture.hpp"
#include "temp_dir.hpp"

using namespace korvane;

namespace {

constexpr unsigned char MASK = 0x5a;

// A key held only in masked form.
struct MaskedKey {
  std::string masked;
  explicit MaskedKey(std::size_t size) {
    std::random_device seed;
    std::mt19937 random(seed());
    static constexpr char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    masked = std::string("sk-");
    for (char& c : masked) c = static_cast<char>(c ^ MASK);
    while (masked.size() < size) {
      masked.push_back(static_cast<char>(ALPHABET[random() % 36] ^ MASK));
    }
  }
  bool matches(const char* at) const {
    for (std::size_t i = 0; i < masked.size(); ++i) {
      if (static_cast<char>(at[i] ^ MASK) != masked[i]) return false;
    }
    return true;
  }
  // Appends the key in clear to a buffer with room for it (so nothing is reallocated).
  void append_to(std::string& out) const {
    for (char c : masked) out.push_back(static_cast<char>(c ^ MASK));
  }
  // Where in `data` the key stands in clear.
  std::size_t count_in(const char* data, std::size_t size) const {
    std::size_t found = 0;
    const char first = static_cast<char>(masked[0] ^ MASK);
    for (std::size_t i = 0; i + masked.size() <= size; ++i) {
      if (data[i] == first && matches(data + i)) ++found;
    }
    return found;
  }
};

void wipe_text(std::string& text) {
  if (!text.empty()) explicit_bzero(text.data(), text.size());
  text.clear();
}

// The places in this process's readable memory that hold the key in clear, freed blocks
// included. Each chunk read is wiped after it is searched, so the reader's own buffer
// never adds a match.
std::size_t copies_in_memory(const MaskedKey& key) {
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> regions;
  {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
      std::istringstream fields(line);
      std::string range, perms, offset, device, inode, path;
      fields >> range >> perms >> offset >> device >> inode;
      std::getline(fields, path);
      if (perms.empty() || perms[0] != 'r') continue;
      if (path.find("[vvar]") != std::string::npos || path.find("[vsyscall]") != std::string::npos)
        continue;
      const std::size_t dash = range.find('-');
      const std::uintptr_t start = std::stoull(range.substr(0, dash), nullptr, 16);
      const std::uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
      // A sanitizer's shadow memory: terabytes reserved, never the program's data.
      if (end - start > (std::uintptr_t{64} << 30)) continue;
      regions.emplace_back(start, end);
    }
  }
  const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  EXPECT_GE(mem, 0);
  if (mem < 0) return 0;
  constexpr std::size_t CHUNK = 1 << 20;
  std::vector<char> chunk(CHUNK);
  const std::size_t overlap = key.masked.size() - 1;
  std::size_t found = 0;
  for (const auto& [start, end] : regions) {
    for (std::uintptr_t at = start; at < end;) {
      const std::size_t want = std::min<std::uintptr_t>(CHUNK, end - at);
      const ssize_t n = ::pread(mem, chunk.data(), want, static_cast<off_t>(at));
      if (n <= 0) break;
      found += key.count_in(chunk.data(), static_cast<std::size_t>(n));
      explicit_bzero(chunk.data(), chunk.size());
      if (static_cast<std::size_t>(n) < want || at + n >= end) break;
      at += static_cast<std::size_t>(n) - overlap;
    }
  }
  ::close(mem);
  return found;
}

// Keeps secrets masked, as a secret service would keep them outside this process.
class MaskedKeyStore final : public KeyStore {
 public:
  std::expected<std::optional<std::string>, std::string> read(std::string_view target) override {
    std::lock_guard lock(mutex_);
    auto it = secrets_.find(target);
    if (it == secrets_.end()) return std::optional<std::string>{};
    std::string clear;
    clear.reserve(it->second.size());
    for (char c : it->second) clear.push_back(static_cast<char>(c ^ MASK));
    return std::optional<std::string>{std::move(clear)};
  }
  std::expected<void, std::string> write(std::string_view target, std::string_view,
                                         std::string_view secret) override {
    std::string masked;
    masked.reserve(secret.size());
    for (char c : secret) masked.push_back(static_cast<char>(c ^ MASK));
    std::lock_guard lock(mutex_);
    secrets_.insert_or_assign(std::string(target), std::move(masked));
    return {};
  }
  std::expected<void, std::string> remove(std::string_view target) override {
    std::lock_guard lock(mutex_);
    if (auto it = secrets_.find(target); it != secrets_.end()) secrets_.erase(it);
    return {};
  }
  std::expected<std::optional<std::string>, std::string> user_name(
      std::string_view target) override {
    std::lock_guard lock(mutex_);
    if (!secrets_.contains(target)) return std::optional<std::string>{};
    return std::optional<std::string>{std::string()};
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> secrets_;
};

// A model-list service that notes whether each request carried the key and wipes what
// it read.
class KeyCheckingService {
 public:
  explicit KeyCheckingService(const MaskedKey& key) : key_(key) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~KeyCheckingService() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int with_key() const { return with_key_.load(); }

 private:
  void serve() {
    while (true) {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char head[8192];
      std::size_t size = 0;
      while (size < sizeof head) {
        const ssize_t n = ::read(c, head + size, sizeof head - size);
        if (n <= 0) break;
        size += static_cast<std::size_t>(n);
        if (std::string_view(head, size).find("\r\n\r\n") != std::string_view::npos) break;
      }
      if (key_.count_in(head, size) > 0) ++with_key_;
      explicit_bzero(head, sizeof head);
      static constexpr char REPLY[] =
          "HTTP/1.1 200 OK\r\nContent-Length: 11\r\nConnection: close\r\n\r\n{\"data\":[]}";
      (void)::send(c, REPLY, sizeof REPLY - 1, MSG_NOSIGNAL);
      ::close(c);
    }
  }
  const MaskedKey& key_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> with_key_{0};
  std::thread thread_;
};

TEST(KeyMemory, NoCopyOfAKeyStaysAfterSavingAndTesting) {
  const MaskedKey key(48);
  korvane::testing::ShellFixture shell;
  korvane::testing::TempDir dir;
  register_settings_commands(shell.dispatcher);
  auto desktop = std::make_shared<Desktop>(shell.app, dir.path(), Settings::defaults(), UniqueFd());
  desktop->credentials = std::make_shared<MaskedKeyStore>();
  shell.app->states().manage(desktop);
  auto bound = Server::bind(shell.dispatcher, shell.app);
  ASSERT_TRUE(bound);
  Server& server = **bound;
  KeyCheckingService service(key);

  // The scan finds a key that is there, and no longer once it is wiped.
  {
    std::string planted;
    planted.reserve(key.masked.size());
    key.append_to(planted);
    EXPECT_GE(copies_in_memory(key), 1u);
    wipe_text(planted);
  }
  ASSERT_EQ(copies_in_memory(key), 0u);

  // A command sent through the server as the page sends it; the key is written into a
  // buffer with room for all of it, and that buffer is wiped after the exchange.
  auto send = [&](std::string_view command, std::string_view before, bool with_key,
                  std::string_view after) {
    const std::string url = "/invoke/" + std::string(command);
    const std::size_t body_size = before.size() + (with_key ? key.masked.size() : 0) + after.size();
    std::string request;
    request.reserve(512 + body_size);
    request +=
        "POST " + url + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
        "\r\nAuthorization: Bearer " + server.token() +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body_size) +
        "\r\n\r\n";
    request += before;
    if (with_key) key.append_to(request);
    request += after;
    auto exchange = server.serve_bytes(request);
    wipe_text(request);
    EXPECT_TRUE(exchange.response.starts_with("HTTP/1.1 200")) << exchange.response;
    EXPECT_EQ(key.count_in(exchange.response.data(), exchange.response.size()), 0u);
    return exchange.response;
  };
  const std::string connection =
      R"({"name":"own","type":"openai","baseUrl":")" + service.address() + R"(","model":"gpt"})";
  send("save_byok_connection", R"({"connection":)" + connection + R"(,"apiKey":")", true, R"("})");
  send("test_byok_connection", R"({"connection":)" + connection + R"(,"apiKey":")", true, R"("})");
  // The stored key, read back from the store for the test.
  send("test_byok_connection", R"({"connection":)" + connection + "}", false, "");
  EXPECT_EQ(service.with_key(), 2);

  EXPECT_EQ(copies_in_memory(key), 0u);
}

}  // namespace
