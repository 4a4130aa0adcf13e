// The two host commands of the account database: ensure_account_db_dirs
// (inline: creates the database's parent folders) and
// repair_sync_cloud_schema (a worker task: the schema repair on a connection
// of its own). Both take {relativeDbPath} and answer a text.
#pragma once

#include "platform/bridge/dispatcher.h"
#include "platform/services/host_environment.h"

namespace corvalinde {

void RegisterAccountDbCommands(Dispatcher& dispatcher, const HostEnvironment& env);

}  // namespace corvalinde
