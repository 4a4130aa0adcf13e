#include "platform/services/resources/resources_service.h"

namespace corvalinde {

void RegisterResourcesService(Dispatcher& dispatcher, const HostEnvironment&) {
  // A worker: closing a file may flush it to disk.
  dispatcher.AddOperation("resources", "close", Runs::kTask, resources_ops::Close);
}

}  // namespace corvalinde
