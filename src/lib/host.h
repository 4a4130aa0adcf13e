// The host: worker pool, permission set, dispatcher with every platform
// service and the program's own commands, shared by the window program and
// the harness.
//
//   auto host = BuildHost(/*harness=*/false);
//   if (!host.ok()) Fatal(host.error());
//   (*host)->dispatcher->Handle(call, respond);
#pragma once

#include <memory>

#include "platform/bridge/dispatcher.h"
#include "platform/bridge/permissions.h"
#include "platform/common/result.h"
#include "platform/services/host_environment.h"

namespace corvalinde {

struct Host {
  HostEnvironment env;
  std::unique_ptr<Capability> capability;
  // Its worker threads are joined when it is destroyed (or shut down).
  std::unique_ptr<Dispatcher> dispatcher;
};

// Resolves the folders, builds the permission set and registers the platform
// services (dialogs, opener, SQL, file system, HTTP, OS, biometry, window
// state, in that order) and the program's own commands. Fails when the
// folders cannot be resolved.
Result<std::unique_ptr<Host>> BuildHost(bool harness);

// The setup hook: registers the encrypted vault service (salt.txt in the
// local data folder). Fails with the registration's error text.
Status setup_app(Host& host);

}  // namespace corvalinde
