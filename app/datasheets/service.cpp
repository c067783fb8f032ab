#include "datasheets/service.hpp"

namespace korvane::datasheets {

std::shared_ptr<DatasheetService> make_datasheet_service(Worker worker, JobRunner run,
                                                         std::shared_ptr<Fetcher> fetcher,
                                                         std::filesystem::path cache_dir) {
  auto service = std::make_shared<DatasheetService>();
  service->worker = std::move(worker);
  service->run = std::move(run);
  service->fetcher = std::move(fetcher);
  service->cache_dir = std::move(cache_dir);
  return service;
}

}  // namespace korvane::datasheets
