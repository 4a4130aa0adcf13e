// The resources service ("plugin:resources|close"): releases a resource
// handed out by another operation (a file made by "plugin:fs|create").
// When the page goes away, every resource it held is released with it.
#pragma once

#include "platform/bridge/dispatcher.h"
#include "platform/services/host_environment.h"

namespace corvalinde {

void RegisterResourcesService(Dispatcher& dispatcher, const HostEnvironment& env);

namespace resources_ops {
// {rid} -> null; "resource id <rid> is invalid" when unknown or closed.
Reply Close(const Call& call);
}  // namespace resources_ops

}  // namespace corvalinde
