// Registration of the account database commands.
#include "src/lib/account_db_commands.h"

#include "platform/bridge/args.h"
#include "platform/bridge/permissions.h"
#include "platform/bridge/scoped_path.h"
#include "src/lib/account_db_path.h"
#include "src/sync_schema/sync_schema.h"

namespace corvalinde {

namespace {

Reply Answer(const Result<std::string>& result) {
  return result.ok() ? Reply::Json(*result) : Reply::Error(result.error());
}

}  // namespace

void RegisterAccountDbCommands(Dispatcher& dispatcher, const HostEnvironment& env) {
  const std::filesystem::path app_data = env.app_data;
  dispatcher.AddCommand("ensure_account_db_dirs", Runs::kInline, [app_data](const Call& call) {
    auto relative = args::Text(call, "relativeDbPath");
    if (!relative.ok()) return Reply::Error(relative.error());
    // The account's own folders may come along, so that a binding makes them all in one call.
    std::vector<std::string> subfolders;
    if (call.args.contains("subfolders")) {
      auto listed = args::TextList(call, "subfolders");
      if (!listed.ok()) return Reply::Error(listed.error());
      subfolders = std::move(*listed);
    }
    return Answer(EnsureAccountDbDirs(app_data, *relative, subfolders));
  });
  const Capability* capability = env.capability;
  dispatcher.AddCommand("repair_sync_cloud_schema", Runs::kTask, [app_data, capability](const Call& call) {
    auto relative = args::Text(call, "relativeDbPath");
    if (!relative.ok()) return Reply::Error(relative.error());
    // SQLite opens the file as a database: inside the scope, never a companion file.
    auto path = ResolveAccountDbPath(app_data, *relative);
    if (!path.ok()) return Reply::Error(path.error());
    if (capability == nullptr || !ResolveInScope(capability->paths(), *path, Judge::kDatabase)) {
      return Reply::Error("forbidden path: " + *relative);
    }
    return Answer(sync_schema::RunSchemaRepair(app_data, *relative));
  });
}

}  // namespace corvalinde
