// Resources that a page holds by number between calls (open file handles).
//
// An operation that hands out a resource adds it here and answers its id
// ("rid"); later calls find it by that id; "plugin:resources|close" drops it,
// which releases it once no running call still uses it. One table serves
// the whole program; it is thread-safe.
//
//   uint32_t rid = SharedResources().Add(std::make_shared<FileHandle>(fd));
//   auto file = SharedResources().Get<FileHandle>(rid);  // error when unknown
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/common/result.h"

namespace corvalinde {

// Base of every resource; its destructor releases what it holds.
class Resource {
 public:
  virtual ~Resource() = default;
};

class ResourceTable {
 public:
  // Stores `resource` and gives its new id (never 0, never reused).
  uint32_t Add(std::shared_ptr<Resource> resource);

  // The resource `rid` as a `T`; "resource id <rid> is invalid" when there is
  // none or it is of another kind.
  template <typename T>
  Result<std::shared_ptr<T>> Get(uint32_t rid) const {
    auto found = std::dynamic_pointer_cast<T>(Find(rid));
    if (!found) return Result<std::shared_ptr<T>>::Error(InvalidText(rid));
    return found;
  }

  // Drops `rid`; "resource id <rid> is invalid" when there is none.
  Status Close(uint32_t rid);

  static std::string InvalidText(uint32_t rid);

 private:
  std::shared_ptr<Resource> Find(uint32_t rid) const;

  mutable std::mutex mutex_;
  uint32_t next_ = 1;
  std::map<uint32_t, std::shared_ptr<Resource>> resources_;
};

// The table of the running program.
ResourceTable& SharedResources();

}  // namespace corvalinde
