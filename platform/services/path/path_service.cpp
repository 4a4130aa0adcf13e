/*
 * Registers the path operations to run inline. resolve_directory works on a copy of the
 * environment taken here, so later changes to the caller's env do not reach it.
 */
#include "platform/services/path/path_service.h"

namespace corvalinde {

void RegisterPathService(Dispatcher& dispatcher, const HostEnvironment& env) {
  dispatcher.AddOperation("path", "join", Runs::kInline, path_ops::Join);
  dispatcher.AddOperation("path", "resolve_directory", Runs::kInline,
                          [env](const Call& call) { return path_ops::ResolveDirectory(env, call); });
}

}  // namespace corvalinde
