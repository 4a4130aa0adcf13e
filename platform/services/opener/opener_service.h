// The opener service ("plugin:opener|..."): addresses and files handed to
// the desktop's default programs, within the permission set's scopes.
#pragma once

#include <memory>

#include "platform/bridge/dispatcher.h"
#include "platform/services/host_environment.h"
#include "platform/services/opener/launcher.h"

namespace corvalinde {

// Provides open_url, open_path and reveal_item_in_dir, as long waits (the
// desktop or the file manager may be slow to answer). In the
// harness (env.harness) nothing is launched: the hand-offs are recorded and
// read back, then forgotten, through the harness control "opener.opened"
// (body {} -> [{"operation", "target"}]); "opener.script_failure"
// {"error": text | null} makes the next hand-offs fail with that reason, as
// where no program takes them; "opener.reset" forgets records and failure.
void RegisterOpenerService(Dispatcher& dispatcher, const HostEnvironment& env);

namespace opener_ops {
// {url} -> null. Only mailto:, tel:, http: and https: addresses; any other
// answers "Not allowed to open url <url>" and nothing is launched.
Reply OpenUrl(const HostEnvironment& env, Launcher& launcher, const Call& call);
// {path} -> null. Only inside the application data folder (run-time grants
// do not count); else "Not allowed to open path <path>".
Reply OpenPath(const HostEnvironment& env, Launcher& launcher, const Call& call);
// {path} -> null. Any existing path, shown selected in its folder.
Reply RevealItemInDir(const HostEnvironment& env, Launcher& launcher, const Call& call);
}  // namespace opener_ops

}  // namespace corvalinde
