#include "platform/services/resources/resource_table.h"

namespace corvalinde {

uint32_t ResourceTable::Add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  uint32_t rid = next_++;
  resources_.emplace(rid, std::move(resource));
  return rid;
}

std::shared_ptr<Resource> ResourceTable::Find(uint32_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = resources_.find(rid);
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

std::string ResourceTable::InvalidText(uint32_t rid) { return "resource id " + std::to_string(rid) + " is invalid"; }

ResourceTable& SharedResources() {
  static ResourceTable table;
  return table;
}

}  // namespace corvalinde
