// Dispatcher: routes a page's call to a host command or a platform operation.
//
// Host commands are bare names ("print_html_to_pdf"), matched byte for byte,
// and need no grant. Platform operations are "plugin:<service>|<operation>"
// and run only after the permission set allowed them (authorizeCall).
//
//   Dispatcher d(pool, capability);
//   d.AddCommand("keyring_get_refresh", Runs::kInline, [](const Call& c) { ... });
//   d.AddOperation("fs", "read_file", Runs::kTask, ReadFile);
//   d.Handle(std::move(call), respond);
//
// Registration happens before the first call; Handle() is thread-safe after.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/bridge/call.h"
#include "platform/bridge/worker_pool.h"

namespace corvalinde {

class Capability;

// Where a synchronous handler runs.
enum class Runs {
  kInline,  // on the thread that delivered the call (the GTK main loop): short work only
  kTask,    // on a worker thread; never blocks the window
};

using SyncHandler = std::function<Reply(const Call&)>;
// An asynchronous handler answers through `respond` when it is done, from any thread.
using AsyncHandler = std::function<void(const Call&, Responder respond)>;

class Dispatcher {
 public:
  // `capability` may be null only in tests that exercise dispatch alone:
  // then every platform operation is refused.
  Dispatcher(WorkerPool& pool, const Capability* capability);

  void AddCommand(const std::string& name, Runs runs, SyncHandler handler);
  void AddOperation(const std::string& service, const std::string& operation, Runs runs,
                    SyncHandler handler);
  void AddAsyncOperation(const std::string& service, const std::string& operation,
                         AsyncHandler handler);

  // Checks the call (permission set for platform operations, the command
  // table for host commands) and runs it. `respond` is called exactly once.
  // A refused call runs nothing.
  void Handle(Call call, Responder respond) const;

  // Test controls of the harness ("dialog.script_open", "opener.opened", ...):
  // reachable only through the harness's /control/ route, never from a page.
  // "harness.reset" runs every control whose name ends in ".reset".
  void AddHarnessControl(const std::string& name, SyncHandler handler);
  void HandleHarnessControl(const std::string& name, Call call, Responder respond) const;

  WorkerPool& pool() const { return pool_; }
  const Capability* capability() const { return capability_; }

 private:
  struct Entry {
    Runs runs = Runs::kInline;
    SyncHandler sync;
    AsyncHandler async;
  };
  void Run(const Entry& entry, Call call, Responder respond) const;

  WorkerPool& pool_;
  const Capability* capability_;
  std::map<std::string, Entry> commands_;                         // host commands
  std::map<std::string, std::map<std::string, Entry>> services_;  // service -> operation
  std::map<std::string, SyncHandler> harness_controls_;
};

}  // namespace corvalinde
