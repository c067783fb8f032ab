#pragma once

// The datasheet service: made once at start-up and shared by every datasheet operation.
// Only its locked tables change afterwards.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "datasheets/worker.hpp"
#include "platform/async_sync.hpp"

namespace korvane::datasheets {

struct Fetcher;

struct DatasheetService {
  static constexpr std::string_view TYPE_NAME = "DatasheetService";
  Worker worker;
  std::filesystem::path cache_dir;  // the data folder's "cache/datasheets"
  std::uint64_t max_download_bytes = 50'000'000;
  std::uint64_t max_redirects = 5;
  std::uint64_t cache_budget_bytes = 2'000'000'000;
  std::chrono::seconds fetch_limit{30};
  std::chrono::seconds host_interval{1};
  std::chrono::seconds kept_for{7'776'000};
  std::shared_ptr<Fetcher> fetcher;
  // How jobs reach a child; run_job over the application's runtime and launcher.
  JobRunner run;

  // One lock per PDF path (the exact path text), so one PDF is read by one child at a
  // time; entries are made on first use and kept.
  std::mutex text_locks_mutex;
  std::unordered_map<std::string, AsyncMutex> text_locks;
  // One lock per fetch-cache path, held across a link's download and the writing of its
  // copy, so a second open of the same link waits and finds the fresh copy.
  std::mutex fetch_locks_mutex;
  std::unordered_map<std::string, AsyncMutex> fetch_locks;
};

std::shared_ptr<DatasheetService> make_datasheet_service(Worker worker, JobRunner run,
                                                         std::shared_ptr<Fetcher> fetcher,
                                                         std::filesystem::path cache_dir);

}  // namespace korvane::datasheets
