#include "boardedit/file_dialog.hpp"

#include <cstdlib>

namespace korvane::boardedit {

namespace {

constexpr std::string_view KIND_WORDS[] = {"open", "open-many", "save", "folder"};

std::string filter_text(const DialogFilter& filter, std::string_view between) {
  std::string out = filter.name + std::string(between);
  for (std::size_t i = 0; i < filter.extensions.size(); ++i) {
    if (i > 0) out += ' ';
    out += "*." + filter.extensions[i];
  }
  return out;
}

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

std::optional<ProcessSpec> dialog_spec(const DialogRequest& request) {
  ProcessSpec spec;
  spec.in = Stdio::null;
  spec.out = Stdio::pipe;
  spec.err = Stdio::pipe;
  const char* named = std::getenv("KORVANE_DIALOG");
  if (named != nullptr && *named != '\0') {
    const std::filesystem::path program(named);
    if (!program.is_absolute()) return std::nullopt;
    spec.program = program;
    spec.args = {std::string(KIND_WORDS[static_cast<int>(request.kind)]), request.title,
                 request.default_name};
    for (const auto& filter : request.filters) spec.args.push_back(filter_text(filter, "|"));
    return spec;
  }
  if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) return std::nullopt;
  spec.program = "zenity";
  spec.args = {"--file-selection", "--title=" + request.title};
  switch (request.kind) {
    case DialogKind::open: break;
    case DialogKind::open_many:
      spec.args.insert(spec.args.end(), {"--multiple", "--separator=\n"});
      break;
    case DialogKind::save: spec.args.emplace_back("--save"); break;
    case DialogKind::folder: spec.args.emplace_back("--directory"); break;
  }
  if (!request.default_name.empty()) spec.args.push_back("--filename=" + request.default_name);
  for (const auto& filter : request.filters)
    spec.args.push_back("--file-filter=" + filter_text(filter, " | "));
  return spec;
}

std::expected<std::optional<std::vector<std::string>>, std::string> run_file_dialog(
    ProcessLauncher& launcher, const DialogRequest& request) {
  auto spec = dialog_spec(request);
  if (!spec) return std::unexpected(std::string(NO_FILE_DIALOG));
  RunOptions options;
  options.output_limit = std::size_t{1} << 20;
  auto ran = run_process(launcher, std::move(*spec), options);
  if (!ran) return std::unexpected("Korvane couldn't show the file dialog (" + ran.error() + ").");
  std::vector<std::string> paths;
  for (std::size_t at = 0; at < ran->out.size();) {
    auto end = ran->out.find('\n', at);
    if (end == std::string::npos) end = ran->out.size();
    std::string line = ran->out.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) paths.push_back(std::move(line));
    at = end + 1;
  }
  const ExitStatus& status = ran->finished.status;
  if (ran->finished.end == RunEnd::exited && paths.empty() &&
      (status.success() || status.code == 1))
    return std::optional<std::vector<std::string>>();
  if (ran->finished.end != RunEnd::exited || !status.success())
    return std::unexpected("The file dialog stopped unexpectedly (" + status.describe() + ").");
  if (request.kind != DialogKind::open_many) paths.resize(1);
  return std::optional<std::vector<std::string>>(std::move(paths));
}

}  // namespace korvane::boardedit
