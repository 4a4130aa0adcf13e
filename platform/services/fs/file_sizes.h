// "plugin:fs|file_sizes": the presence and size of many files in one call, so
// that a page listing thousands of files does not ask for each in turn.
#pragma once

#include "platform/bridge/call.h"
#include "platform/services/host_environment.h"

namespace corvalinde::fs_ops {

// {paths: [absolute path, ...]} -> one answer per path, in order: the size in
// bytes of the regular file named, else null. Each path is judged by the file
// scope as the entry it names (the folder canonical, the last component as
// written) and looked at without following a link: a link, a folder, a
// missing file, a path outside the scope, a relative path or one that cannot
// be read all answer null. Only a `paths` that is not a list of texts rejects
// the call. Thread-safe; runs on a worker.
Reply FileSizes(const HostEnvironment& env, const Call& call);

}  // namespace corvalinde::fs_ops
