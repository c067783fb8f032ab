#pragma once

// The update tests' world: a release feed on a loopback port with scripted answers,
// packages signed with the test key (or a throwaway one), and zip packages built here.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <zip.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "updates/signature.hpp"

namespace korvane::testing {

// ---- signing

struct SigningKey {
  std::shared_ptr<EVP_PKEY> key;
  std::string key_id;         // 8 bytes
  std::string public_base64;  // the key file, as the updater holds it
};

inline std::string raw_public(EVP_PKEY* key) {
  unsigned char raw[32];
  std::size_t length = sizeof raw;
  if (EVP_PKEY_get_raw_public_key(key, raw, &length) != 1) throw std::runtime_error("no key");
  return std::string(reinterpret_cast<char*>(raw), length);
}

inline SigningKey make_signing_key(std::shared_ptr<EVP_PKEY> key, std::string key_id) {
  SigningKey out{std::move(key), std::move(key_id), {}};
  const std::string blob = "Ed" + out.key_id + raw_public(out.key.get());
  out.public_base64 = updates::encode_base64("untrusted comment: minisign public key\n" +
                                             updates::encode_base64(blob) + "\n");
  return out;
}

// The committed test key; its key id is the eight bytes "test" 0 0 0 1.
inline const SigningKey& test_key() {
  static const SigningKey key = [] {
    std::FILE* f = std::fopen(KORVANE_UPDATE_TEST_KEY_FILE, "r");
    if (f == nullptr) throw std::runtime_error("no test key file");
    EVP_PKEY* k = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    if (k == nullptr) throw std::runtime_error("unreadable test key");
    return make_signing_key(std::shared_ptr<EVP_PKEY>(k, &EVP_PKEY_free),
                            std::string("test\0\0\0\1", 8));
  }();
  return key;
}

// A key made for one test.
inline SigningKey throwaway_key() {
  EVP_PKEY* k = nullptr;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  EVP_PKEY_keygen_init(ctx);
  EVP_PKEY_keygen(ctx, &k);
  EVP_PKEY_CTX_free(ctx);
  return make_signing_key(std::shared_ptr<EVP_PKEY>(k, &EVP_PKEY_free),
                          std::string("other\0\0\0", 8));
}

inline std::string ed25519_sign(EVP_PKEY* key, std::string_view message) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char sig[64];
  std::size_t length = sizeof sig;
  EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
  EVP_DigestSign(ctx, sig, &length, reinterpret_cast<const unsigned char*>(message.data()),
                 message.size());
  EVP_MD_CTX_free(ctx);
  return std::string(reinterpret_cast<char*>(sig), length);
}

// The base64 signature file of a package; `comment` is the trusted comment.
inline std::string sign_package(std::string_view package, const SigningKey& key,
                                std::string_view comment, bool prehashed = true) {
  std::string message(package);
  if (prehashed) {
    unsigned char digest[64];
    unsigned int n = 0;
    EVP_Digest(package.data(), package.size(), digest, &n, EVP_blake2b512(), nullptr);
    message.assign(reinterpret_cast<char*>(digest), n);
  }
  const std::string signature = ed25519_sign(key.key.get(), message);
  const std::string global = ed25519_sign(key.key.get(), signature + std::string(comment));
  const std::string file =
      "untrusted comment: signature from minisign secret key\n" +
      updates::encode_base64((prehashed ? "ED" : "Ed") + key.key_id + signature) +
      "\ntrusted comment: " + std::string(comment) + "\n" + updates::encode_base64(global) + "\n";
  return updates::encode_base64(file);
}

inline std::string sign_for(std::string_view package, std::string_view version,
                            const SigningKey& key = test_key()) {
  return sign_package(package, key,
                      "timestamp:1700000000\tfile:korvane.zip\tversion:" + std::string(version));
}

// ---- packages

struct ZipEntry {
  std::string name;
  std::string data;         // a link's target for a link
  unsigned mode = 0100644;  // the Unix mode, with the type bits
};

inline std::string make_zip(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(buffer);
  zip_t* z = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  for (const ZipEntry& e : entries) {
    zip_source_t* data = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
    const zip_int64_t index = S_ISDIR(e.mode)
                                  ? zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_UTF_8)
                                  : zip_file_add(z, e.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (S_ISDIR(e.mode)) zip_source_free(data);
    zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(e.mode) << 16);
  }
  zip_close(z);
  zip_source_open(buffer);
  zip_source_seek(buffer, 0, SEEK_END);
  const zip_int64_t size = zip_source_tell(buffer);
  zip_source_seek(buffer, 0, SEEK_SET);
  std::string out(static_cast<std::size_t>(size), '\0');
  zip_source_read(buffer, out.data(), static_cast<zip_uint64_t>(size));
  zip_source_close(buffer);
  zip_source_free(buffer);
  return out;
}

// ---- the feed

struct Route {
  int status = 200;
  std::string body = {};
  bool size_header = true;             // false: a chunked body without Content-Length
  std::size_t piece = 0;               // > 0: the body goes out in pieces of this size
  std::chrono::milliseconds pause{0};  // between pieces
};

class FakeFeed {
 public:
  FakeFeed() : acceptor_(io_, {boost::asio::ip::make_address_v4("127.0.0.1"), 0}) {
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeFeed() {
    stop_ = true;
    boost::system::error_code ec;
    // Wakes the accept.
    boost::asio::ip::tcp::socket poke(io_);
    poke.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
  }

  std::uint16_t port() const { return port_; }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  void set(const std::string& path, Route route) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(route);
  }
  int hits(const std::string& path) {
    std::lock_guard lock(mutex_);
    return hits_[path];
  }

  // The release document for a version, with its package at "/pkg".
  std::string release_json(
      std::string_view version, std::string_view signature,
      std::string_view extra = R"("notes":"Fixes.","pub_date":"2026-12-01T10:00:00Z")") const {
    return "{\"version\":\"" + std::string(version) + "\"," + std::string(extra) +
           ",\"platforms\":{\"linux-x86_64\":{\"url\":\"" + url("/pkg") + "\",\"signature\":\"" +
           std::string(signature) + "\"}}}";
  }
  // Serves a signed package of the version and its release document at "/latest.json".
  void publish(std::string_view version, const std::string& package, const std::string& signature,
               Route package_route = {}) {
    set("/latest.json", Route{.body = release_json(version, signature)});
    package_route.body = package;
    set("/pkg", std::move(package_route));
  }

 private:
  void serve() {
    namespace http = boost::beast::http;
    while (!stop_) {
      boost::asio::ip::tcp::socket socket(io_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec || stop_) continue;
      boost::beast::flat_buffer buffer;
      http::request<http::string_body> req;
      http::read(socket, buffer, req, ec);
      if (ec) continue;
      Route route{.status = 404, .body = "missing"};
      {
        std::lock_guard lock(mutex_);
        const std::string target(req.target());
        ++hits_[target];
        if (auto it = routes_.find(target); it != routes_.end()) route = it->second;
      }
      http::response<http::string_body> res{static_cast<http::status>(route.status), 11};
      res.keep_alive(false);
      if (route.piece == 0 && route.size_header) {
        res.body() = route.body;
        res.prepare_payload();
        http::write(socket, res, ec);
        continue;
      }
      if (route.size_header) {
        res.content_length(route.body.size());
      } else {
        res.chunked(true);
      }
      http::response_serializer<http::string_body> head(res);
      http::write_header(socket, head, ec);
      const std::size_t piece = route.piece == 0 ? route.body.size() : route.piece;
      for (std::size_t at = 0; at < route.body.size() && !ec; at += piece) {
        const std::string_view part = std::string_view(route.body).substr(at, piece);
        if (route.size_header) {
          boost::asio::write(socket, boost::asio::buffer(part.data(), part.size()), ec);
        } else {
          boost::asio::write(socket,
                             http::make_chunk(boost::asio::buffer(part.data(), part.size())), ec);
        }
        if (route.pause.count() > 0) std::this_thread::sleep_for(route.pause);
      }
      if (!route.size_header && !ec) boost::asio::write(socket, http::make_chunk_last(), ec);
    }
  }

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::map<std::string, int> hits_;
  std::thread thread_;
};

// A port with nothing listening on it.
inline std::uint16_t closed_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

}  // namespace korvane::testing
