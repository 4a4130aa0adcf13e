/*
 * Keeps resources under increasing ids and drops them singly or all together when the pages go.
 * One mutex guards the map, the counter and both page sets. A page name passes from live to gone
 * in PageGone and stays refused afterwards.
 */
#include "platform/services/resources/resource_table.h"

#include <limits>
#include <utility>

namespace corvalinde {

namespace {

constexpr const char* kPageGone = "the page that made this call is gone";

}  // namespace

Status ResourceTable::Admit(const std::string& page) {
  if (page.empty()) return Status::Ok();
  std::lock_guard lock(mutex_);
  if (gone_pages_.contains(page)) return Status::Error(kPageGone);
  live_pages_.insert(page);
  return Status::Ok();
}

Result<uint32_t> ResourceTable::Add(std::shared_ptr<Resource> resource, const std::string& page) {
  // Declared before the lock and so destroyed after it: a resource's destructor may be slow, or
  // may call this table, which would deadlock on the held mutex.
  std::shared_ptr<Resource> refused;  // released outside the lock
  std::lock_guard lock(mutex_);
  if (!page.empty() && gone_pages_.contains(page)) {
    refused = std::move(resource);
    return Result<uint32_t>::Error(kPageGone);
  }
  // The last id, 4294967295, is still given out; next_ then stands at 4294967296 and additions are
  // refused.
  if (next_ > std::numeric_limits<uint32_t>::max()) {
    refused = std::move(resource);
    return Result<uint32_t>::Error("no resource id left");
  }
  const auto rid = static_cast<uint32_t>(next_++);
  resources_.emplace(rid, std::move(resource));
  // A page that adds without having called Admit is thus ended by the next PageGone too.
  if (!page.empty()) live_pages_.insert(page);
  return rid;
}

std::shared_ptr<Resource> ResourceTable::Find(uint32_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = resources_.find(rid);
  // The reference is copied under the lock, so a Close right afterwards cannot destroy what the
  // caller received.
  return it == resources_.end() ? nullptr : it->second;
}

Status ResourceTable::Close(uint32_t rid) {
  std::shared_ptr<Resource> dropped;  // released outside the lock
  std::lock_guard lock(mutex_);
  auto it = resources_.find(rid);
  if (it == resources_.end()) return Status::Error(InvalidText(rid));
  dropped = std::move(it->second);
  resources_.erase(it);
  return Status::Ok();
}

void ResourceTable::PageGone() {
  // Released outside the lock: closing a file may flush it.
  std::map<uint32_t, std::shared_ptr<Resource>> dropped;
  std::lock_guard lock(mutex_);
  // Takes everything, including resources added without a page name.
  dropped.swap(resources_);
  gone_pages_.merge(live_pages_);
  live_pages_.clear();
}

size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return resources_.size();
}

std::string ResourceTable::InvalidText(uint32_t rid) { return "resource id " + std::to_string(rid) + " is invalid"; }

ResourceTable& SharedResources() {
  // Built on first use; the language makes that first use thread-safe.
  static ResourceTable table;
  return table;
}

}  // namespace corvalinde
