// Registration of the vault service on the dispatcher (the setup hook's part).
#include <sodium.h>

#include "platform/bridge/dispatcher.h"
#include "platform/folders/folders.h"
#include "platform/services/host_environment.h"
#include "platform/services/vault/vault_service.h"

namespace corvalinde {

// Member function pointers let one loop register all the operations; a new operation needs a row
// here, with the name the page uses after "plugin:vault|".
void VaultService::Register(Dispatcher& dispatcher, std::shared_ptr<VaultService> service) {
  using Op = Reply (VaultService::*)(const Call&);
  const std::pair<const char*, Op> ops[] = {
      {"initialize", &VaultService::Initialize},
      {"load_client", &VaultService::LoadClient},
      {"create_client", &VaultService::CreateClient},
      {"get_store_record", &VaultService::GetStoreRecord},
      {"save_store_record", &VaultService::SaveStoreRecord},
      {"remove_store_record", &VaultService::RemoveStoreRecord},
      {"save", &VaultService::Save},
  };
  for (const auto& [name, op] : ops) {
    // Each handler holds its own shared_ptr, so the service lives as long as a handler does. op is
    // copied by an init-capture, as a plain capture of a structured binding is not portable.
    dispatcher.AddOperation(kVaultServiceKey, name, Runs::kTask,
                            [service, op = op](const Call& call) { return ((*service).*op)(call); });
  }
}

Status RegisterVaultService(Dispatcher& dispatcher, const HostEnvironment& env) {
  // A relative folder would make the salt's place depend on the working directory.
  if (env.local_data.empty() || !env.local_data.is_absolute()) {
    return Status::Error("could not resolve app local data path");
  }
  auto vault_file = folders::VaultFile();
  if (!vault_file.ok()) return Status::Error(vault_file.error());
  // sodium_init returns 1 when the library is already started, so only a negative result is a
  // failure and registering again is fine.
  if (sodium_init() < 0) return Status::Error("libsodium cannot start");
  auto service = std::make_shared<VaultService>(*vault_file, env.local_data);
  VaultService::Register(dispatcher, service);
  // The harness's "vault.reset" ({} -> null): the vault as a new run of the
  // program finds it, not opened yet.
  if (env.harness) {
    // Shares the one service with the operations, so the reset closes the very vault they use.
    dispatcher.AddHarnessControl("vault.reset", [service](const Call&) {
      service->Forget();
      return Reply::Json(nullptr);
    });
  }
  return Status::Ok();
}

}  // namespace corvalinde
