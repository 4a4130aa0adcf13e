/*
 * Loads libcurl at run time and hands out a table of its functions. Open() runs Load() once and
 * keeps the result, success or error. Load() opens the library, fills a static table through
 * Find() and starts libcurl before it gives the table out. Callers share that table, so they need
 * an ok result from Open() before they call through it.
 */
#include "platform/services/http/curl_library.h"

#include <dlfcn.h>

#include <string>

namespace corvalinde::http::curl {

namespace {

constexpr const char* kLibraryFile = "libcurl.so.4";

// Sets `*function` to the library's symbol `name`; false when it is missing.
template <typename Function>
bool Find(void* library, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(dlsym(library, name));
  return *function != nullptr;
}

Result<const Library*> Load() {
  using R = Result<const Library*>;
  // RTLD_NOW resolves the library's symbols here, so an incomplete installation fails with an
  // error now rather than during a later call.
  void* handle = dlopen(kLibraryFile, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return R::Error(std::string("libcurl cannot be opened: ") + dlerror());
  static Library library;
  decltype(&curl_global_init) global_init = nullptr;
  // The chain stops at the first missing symbol, so the dlerror() below describes that one.
  const bool found =
      Find(handle, "curl_global_init", &global_init) && Find(handle, "curl_easy_init", &library.easy_init) &&
      Find(handle, "curl_easy_cleanup", &library.easy_cleanup) &&
      Find(handle, "curl_easy_setopt", &library.easy_setopt) &&
      Find(handle, "curl_easy_perform", &library.easy_perform) &&
      Find(handle, "curl_easy_getinfo", &library.easy_getinfo) &&
      Find(handle, "curl_easy_strerror", &library.easy_strerror) &&
      Find(handle, "curl_slist_append", &library.slist_append) &&
      Find(handle, "curl_slist_free_all", &library.slist_free_all) && Find(handle, "curl_url", &library.url) &&
      Find(handle, "curl_url_cleanup", &library.url_cleanup) && Find(handle, "curl_url_set", &library.url_set) &&
      Find(handle, "curl_url_get", &library.url_get) && Find(handle, "curl_free", &library.free);
  if (!found) return R::Error(std::string("libcurl lacks a function: ") + dlerror());
  if (const CURLcode code = global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return R::Error("libcurl cannot start (code " + std::to_string(code) + ")");
  }
  return &library;
}

}  // namespace

Result<const Library*> Open() {
  static const Result<const Library*> opened = Load();  // once, thread-safe
  return opened;
}

}  // namespace corvalinde::http::curl
