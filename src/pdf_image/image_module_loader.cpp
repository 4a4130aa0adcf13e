// The host's side of the image module (see image_module.h): the functions of
// optimize_image.h, run inside the module once it is loaded.
#include <dlfcn.h>

#include <cstdio>
#include <mutex>

#include "platform/folders/folders.h"
#include "src/pdf_image/image_module.h"

namespace corvalinde::pdf_image {

namespace {

struct Entries {
  OptimizeEntry optimize = nullptr;
  CompressEntry compress = nullptr;
};

// The module's entry points, loaded and started on the first call (from any
// thread); null when the module or libvips cannot start. Never unloaded.
const Entries* Module() {
  static std::once_flag once;
  static Entries entries;
  static bool started = false;
  std::call_once(once, [] {
    const auto program = folders::ProgramFolder();
    if (!program.ok()) return;
    const std::string file = (*program / kImageModuleFile).string();
    void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      std::fprintf(stderr, "the image module could not be loaded: %s\n", dlerror());
      return;
    }
    const auto start = reinterpret_cast<StartEntry>(dlsym(module, kStartEntry));
    entries.optimize = reinterpret_cast<OptimizeEntry>(dlsym(module, kOptimizeEntry));
    entries.compress = reinterpret_cast<CompressEntry>(dlsym(module, kCompressEntry));
    started = start != nullptr && entries.optimize != nullptr && entries.compress != nullptr && start();
  });
  return started ? &entries : nullptr;
}

// Runs `request` through the module's `entry`; the library text when the module cannot start.
template <typename Request, typename Entry>
Result<std::string> InModule(const Request& request, Entry Entries::*entry) {
  const Entries* module = Module();
  if (module == nullptr) {
    return Result<std::string>::Error("Impossible de lire l'image " + request.source_path + " : bibliothèque d'images indisponible");
  }
  std::optional<Result<std::string>> out;
  (module->*entry)(request, out);
  return std::move(*out);
}

}  // namespace

bool EnsureImageLibrary() { return Module() != nullptr; }

Result<std::string> OptimizeImage(const OptimizeRequest& request) { return InModule(request, &Entries::optimize); }

Result<std::string> CompressPhoto(const CompressRequest& request) { return InModule(request, &Entries::compress); }

}  // namespace corvalinde::pdf_image
