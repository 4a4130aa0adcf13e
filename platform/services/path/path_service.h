// The path service ("plugin:path|..."): the folders of the program and
// joining of path texts. It touches no file.
#pragma once

#include "platform/bridge/dispatcher.h"
#include "platform/services/host_environment.h"

namespace corvalinde {

// Provides join and resolve_directory, the operations the pages call.
void RegisterPathService(Dispatcher& dispatcher, const HostEnvironment& env);

namespace path_ops {
// {paths: [text, ...]} -> text: the parts joined with "/" ("." and ".."
// resolved lexically, no trailing "/"); an absolute part restarts the path.
Reply Join(const Call& call);
// {directory: "AppData" | "AppConfig", path?: text} -> the folder's absolute
// text, joined with `path` when given.
Reply ResolveDirectory(const HostEnvironment& env, const Call& call);
}  // namespace path_ops

}  // namespace corvalinde
