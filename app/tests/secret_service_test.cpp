// The key store over a real Secret Service: this test program runs itself again on a
// private session bus with gnome-keyring unlocked, and the inner run saves, reads and
// deletes a key.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/process.hpp"
#include "settings/byok.hpp"
#include "store_fixture.hpp"

namespace {

TEST(SecretServiceInside, SaveReadDelete) {
  if (std::getenv("KORVANE_SECRET_BUS") == nullptr) GTEST_SKIP() << "runs on its own bus";
  const korvane::CredentialStore store{
      std::shared_ptr<korvane::KeyStore>(korvane::secret_service_key_store())};
  ASSERT_TRUE(korvane::write_byok_api_key(store, " work ", " sk-secret "));
  auto key = korvane::read_byok_api_key(store, "work");
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(key->value_or("<none>"), "sk-secret");
  ASSERT_TRUE(korvane::delete_credential(store, korvane::byok_credential_target("work")));
  EXPECT_EQ(korvane::read_byok_api_key(store, "work").value(), std::nullopt);
  // A missing entry counts as deleted.
  EXPECT_TRUE(korvane::delete_credential(store, korvane::byok_credential_target("work")));
}

TEST(SecretService, RealKeyStoreOnAPrivateBus) {
  if (std::getenv("KORVANE_SECRET_BUS") != nullptr) GTEST_SKIP();
  korvane::testing::TempDir home;
  korvane::ProcessLauncher launcher;
  korvane::ProcessSpec spec;
  spec.program = "dbus-run-session";
  spec.args = {"--", "sh", "-c",
               "echo -n test | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "
               "exec \"$0\" --gtest_filter=SecretServiceInside.*",
               "/proc/self/exe"};
  spec.args.back() = std::filesystem::read_symlink("/proc/self/exe").string();
  spec.env = {{"KORVANE_SECRET_BUS", "1"},
              {"HOME", home.path().string()},
              {"XDG_DATA_HOME", (home.path() / "share").string()},
              {"XDG_RUNTIME_DIR", home.path().string()}};
  auto child = launcher.spawn(spec);
  ASSERT_TRUE(child) << child.error();
  const auto status = child->wait();
  EXPECT_EQ(status.code, 0) << status.describe();
}

}  // namespace
