// Download and verification of a 50 MB update package from a loopback feed through the
// updater, against a plain libcurl download of the same bytes followed by OpenSSL's
// Ed25519 check of their BLAKE2b-512 digest, in the same run; and the updater with and
// without its throttled progress events.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <random>
#include <string>

#include "update_fixture.hpp"
#include "updates/install.hpp"
#include "updates/updates.hpp"

namespace kt = korvane::testing;
using namespace korvane::updates;

namespace {

struct World {
  kt::FakeFeed feed;
  kt::SigningKey key = kt::throwaway_key();
  std::string package;
  UpdateHandle release;
  korvane::AppConfig config = korvane::build_app_config();

  World() {
    // Stored, incompressible bytes: the size a real package of the program has.
    std::mt19937_64 random(7);
    package.resize(50u << 20);
    for (std::size_t i = 0; i + 8 <= package.size(); i += 8) {
      const std::uint64_t v = random();
      std::memcpy(package.data() + i, &v, 8);
    }
    const std::string signature = kt::sign_for(package, "9.0.0", key);
    feed.publish("9.0.0", package, signature, kt::Route{.piece = 1 << 16});
    config.updater->endpoints = {feed.url("/latest.json")};
    config.updater->public_key = key.public_base64;
    release.version = "9.0.0";
    release.url = feed.url("/pkg");
    release.signature = signature;
  }
};

World& world() {
  static World w;
  return w;
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

void BM_PlainCurlAndEd25519(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    std::string body;
    body.reserve(w.package.size());
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, w.release.url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("download failed");
    curl_easy_cleanup(curl);
    unsigned char digest[64];
    unsigned int n = 0;
    EVP_Digest(body.data(), body.size(), digest, &n, EVP_blake2b512(), nullptr);
    auto signature = read_signature(w.release.signature);
    auto key = read_public_key(w.key.public_base64);
    EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->key.data(), 32);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey);
    if (EVP_DigestVerify(ctx, signature->signature.data(), 64, digest, n) != 1) {
      state.SkipWithError("not verified");
    }
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    benchmark::DoNotOptimize(body.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * w.package.size()));
}

void updater_download(benchmark::State& state, bool progress) {
  World& w = world();
  auto updater = Updater::build(w.config);
  std::size_t events = 0;
  for (auto _ : state) {
    ProgressThrottle throttle([] { return std::chrono::steady_clock::now(); });
    kv_http::PieceCallback on_piece;
    if (progress) {
      on_piece = [&](std::size_t length, std::optional<std::uint64_t> total) {
        if (auto payload = throttle.piece(length, total)) {
          ++events;
          benchmark::DoNotOptimize(payload->data());
        }
      };
    }
    auto bytes = updater->download(w.release, on_piece);
    if (!bytes) state.SkipWithError(bytes.error().text.c_str());
    benchmark::DoNotOptimize(bytes->data());
  }
  state.counters["events"] =
      benchmark::Counter(static_cast<double>(events), benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * w.package.size()));
}

void BM_UpdaterDownload(benchmark::State& state) {
  updater_download(state, true);
}
void BM_UpdaterDownloadWithoutProgress(benchmark::State& state) {
  updater_download(state, false);
}

// The progress handling alone for one 50 MB download in libcurl's 16 KiB pieces, timed
// apart from the transfer whose noise would hide it.
void BM_ProgressOf50MBDownload(benchmark::State& state) {
  const std::size_t size = 50u << 20, piece = 16u << 10;
  std::size_t events = 0;
  for (auto _ : state) {
    ProgressThrottle throttle([] { return std::chrono::steady_clock::now(); });
    for (std::size_t at = 0; at < size; at += piece) {
      if (auto payload = throttle.piece(piece, size)) {
        ++events;
        benchmark::DoNotOptimize(payload->data());
      }
    }
    benchmark::DoNotOptimize(throttle.last(size, size));
  }
  state.counters["events"] =
      benchmark::Counter(static_cast<double>(events), benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK(BM_ProgressOf50MBDownload)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainCurlAndEd25519)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_UpdaterDownload)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_UpdaterDownloadWithoutProgress)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
