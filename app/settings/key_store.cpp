#include "settings/key_store.hpp"

#include "kv-model/text.hpp"

namespace korvane {

std::string byok_credential_target(std::string_view connection_name) {
  return "Brannox/BYOK/" + std::string(kv_model::trim_white_space(connection_name));
}

}  // namespace korvane
