// Library snapshots of a project: content-addressed files in "library", the revision's
// "library.ref", and one shared holder per project with its current revision's snapshot.
#include <set>
#include <system_error>

#include "kv-library/snapshot.hpp"
#include "kv-model/text.hpp"
#include "platform/os_error.hpp"
#include "store/files.hpp"
#include "store/project_store.hpp"

namespace korvane {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t SNAPSHOT_CAP = 67'108'864;

// The digest named by a "library.ref" text: surrounding white space and either case are
// accepted; the answer is lower case, since file names compare exactly.
std::optional<std::string> reference_digest(std::string_view text) {
  const std::string_view trimmed = kv_model::trim_white_space(text);
  if (trimmed.size() != 64) return std::nullopt;
  std::string digest;
  for (char c : trimmed) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    digest.push_back(c);
  }
  return digest;
}

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = kv_model::decode_utf8(text, i);
    // A replacement character that was not written as one marks a broken sequence.
    if (c.code == 0xFFFD && text.substr(i, c.size) != "\xEF\xBF\xBD") return false;
    i += c.size;
  }
  return true;
}

// The library's record behind the store's handle; its text is written when stored.
class LibrarySnapshot final : public Snapshot {
 public:
  explicit LibrarySnapshot(kv_library::Snapshot items) : items_(std::move(items)) {}
  std::string to_json() const override { return items_.to_json(); }
  const kv_library::Snapshot* items() const override { return &items_; }

 private:
  kv_library::Snapshot items_;
};

}  // namespace

SharedSnapshot make_snapshot(kv_library::Snapshot items) {
  return std::make_shared<const LibrarySnapshot>(std::move(items));
}

SharedSnapshot read_snapshot(std::string_view bytes) {
  auto items = kv_library::read_snapshot(bytes);
  if (!items) return nullptr;
  return make_snapshot(std::move(*items));
}

bool SnapshotHolder::holds(const std::optional<std::string>& revision) const {
  std::lock_guard lock(mutex_);
  return loaded_ && revision_ == revision;
}

void SnapshotHolder::set(std::optional<std::string> revision, SharedSnapshot snapshot) {
  std::lock_guard lock(mutex_);
  loaded_ = true;
  revision_ = std::move(revision);
  snapshot_ = std::move(snapshot);
}

bool SnapshotHolder::loaded() const {
  std::lock_guard lock(mutex_);
  return loaded_;
}

SharedSnapshot SnapshotHolder::snapshot() const {
  std::lock_guard lock(mutex_);
  return snapshot_;
}

std::expected<std::string, std::string> ProjectStore::store_snapshot(
    std::string_view id, const SharedSnapshot& snapshot) {
  auto library = project_library_dir(root_, id);
  if (!library) return std::unexpected(std::move(library.error()));
  const fs::path& folder = *library;
  std::optional<std::string> digest;
  {
    std::lock_guard lock(memo_mutex_);
    if (memo_snapshot_ == snapshot) digest = memo_digest_;
  }
  std::error_code ec;
  if (digest && fs::exists(folder / (*digest + ".json"), ec)) return *digest;
  const std::string bytes = snapshot->to_json();
  digest = kv_library::sha256_hex(bytes);
  const fs::path file = folder / (*digest + ".json");
  if (!fs::exists(file, ec)) {
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(os_error_text(ec.value()));
    if (auto w = write_file_atomic(file, bytes, Links::refuse); !w)
      return std::unexpected(w.error());
  }
  {
    std::lock_guard lock(memo_mutex_);
    memo_snapshot_ = snapshot;
    memo_digest_ = *digest;
  }
  return *digest;
}

SharedSnapshot ProjectStore::read_revision_snapshot(std::string_view id,
                                                    std::string_view revision) const {
  auto dir = revision_dir(root_, id, revision);
  if (!dir) return nullptr;
  auto reference = read_file_capped(*dir / "library.ref", SNAPSHOT_CAP, Links::refuse);
  if (!reference) return nullptr;
  auto digest = reference_digest(*reference);
  if (!digest) return nullptr;
  auto library = project_library_dir(root_, id);
  if (!library) return nullptr;
  auto bytes = read_file_capped(*library / (*digest + ".json"), SNAPSHOT_CAP, Links::refuse);
  if (!bytes || !valid_utf8(*bytes)) return nullptr;
  return read_snapshot_(*bytes);
}

void ProjectStore::collect_unused_snapshots(const Project& project) const {
  auto library = project_library_dir(root_, project.id);
  if (!library) return;
  std::error_code ec;
  fs::directory_iterator it(*library, ec);
  if (ec) return;
  std::set<std::string, std::less<>> referenced;
  for (const std::string& revision : project.revisions) {
    auto rdir = revision_dir(root_, project.id, revision);
    if (!rdir) continue;
    auto reference = read_file_capped(*rdir / "library.ref", SNAPSHOT_CAP, Links::refuse);
    if (!reference) continue;
    if (auto digest = reference_digest(*reference)) {
      referenced.insert(std::move(*digest));
    } else {
      referenced.insert(std::string(kv_model::trim_white_space(*reference)));
    }
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const std::string name = it->path().filename().string();
    if (!valid_utf8(name) || name.size() < 5 || !name.ends_with(".json")) continue;
    if (referenced.contains(std::string_view(name).substr(0, name.size() - 5))) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

std::expected<void, std::string> ProjectStore::set_current_snapshot(
    const Project& project, const SharedSnapshot& snapshot) {
  auto current = project.current_revision();
  if (!current) return std::unexpected(std::string(NO_REVISION_YET));
  auto digest = store_snapshot(project.id, snapshot);
  if (!digest) return std::unexpected(std::move(digest.error()));
  auto dir = revision_dir(root_, project.id, *current);
  if (!dir) return std::unexpected(std::move(dir.error()));
  if (auto w = write_file_atomic(*dir / "library.ref", *digest, Links::refuse); !w) return w;
  refresh_snapshot_holder(project, &snapshot);
  return {};
}

SharedSnapshotHolder ProjectStore::find_holder(std::string_view id) {
  std::lock_guard lock(holders_mutex_);
  auto it = holders_.find(id);
  return it == holders_.end() ? nullptr : it->second;
}

SharedSnapshotHolder ProjectStore::project_snapshot_holder(std::string_view id) {
  SharedSnapshotHolder holder;
  {
    std::lock_guard lock(holders_mutex_);
    auto& slot = holders_[std::string(id)];
    if (!slot) slot = std::make_shared<SnapshotHolder>();
    holder = slot;
  }
  auto project = read_project(id);
  if (project) sync_snapshot_holder(*holder, *project);
  return holder;
}

void ProjectStore::sync_snapshot_holder(SnapshotHolder& holder, const Project& project) const {
  const std::optional<std::string> current = project.current_revision();
  if (holder.holds(current)) return;
  holder.set(current, current ? read_revision_snapshot(project.id, *current) : nullptr);
}

void ProjectStore::refresh_snapshot_holder(const Project& project, const SharedSnapshot* snapshot) {
  SharedSnapshotHolder holder = find_holder(project.id);
  if (!holder) return;
  if (snapshot != nullptr) {
    holder->set(project.current_revision(), *snapshot);
  } else {
    sync_snapshot_holder(*holder, project);
  }
}

}  // namespace korvane
