/*
 * Lets a page give up a resource by its number in the program's shared table.
 */
#include "platform/bridge/args.h"
#include "platform/services/operation_args.h"
#include "platform/services/resources/resource_table.h"
#include "platform/services/resources/resources_service.h"

namespace corvalinde::resources_ops {

Reply Close(const Call& call) {
  auto rid = args::U32(call, "rid");
  if (!rid.ok()) return Reply::Error(rid.error());
  // Closing the same id twice fails the second time, because the first close erased the entry.
  if (auto closed = SharedResources().Close(*rid); !closed.ok()) return Reply::Error(closed.error());
  return Reply::Json(nullptr);
}

}  // namespace corvalinde::resources_ops
