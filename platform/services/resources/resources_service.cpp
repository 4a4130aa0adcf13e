#include "platform/services/resources/resources_service.h"

#include "platform/services/resources/resource_table.h"

namespace corvalinde {

void RegisterResourcesService(Dispatcher& dispatcher, const HostEnvironment&) {
  // A worker: closing a file may flush it to disk.
  dispatcher.AddOperation("resources", "close", Runs::kTask, resources_ops::Close);
  // A page that goes away leaves no open file behind.
  dispatcher.OnPageGone([] { SharedResources().PageGone(); });
}

}  // namespace corvalinde
