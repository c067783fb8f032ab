// A transport that answers from a queue and keeps every request it was sent, so the
// provider tests read the exact requests their calls make.
#pragma once

#include <deque>
#include <expected>
#include <vector>

#include "kv-catalog/net.hpp"

namespace kv_catalog::testing {

class ScriptedTransport final : public HttpTransport {
 public:
  mutable std::deque<HttpResponse> answers;
  mutable std::vector<HttpRequest> sent;
  std::expected<HttpResponse, HttpFailure> send(HttpRequest request, const Cancel&) const override {
    sent.push_back(std::move(request));
    HttpResponse next = std::move(answers.front());
    answers.pop_front();
    return next;
  }
};

}  // namespace kv_catalog::testing
