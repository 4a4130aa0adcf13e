/*
 * Answers the page's requests to open an address, open a path or show an item in its folder. Each
 * function reads its argument, makes its own checks, and only then calls the launcher, whose
 * status becomes the reply. A refusal is returned before the launcher is reached, so nothing is
 * handed over in that case.
 */
#include <system_error>

#include "platform/bridge/args.h"
#include "platform/bridge/permissions.h"
#include "platform/bridge/scoped_path.h"
#include "platform/services/opener/opener_service.h"
#include "platform/services/operation_args.h"

namespace corvalinde::opener_ops {

namespace fs = std::filesystem;

namespace {

// Success carries no value, so the page receives JSON null.
Reply Done(const Status& status) {
  if (!status.ok()) return Reply::Error(status.error());
  return Reply::Json(nullptr);
}

}  // namespace

Reply OpenUrl(const HostEnvironment& env, Launcher& launcher, const Call& call) {
  auto url = args::Text(call, "url");
  if (!url.ok()) return Reply::Error(url.error());
  // Without a capability every address is refused.
  if (!env.capability || !env.capability->OpenUrlAllowed(*url)) return Reply::Error("Not allowed to open url " + *url);
  return Done(launcher.OpenUrl(*url));
}

Reply OpenPath(const HostEnvironment& env, Launcher& launcher, const Call& call) {
  auto path = args::Text(call, "path");
  if (!path.ok()) return Reply::Error(path.error());
  std::error_code ec;
  // A relative path is resolved against the process's working directory. An empty one stays empty
  // and is refused below.
  const fs::path absolute = path->empty() ? fs::path() : fs::absolute(*path, ec);
  // The desktop's launcher may read the file here to learn its type: also
  // judged as every path is, so never a held database.
  if (path->empty() || !env.capability || !env.capability->OpenPathAllowed(*path) ||
      !ResolveInScope(env.capability->paths(), absolute)) {
    return Reply::Error("Not allowed to open path " + *path);
  }
  return Done(launcher.OpenPath(absolute));
}

Reply RevealItemInDir(const HostEnvironment&, Launcher& launcher, const Call& call) {
  auto path = args::Text(call, "path");
  if (!path.ok()) return Reply::Error(path.error());
  std::error_code ec;
  fs::path absolute = path->empty() ? fs::path() : fs::absolute(*path, ec);
  // `exists` also gives false when the lookup itself fails, so that case is answered as a missing
  // file too.
  if (absolute.empty() || !fs::exists(absolute, ec)) {
    auto missing = std::make_error_code(std::errc::no_such_file_or_directory);
    return Reply::Error("failed to reveal item at path: " + *path + " with error: " + missing.message() +
                        " (os error " + std::to_string(missing.value()) + ")");
  }
  // Normalised as text only: `/a/b/../c` becomes `/a/c` without following links.
  return Done(launcher.Reveal(absolute.lexically_normal()));
}

}  // namespace corvalinde::opener_ops
