#include "kv-fab/workers.hpp"

#include <pthread.h>

#include <cstring>
#include <memory>
#include <string>

namespace kv_fab {
namespace {

struct Start {
  const std::function<void(std::size_t)>* body;
  std::size_t index;
};

void* thread_main(void* arg) {
  const std::unique_ptr<Start> start(static_cast<Start*>(arg));
  // The bodies run_scoped hands over catch everything themselves; this keeps
  // any other body from ending the process on its way out of the thread.
  try {
    (*start->body)(start->index);
  } catch (...) {
  }
  return nullptr;
}

}  // namespace

void run_threads(std::size_t count, const std::function<void(std::size_t)>& body) {
  std::vector<pthread_t> threads;
  threads.reserve(count);
  int failure = 0;
  pthread_attr_t attr;
  failure = pthread_attr_init(&attr);
  if (failure == 0) {
    failure = pthread_attr_setstacksize(&attr, WORKER_STACK_BYTES);
    for (std::size_t i = 0; failure == 0 && i < count; ++i) {
      auto start = std::make_unique<Start>(Start{&body, i});
      pthread_t thread;
      failure = pthread_create(&thread, &attr, &thread_main, start.get());
      if (failure == 0) {
        start.release();  // the thread owns it now
        threads.push_back(thread);
      }
    }
    pthread_attr_destroy(&attr);
  }
  for (const pthread_t thread : threads) pthread_join(thread, nullptr);
  if (failure != 0) throw std::runtime_error("failed to spawn thread: " + std::string(std::strerror(failure)));
}

}  // namespace kv_fab
