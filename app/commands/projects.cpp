// The project commands: list, create, open, rename, duplicate, delete and reveal a
// project, step through its history, and store and read revision thumbnails.

#include "commands/projects.hpp"

#include <stdexcept>

#include "desktop/desktop.hpp"
#include "desktop/projects.hpp"
#include "platform/runtime.hpp"
#include "shell/app.hpp"

namespace korvane {

namespace {

#define TRY_ARG(name, expr) \
  auto name = (expr);       \
  if (!name) return std::unexpected(std::move(name.error()))

template <class T>
Outcome reply(std::expected<T, std::string> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return answer_value(*result);
}

Outcome list_projects_body(Call& call) {
  TRY_ARG(state, call.state<Desktop>("state"));
  return reply(list_projects(**state));
}

Outcome create_project_body(Call& call) {
  TRY_ARG(state, call.state<Desktop>("state"));
  return reply(create_project(**state));
}

Outcome open_project_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(state, call.state<Desktop>("state"));
  return reply(open_project(**state, *id));
}

Outcome rename_project_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(name, call.text("name"));
  TRY_ARG(state, call.state<Desktop>("state"));
  return reply(rename_project(**state, *id, *name));
}

Outcome duplicate_project_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(state, call.state<Desktop>("state"));
  return reply(duplicate_project(**state, *id));
}

Outcome delete_project_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(state, call.state<Desktop>("state"));
  return reply(delete_project(**state, *id));
}

Outcome reveal_project_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(state, call.state<Desktop>("state"));
  if (auto shown = reveal_project(**state, *id); !shown) {
    return std::unexpected(std::move(shown.error()));
  }
  return answer_null();
}

Outcome history_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(epoch, call.u64("epoch"));
  TRY_ARG(delta, call.i32("delta"));
  TRY_ARG(state, call.state<Desktop>("state"));
  return reply(history(**state, *id, *epoch, *delta));
}

// Request header values are visible ASCII (spaces and tabs allowed), as HTTP reads them.
const std::string* visible_header(const Payload& payload, std::string_view name) {
  for (const Header& header : payload.headers) {
    if (header.name != name) continue;
    for (char c : header.value) {
      const auto b = static_cast<unsigned char>(c);
      if (!(b == '\t' || (b >= 0x20 && b <= 0x7e))) return nullptr;
    }
    return &header.value;
  }
  return nullptr;
}

Outcome save_thumbnail_body(Call& call) {
  const Payload& payload = call.raw();
  if (payload.kind != Payload::Kind::bytes) {
    return std::unexpected(std::string("Send the thumbnail as PNG bytes."));
  }
  if (auto checked = check_thumbnail(payload.body); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  std::string ids[2];
  const std::string_view names[2] = {"thumbnail-project", "thumbnail-revision"};
  for (int i = 0; i < 2; ++i) {
    const std::string* value = visible_header(payload, names[i]);
    if (value == nullptr)
      return std::unexpected("The request has no " + std::string(names[i]) + ".");
    ids[i] = *value;
  }
  TRY_ARG(state, call.state<Desktop>("state"));
  StoreLock store(**state);
  return reply(store->store_thumbnail(ids[0], ids[1], payload.body));
}

Outcome read_thumbnail_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(state, call.state<Desktop>("state"));
  auto bytes = read_thumbnail(**state, *id);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return answer_bytes(std::move(*bytes));
}

#undef TRY_ARG

// Every body here is synchronous: it runs to its end on the runtime's worker.
template <Outcome (*Body)(Call&)>
Task<Outcome> run_sync(Call& call) {
  co_return Body(call);
}

// A body that may expand a circuit or load the library runs on the blocking pool, so a
// quick command is never held up behind it.
template <Outcome (*Body)(Call&)>
Task<Outcome> run_blocking(Call& call) {
  auto handle = call.app()->runtime().spawn_blocking([&call] { return Body(call); });
  auto done = co_await handle.join();
  // A failure is the command's own, as when the body ran on the worker.
  if (!done) throw std::runtime_error(done.error().message.value_or(std::string()));
  co_return std::move(*done);
}

}  // namespace

void register_project_commands(Dispatcher& dispatcher) {
  dispatcher.register_task("list_projects", &run_sync<list_projects_body>);
  dispatcher.register_task("create_project", &run_sync<create_project_body>);
  dispatcher.register_task("open_project", &run_blocking<open_project_body>);
  dispatcher.register_task("rename_project", &run_sync<rename_project_body>);
  dispatcher.register_task("duplicate_project", &run_sync<duplicate_project_body>);
  dispatcher.register_task("delete_project", &run_sync<delete_project_body>);
  dispatcher.register_task("reveal_project", &run_sync<reveal_project_body>);
  dispatcher.register_task("history", &run_blocking<history_body>);
  dispatcher.register_task("save_thumbnail", &run_sync<save_thumbnail_body>);
  dispatcher.register_task("read_thumbnail", &run_sync<read_thumbnail_body>);
}

}  // namespace korvane
