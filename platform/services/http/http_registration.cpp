// Wires the HTTP client service into the dispatcher with the program's
// HTTP scope.
#include <memory>

#include "platform/bridge/dispatcher.h"
#include "platform/bridge/permissions.h"
#include "platform/services/fs/fs_operations.h"
#include "platform/services/host_environment.h"
#include "platform/services/http/http_service.h"
#include "platform/services/http/multipart_upload.h"

namespace corvalinde::http {

void RegisterHttpService(Dispatcher& dispatcher, const HostEnvironment& env) {
  const Capability* capability = env.capability;
  auto service = std::make_shared<HttpService>(
      [capability](const std::string& url) { return capability != nullptr && capability->HttpUrlAllowed(url); },
      HttpOptions{},
      // A body written to a file is held to the file service's scope and checks.
      [env](const Call& c) { return fs_ops::CreateReplacing(env, c, "path", "baseDir"); });
  dispatcher.AddOperation("http", "fetch", Runs::kInline, [service](const Call& c) { return service->Fetch(c); });
  // The file of an upload is held to the file service's scope and checks; opening it may block.
  dispatcher.AddOperation("http", "fetch_multipart", Runs::kTask, [service, env](const Call& c) {
    return FetchMultipart(*service, c, [&env](const Call& call) {
      return fs_ops::OpenRegularForReading(env, call, "path", "baseDir");
    });
  });
  dispatcher.AddAsyncOperation("http", "fetch_send", [service](const Call& c, Responder r) { service->Send(c, std::move(r)); });
  dispatcher.AddAsyncOperation("http", "fetch_read_body", [service](const Call& c, Responder r) { service->ReadBody(c, std::move(r)); });
  // Opens, writes and flushes the file (at once for a body already received): off the window's thread.
  dispatcher.AddAsyncOperation("http", "fetch_body_to_file", [service](const Call& c, Responder r) { service->BodyToFile(c, std::move(r)); },
                               Runs::kTask);
  dispatcher.AddOperation("http", "fetch_cancel", Runs::kInline, [service](const Call& c) { return service->Cancel(c); });
  dispatcher.AddOperation("http", "fetch_cancel_body", Runs::kInline, [service](const Call& c) { return service->CancelBody(c); });
  dispatcher.OnPageGone([service] { service->CancelAll(); });
}

}  // namespace corvalinde::http
