// Answer bodies as GBytes, wiped on release (see reply_bytes.h).
#include "platform/bridge/reply_bytes.h"

#include "platform/common/wipe.h"

namespace corvalinde {

GBytes* ReplyBodyBytes(std::string body) {
  auto* owned = new std::string(std::move(body));
  return g_bytes_new_with_free_func(owned->data(), owned->size(), [](gpointer text) {
    auto* released = static_cast<std::string*>(text);
    Wipe(*released);
    delete released;
  }, owned);
}

}  // namespace corvalinde
