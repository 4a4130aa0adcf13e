/*
 * Binds a table of operation names to free functions, wrapping each in a closure that supplies the
 * host environment along with the call.
 */
#include "platform/services/fs/fs_service.h"

#include "platform/bridge/permissions.h"
#include "platform/services/fs/file_sizes.h"
#include "platform/services/fs/fs_operations.h"

namespace corvalinde {

void RegisterFsService(Dispatcher& dispatcher, const HostEnvironment& env) {
  using Operation = Reply (*)(const HostEnvironment&, const Call&);
  // The row name is what follows the bar in a command: "read_file" answers "plugin:fs|read_file".
  const std::pair<const char*, Operation> operations[] = {
      {"copy_file", fs_ops::CopyFile}, {"copy_files", fs_ops::CopyFiles}, {"create", fs_ops::Create},
      {"write", fs_ops::Write},
      {"exists", fs_ops::Exists},      {"mkdir", fs_ops::Mkdir},       {"read_dir", fs_ops::ReadDir},
      {"read_file", fs_ops::ReadFile}, {"remove", fs_ops::Remove},     {"rename", fs_ops::Rename},
      {"stat", fs_ops::Stat},          {"write_file", fs_ops::WriteFile},
      {"append_files", fs_ops::AppendFiles}, {"write_at", fs_ops::WriteAt}, {"sync", fs_ops::Sync},
      {"file_sizes", fs_ops::FileSizes}, {"open", fs_ops::Open}, {"read", fs_ops::Read}, {"seek", fs_ops::Seek},
  };
  for (const auto& [name, operation] : operations) {
    // The closure outlives this function, so it copies env; the init-capture is needed because
    // C++17 lambdas cannot capture a structured binding directly.
    dispatcher.AddOperation("fs", name, Runs::kTask,
                            [env, operation = operation](const Call& call) { return operation(env, call); });
  }
  if (env.harness && env.capability) {
    const Capability* capability = env.capability;
    // Holds a raw pointer, checked for null once above, so the capability must outlive any call to
    // this control.
    dispatcher.AddHarnessControl("fs.reset", [capability](const Call&) {
      capability->paths().ClearGrants();
      return Reply::Json(nullptr);
    });
  }
}

}  // namespace corvalinde
