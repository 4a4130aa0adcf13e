// Registers the file system service ("plugin:fs|...") on the dispatcher.
#pragma once

#include "platform/bridge/dispatcher.h"
#include "platform/services/host_environment.h"

namespace corvalinde {

// Adds the operations of fs_operations.h, each run on a worker. The
// operations granted but never called by the pages are not provided (the
// dispatcher answers "Command <command> not found" for them). In the
// harness, the control "fs.reset" ({} -> null) forgets the run-time path
// grants of the dialogs, so that each test starts with none.
void RegisterFsService(Dispatcher& dispatcher, const HostEnvironment& env);

}  // namespace corvalinde
