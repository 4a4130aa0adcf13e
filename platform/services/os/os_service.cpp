/*
 * Registers the host name operation to run inline; the environment is not used.
 */
#include "platform/services/os/os_service.h"

namespace corvalinde {

void RegisterOsService(Dispatcher& dispatcher, const HostEnvironment&) {
  dispatcher.AddOperation("os", "hostname", Runs::kInline, os_ops::Hostname);
}

}  // namespace corvalinde
