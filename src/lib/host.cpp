// Assembly of the host: services in their registration order, then commands.
#include "src/lib/host.h"

#include <sodium.h>

#include <thread>

#include "platform/folders/folders.h"
#include "src/lib/account_db_commands.h"

namespace corvalinde {

Result<std::unique_ptr<Host>> BuildHost(bool harness) {
  using R = Result<std::unique_ptr<Host>>;
  if (sodium_init() < 0) return R::Error("libsodium could not be initialised");
  auto app_data = folders::AppData();
  if (!app_data.ok()) return R::Error(app_data.error());
  auto local_data = folders::LocalData();
  if (!local_data.ok()) return R::Error("could not resolve app local data path");

  auto host = std::make_unique<Host>();
  host->env.app_data = *app_data;
  host->env.local_data = *local_data;
  host->env.harness = harness;
  host->capability = main_window_capability(*app_data);
  host->env.capability = host->capability.get();
  host->pool = std::make_unique<WorkerPool>(std::max(4u, std::thread::hardware_concurrency()));
  host->dispatcher = std::make_unique<Dispatcher>(*host->pool, host->capability.get());
  RegisterAccountDbCommands(*host->dispatcher, host->env);
  return host;
}

Status setup_app(Host& host) { return Status::Ok(); }

}  // namespace corvalinde
