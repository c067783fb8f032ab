// Saving and removing the user's part files.
#include "kv-library/user_parts.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"
#include "kv-library/family.hpp"
#include "kv-library/names.hpp"

namespace kv_library {
namespace fs = std::filesystem;
namespace {

std::atomic<std::uint64_t> temporary_counter{0};

std::string errno_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

std::optional<std::string> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

// Closes the descriptor when it goes.
struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    const int f = fd;
    fd = -1;
    return f;
  }
};

std::optional<std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_text(errno);
    }
    if (n == 0) return "failed to write whole buffer";
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

// Creates the first free name of "{name}.json", "{name}-2.json", ... in the
// folder exclusively, so no other save can take it; answers its path.
std::expected<fs::path, std::string> reserve_new_file(const fs::path& folder,
                                                      const std::string& name) {
  for (std::uint64_t n = 1;; ++n) {
    const fs::path candidate =
        folder / (n == 1 ? name + ".json" : name + "-" + std::to_string(n) + ".json");
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    if (errno != EEXIST) {
      return std::unexpected("Couldn't save " + candidate.string() + ": " + errno_text(errno));
    }
  }
}

std::string file_name_for(std::string_view id) {
  std::string name(id.starts_with("user:") ? id.substr(5) : id);
  std::replace(name.begin(), name.end(), ':', '-');
  return name;
}

}  // namespace

std::vector<fs::path> json_file_paths(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && name.substr(dot + 1) == "json") out.push_back(it->path());
  }
  return out;
}

UserPartIds user_part_file_ids(const fs::path& path) {
  UserPartIds out;
  const auto text = read_whole(path);
  if (!text) return out;
  auto value = kv_json::parse_json_value(*text);
  if (!value) return out;
  out.family = value->is_object() && value->object().contains("family");
  auto members = expand_family(std::move(*value));
  if (!members) return out;
  for (const FamilyMember& m : *members) {
    const kv_json::Value* id = m.document.find("id");
    if (id != nullptr && id->is_string()) out.ids.push_back(id->string());
  }
  return out;
}

std::vector<UserPartFile> user_part_files(const fs::path& library_folder) {
  std::vector<fs::path> paths = json_file_paths(library_folder / "parts");
  std::sort(paths.begin(), paths.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().string() < b.filename().string();
  });
  std::vector<UserPartFile> out;
  for (fs::path& p : paths) {
    UserPartIds ids = user_part_file_ids(p);
    out.push_back(UserPartFile{std::move(p), std::move(ids.ids), ids.family});
  }
  return out;
}

std::optional<std::string> write_atomic(const fs::path& target, std::string_view bytes) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string file = target.filename().string();
  const fs::path temporary = folder / ("." + file + "." + std::to_string(::getpid()) + "-" +
                                       std::to_string(temporary_counter.fetch_add(1)) + ".tmp");
  FileDescriptor f{::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
  if (f.fd < 0) return errno_text(errno);
  auto fail = [&](std::string error) {
    if (f.fd >= 0) ::close(f.release());
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return error;
  };
  if (auto error = write_all(f.fd, bytes)) return fail(std::move(*error));
  if (::fsync(f.fd) != 0) return fail(errno_text(errno));
  if (::close(f.release()) != 0) return fail(errno_text(errno));
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno_text(errno));
  return std::nullopt;
}

std::expected<std::string, std::string> user_part_text(const Part& part) {
  auto compact = kv_json::to_json_text_checked(part);
  if (!compact) return std::unexpected(std::move(compact.error()));
  auto value = kv_json::parse_json_value(*compact);
  if (!value) return std::unexpected(value.error().text());
  return kv_json::to_pretty(*value) + "\n";
}

std::expected<fs::path, std::string> save_user_part(const fs::path& library_folder,
                                                    const Part& part, const Library& library) {
  const std::string& id = part.id;
  if (auto e = check_part_id(id)) return std::unexpected(std::move(*e));
  if (id.starts_with("kicad:")) {
    return std::unexpected("`" + id +
                           "` is a KiCad or catalog id; save your own parts under `user:` ids.");
  }
  const LibraryPart* held = library.part(id);
  if ((held != nullptr && held->origin == ItemOrigin::curated) || library.block(id) != nullptr) {
    return std::unexpected(
        "`" + id + "` is already a curated part or a block; save yours as `user:" + id + "`.");
  }
  if (part.verification == Verification::verified) {
    return std::unexpected("Only the curated library has verified parts; save yours as `user`.");
  }
  if (auto built = check_part(part, LibraryLookups(library)); !built) {
    return std::unexpected("`" + id + "` doesn't check: " + built.error());
  }
  auto text = user_part_text(part);
  if (!text) return std::unexpected(std::move(text.error()));
  auto back = parse_part_json(*text);
  if (!back) return std::unexpected(back.error().text());
  if (!(*back == part)) {
    return std::unexpected("`" + id +
                           "` doesn't read back the same from JSON; please report this.");
  }

  const fs::path folder = library_folder / "parts";
  std::optional<fs::path> target;
  for (const UserPartFile& f : user_part_files(library_folder)) {
    if (std::find(f.ids.begin(), f.ids.end(), id) == f.ids.end()) continue;
    if (f.family) {
      return std::unexpected("`" + id + "` comes from the family file " + f.path.string() +
                             "; edit that file, or give your part another id.");
    }
    target = f.path;
    break;
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected("Couldn't make " + folder.string() + ": " + ec.message());
  bool reserved = false;
  if (!target) {
    auto fresh = reserve_new_file(folder, file_name_for(id));
    if (!fresh) return std::unexpected(std::move(fresh.error()));
    target = std::move(*fresh);
    reserved = true;
  }
  if (auto error = write_atomic(*target, *text)) {
    // The reserved name goes back: a failed save leaves the folder as it was.
    if (reserved) fs::remove(*target, ec);
    return std::unexpected("Couldn't save " + target->string() + ": " + *error);
  }
  return *target;
}

std::expected<fs::path, std::string> remove_user_part(const fs::path& library_folder,
                                                      std::string_view id) {
  for (const UserPartFile& f : user_part_files(library_folder)) {
    if (std::find(f.ids.begin(), f.ids.end(), id) == f.ids.end()) continue;
    if (f.family) {
      return std::unexpected("`" + std::string(id) + "` comes from the family file " +
                             f.path.string() + "; edit that file to remove it.");
    }
    std::error_code ec;
    if (!fs::remove(f.path, ec) || ec) {
      return std::unexpected("Couldn't remove " + f.path.string() + ": " +
                             (ec ? ec.message() : errno_text(ENOENT)));
    }
    return f.path;
  }
  return std::unexpected("Your library has no part `" + std::string(id) + "`.");
}

}  // namespace kv_library
