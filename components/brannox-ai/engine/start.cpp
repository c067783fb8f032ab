#include "brannox-ai/engine/start.hpp"

#include <sys/random.h>

#include <array>
#include <cstdint>

#include "brannox-ai/providers/setup.hpp"
#include "brannox-ai/session/session.hpp"

namespace brannox_ai::engine {

std::string new_session_id() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += HEX[bytes[i] >> 4];
    out += HEX[bytes[i] & 0x0F];
  }
  return out;
}

void Engine::warm_up(const std::filesystem::path& folder) {
  auto c = client();
  if (!c) return;
  auto servers = disabled_mcp_servers(folder);
  if (!servers) return;
  session::SessionRequest request;
  request.session_id = new_session_id();
  request.client_name = config_.client_name;
  request.working_folder = folder;
  request.disabled_mcp_servers = std::move(*servers);
  request.streaming = true;
  providers::LocalConnection connection;
  connection.server = providers::LocalServer::custom;
  connection.base_url = std::string(WARM_UP_ADDRESS);
  connection.model = std::string(WARM_UP_MODEL);
  const providers::ProviderSetup setup = providers::local_setup(connection);
  const kv_json::Value id = session::session_id_params(request.session_id);
  auto created = c->call_within("session.create", session::create_session_config(request, setup), limits_.warm_up_create);
  if (created && *created) (void)c->call_within("session.detach", id, limits_.warm_up_detach);
  // Deleted whatever the creation did, a time-out included: the program may have
  // made it all the same.
  (void)c->call_within("session.delete", id, limits_.warm_up_delete);
}

void start_engine(Engine& engine, const providers::AiProvider& provider, const std::filesystem::path& data_dir,
                  const account::AccountClient* account) {
  if (std::holds_alternative<providers::CopilotProvider>(provider)) {
    if (!engine.status().signed_in) return;
  } else if (std::holds_alternative<providers::BrannoxProvider>(provider)) {
    if (account == nullptr) return;
    auto stored = account->stored_account();
    if (!stored || !*stored) return;
  }
  const std::filesystem::path folder = data_dir / AGENT_WORK_FOLDER;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return;
  engine.warm_up(folder);
}

}  // namespace brannox_ai::engine
