// Overwriting copies of secrets (see wipe.h).
#include "platform/common/wipe.h"

#include <sodium.h>

#include <algorithm>
#include <utility>

namespace corvalinde {

void Wipe(std::string& text) {
  // The whole storage: an earlier, longer content may lie beyond size().
  text.resize(text.capacity());
  if (!text.empty()) sodium_memzero(text.data(), text.size());
  text.clear();
  text.shrink_to_fit();
}

void Wipe(nlohmann::json& value) {
  if (value.is_string()) {
    Wipe(value.get_ref<std::string&>());
  } else if (value.is_array()) {
    for (auto& item : value) Wipe(item);
  } else if (value.is_object()) {
    // Keys are constant inside the object: take each entry out to wipe both.
    auto& members = value.get_ref<nlohmann::json::object_t&>();
    while (!members.empty()) {
      auto entry = members.extract(members.begin());
      Wipe(entry.key());
      Wipe(entry.mapped());
    }
  }
  value = nullptr;  // also overwrites a number in place
}

void ReserveWiping(std::string& buffer, size_t capacity) {
  if (capacity <= buffer.capacity()) return;
  std::string larger;
  larger.reserve(std::max(buffer.capacity() * 2, capacity));
  larger.append(buffer);
  Wipe(buffer);
  buffer = std::move(larger);
}

}  // namespace corvalinde
