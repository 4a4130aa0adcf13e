// Resources that a page holds by number between calls (open file handles).
//
// An operation that hands out a resource adds it here for the calling page
// and answers its id ("rid"); later calls find it by that id;
// "plugin:resources|close" drops it. A dropped resource is released once no
// running call still uses it (each call holds its own reference), so a read
// running while its handle is closed finishes on its own descriptor.
//
// An operation admits its calling page before it opens anything, so that a
// page already gone is refused with nothing done on the disk, and a page
// whose first call is still running counts as one of the pages that go.
// When the pages go away (PageGone: a reload, another document, the web
// process ending), every resource they held is dropped: its id is refused
// from then on as an unknown one, and a resource that a call of those pages
// hands out later is released at once. One table serves the whole program;
// it is thread-safe.
//
//   if (auto admitted = SharedResources().Admit(call.page); !admitted.ok()) ...
//   auto rid = SharedResources().Add(std::make_shared<FileHandle>(fd), call.page);
//   auto file = SharedResources().Get<FileHandle>(*rid);  // error when unknown
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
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
  // Records `page` (Call::page; empty when the caller names none) as one of
  // the pages that a later PageGone ends; "the page that made this call is
  // gone" when it has ended already. A page that names none is never refused.
  Status Admit(const std::string& page);

  // Stores `resource` for `page` (Call::page, empty when the caller names
  // none) and gives its new id: never 0 and never given again, so an old id
  // cannot reach a later resource. Refuses, releasing `resource`, a page
  // already gone ("the page that made this call is gone") and a table whose
  // ids ran out ("no resource id left").
  Result<uint32_t> Add(std::shared_ptr<Resource> resource, const std::string& page);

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

  // Every page admitted or that has added a resource so far is gone: drops
  // every resource held, and refuses later admissions and additions of those
  // pages. A page that names none is never refused.
  void PageGone();

  // How many resources are held.
  size_t size() const;

  static std::string InvalidText(uint32_t rid);

 private:
  std::shared_ptr<Resource> Find(uint32_t rid) const;

  mutable std::mutex mutex_;
  uint64_t next_ = 1;  // wider than an id, so running out is seen rather than wrapped
  std::map<uint32_t, std::shared_ptr<Resource>> resources_;
  std::set<std::string> live_pages_;  // pages admitted or that added a resource since the last PageGone
  std::set<std::string> gone_pages_;
};

// The table of the running program.
ResourceTable& SharedResources();

}  // namespace corvalinde
