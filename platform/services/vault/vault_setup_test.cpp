/*
 * Runs the vault through the real registration and dispatcher: it grants the operations, registers
 * the service, and then initializes, stores, reads and saves by command name, checking that the
 * files land in the folders the environment gave.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "platform/bridge/dispatcher.h"
#include "platform/bridge/permissions.h"
#include "platform/services/host_environment.h"
#include "platform/services/vault/vault_service.h"

namespace corvalinde {
namespace {

namespace fs = std::filesystem;

TEST(VaultSetupTest, RegisteredOperationsWorkThroughTheDispatcher) {
  std::string tmpl = (fs::temp_directory_path() / "cv-vsetup-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path root = tmpl;
  // Must be set before registration, because the vault file's path is resolved there and then
  // fixed in the service.
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  fs::create_directories(root / "data");

  std::vector<PlatformGrant> grants;
  for (const char* op : {"initialize", "create_client", "get_store_record", "save_store_record", "save"}) {
    grants.push_back({std::string("plugin:vault|") + op, {}});
  }
  // Declared before the dispatcher, which receives its address, so that it is destroyed after it.
  Capability capability(grants, {root / "data"});
  Dispatcher dispatcher{&capability};
  HostEnvironment env;
  env.local_data = root / "state" / "fr.corvalinde.desktop";
  // An environment without a local folder is refused before an operation is added, so registering
  // on the same dispatcher afterwards starts clean.
  EXPECT_EQ(RegisterVaultService(dispatcher, HostEnvironment{}).error(), "could not resolve app local data path");
  ASSERT_TRUE(RegisterVaultService(dispatcher, env).ok());

  // The reply comes through a callback, so the lambda waits on a future. That wait keeps the calls
  // in order and keeps `answer` alive until the callback has set it.
  auto call = [&](const std::string& op, json args) {
    std::promise<Reply> answer;
    Call c;
    c.command = "plugin:vault|" + op;
    c.window_label = "main";
    c.from_app_origin = true;
    c.args = std::move(args);
    dispatcher.Handle(std::move(c), [&answer](Reply r) { answer.set_value(std::move(r)); });
    Reply r = answer.get_future().get();
    return (r.ok() ? "ok " : "error ") + r.body;
  };
  const std::string vault_file = (root / "data").string() + "/fr.corvalinde.desktopvault.hold";
  EXPECT_EQ(call("initialize", {{"snapshotPath", vault_file}, {"password", "p"}}), "ok null");
  EXPECT_EQ(call("create_client", {{"client", "c"}}), "ok null");
  EXPECT_EQ(call("save_store_record", {{"client", "c"}, {"key", "k"}, {"value", {1, 2}}}), "ok null");
  EXPECT_EQ(call("get_store_record", {{"client", "c"}, {"key", "k"}}), "ok [1,2]");
  EXPECT_EQ(call("save", json::object()), "ok null");
  EXPECT_TRUE(fs::exists(vault_file));
  EXPECT_TRUE(fs::exists(env.local_data / "salt.txt"));
  unsetenv("XDG_DATA_HOME");
  fs::remove_all(root);
}

}  // namespace
}  // namespace corvalinde
