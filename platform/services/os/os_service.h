// The OS information service ("plugin:os|hostname").
#pragma once

#include "platform/bridge/dispatcher.h"
#include "platform/services/host_environment.h"

namespace corvalinde {

// Provides hostname, the operation the pages call.
void RegisterOsService(Dispatcher& dispatcher, const HostEnvironment& env);

namespace os_ops {
// {} -> the computer's host name (text, possibly empty); the system's error text on failure.
Reply Hostname(const Call& call);
}  // namespace os_ops

}  // namespace corvalinde
