// Any bytes, decoded as UTF-8 with invalid bytes replaced, as the route import reads a
// file: the nested-list reader and the session reader answer a tree or a message and
// never crash, however deep the lists nest. Where the reader refuses a deep file it says
// so with the nesting message. The same text taken as a name, cleaned and quoted as the
// design writer writes names, reads back as one atom equal to the cleaned name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kv-model/text.hpp"
#include "kv-specctra/names.hpp"
#include "kv-specctra/routes.hpp"
#include "kv-specctra/sexpr.hpp"

namespace {

void check_name_round_trip(std::string_view raw) {
  const std::string cleaned = kv_specctra::clean_name(raw);
  for (const std::string& token :
       {kv_specctra::quote_token(cleaned), kv_specctra::quote_pin(cleaned)}) {
    const std::string file =
        "(pcb (parser (string_quote \")) (net " + token + "))";
    auto tree = kv_specctra::parse_specctra_sexpr(file);
    if (!tree) std::abort();
    const auto net = tree->root().find("net");
    if (!net || net->size() != 2 || !net->item(1).is_atom()) std::abort();
    if (net->item(1).text() != cleaned) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text =
      kv_model::lossy_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  auto tree = kv_specctra::parse_specctra_sexpr(text);
  if (tree && !tree->root().is_list()) std::abort();
  // A text that opens more lists than the bound before anything else is refused for it.
  if (text.starts_with(std::string(kv_specctra::MAX_LIST_DEPTH + 1, '(')) &&
      (tree || tree.error() != "line 1: the lists nest more than 1000 deep")) {
    std::abort();
  }
  auto routes = kv_specctra::read_specctra_session(text);
  if (routes) {
    for (const auto& wire : routes->wires) {
      if (wire.points.empty()) std::abort();
      for (const auto& p : wire.points) {
        if (p.x > kv_specctra::FAR_OFF_NM || p.x < -kv_specctra::FAR_OFF_NM ||
            p.y > kv_specctra::FAR_OFF_NM || p.y < -kv_specctra::FAR_OFF_NM) {
          std::abort();
        }
      }
    }
  } else if (tree && routes.error().empty()) {
    std::abort();
  }
  if (size <= 256) check_name_round_trip(text);
  return 0;
}
